/*
 * Remembers which notice ids a user has been shown, as a JSON list in the preferences under a key
 * per user. userKeyOf finds the user, keyFor turns that into the key, and load and save work on
 * it. A save also goes to a process-wide memory copy, which load uses when the store cannot be
 * read or missed the last write.
 */
#include "app/screens/connect/notice_seen_store.h"

#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/preferences.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// The in-memory stand-in: the ids last saved under each key, and the keys whose last
// write did not reach the store (their stand-in is newer than what the store holds).
struct Fallback {
    QHash<QString, QStringList> ids;
    QSet<QString> unwritten;
};

// Created on first use and shared by every store object in the process, whichever Preferences it
// was given.
Fallback &fallback() {
    static Fallback map;
    return map;
}

// Keeps the first place of a repeated id, so a, b, a becomes a, b; the cut in save relies on this
// order.
QStringList unique(const QStringList &ids) {
    QStringList out;
    for (const QString &id : ids)
        if (!out.contains(id)) out << id;
    return out;
}

// A value that is not a string becomes its JSON text, so the number 42 gives "42". Missing, null
// and empty values count as none, which lets the caller try the next name.
std::optional<QString> textOf(const Json &map, const char *name) {
    const auto it = map.find(name);
    if (it == map.end() || it->is_null()) return std::nullopt;
    const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                         : QString::fromStdString(it->dump());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

NoticeSeenStore::NoticeSeenStore() : preferences_(processPreferences()) {}
NoticeSeenStore::NoticeSeenStore(Preferences &preferences) : preferences_(preferences) {}

// User 42 gets the base key plus ".42"; without a user the bare base key is shared.
QString NoticeSeenStore::keyFor(const std::optional<QString> &userKey) {
    if (!userKey || userKey->isEmpty()) return QString(kBaseKey);
    return QString(kBaseKey) + QLatin1Char('.') + *userKey;
}

// The order decides the key: changing it could move a user to another key, where the ids saved so
// far are not found.
std::optional<QString> NoticeSeenStore::userKeyOf(const ApiProvider *holder) {
    if (!holder) return std::nullopt;
    try {
        const QString id = holder->userId();
        if (!id.isEmpty()) return id;
        const JsonValue &user = holder->currentUser();
        if (!user || !user->is_object()) return std::nullopt;
        if (auto uuid = textOf(*user, "uuid")) return uuid;
        return textOf(*user, "id");
    } catch (...) {
        return std::nullopt;
    }
}

QStringList NoticeSeenStore::load(const QString &key) const {
    // After a failed write the store is behind, so reading it would bring back notices already
    // seen.
    if (fallback().unwritten.contains(key)) return fallback().ids.value(key);
    try {
        const std::optional<QString> stored = preferences_.getString(key);
        if (!stored) return {};
        const Json list = parseOutsideJson(stored->toUtf8());
        // The throw joins the path of unreadable text below, which answers with the ids last saved
        // in this process, or none.
        if (!list.is_array()) throw std::runtime_error("not a list");
        QStringList ids;
        for (const Json &entry : list)
            if (entry.is_string()) ids << QString::fromStdString(entry.get<std::string>());
        return unique(ids);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[NoticeSeenStore] Seen notices not read: ") +
                                    exceptionText(std::current_exception());
        return fallback().ids[key];
    }
}

void NoticeSeenStore::save(const QString &key, const QStringList &ids) const {
    QStringList kept = unique(ids);
    // Drops from the front: with three ids over the limit the first three go, so callers must put
    // the newest last.
    if (kept.size() > kLimit) kept = kept.mid(kept.size() - kLimit);
    Fallback &memory = fallback();
    // Written before the store is tried, so the ids survive a failed write.
    memory.ids[key] = kept;
    try {
        Json list = Json::array();
        for (const QString &id : kept) list.push_back(id.toStdString());
        if (preferences_.setString(key, QString::fromStdString(list.dump()))) {
            memory.unwritten.remove(key);
            return;
        }
        qWarning().noquote() << QStringLiteral("[NoticeSeenStore] Seen notices not written");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[NoticeSeenStore] Seen notices not written: ") +
                                    exceptionText(std::current_exception());
    }
    // Reached when setString answers false or something throws; the mark stays until a later save
    // of this key succeeds.
    memory.unwritten.insert(key);
}

void NoticeSeenStore::clearFallbackForTesting() { fallback() = Fallback{}; }

}  // namespace orvo
