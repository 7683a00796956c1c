#pragma once

// Which notices the unseen-notice popup has already shown, per user, in the preferences
// store: the ids as a JSON array of texts in the order they were added, the newest
// kLimit kept. When the store cannot be read or written, a map in memory that lasts for
// the process stands in for that operation; a key whose last write failed is read from
// that map until a write of it succeeds, so a popup once shown is not shown again.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvo {

class ApiProvider;
class Preferences;

class NoticeSeenStore {
public:
    static constexpr int kLimit = 200;
    // A compile-time constant, so globals of other files made during static
    // initialisation never copy a string that does not exist yet.
    static constexpr QLatin1StringView kBaseKey{"hestral.orvovpn.v1.notice_popup_seen_ids"};

    // Over the process's preferences unless a store is given.
    NoticeSeenStore();
    explicit NoticeSeenStore(Preferences &preferences);

    // The key of a user: the base key alone without a user key, else base "." user key.
    static QString keyFor(const std::optional<QString> &userKey);
    // The holder's user id when it has one; else the user map's "uuid", else its "id", as
    // text; none when all are empty. A failing read counts as none.
    static std::optional<QString> userKeyOf(const ApiProvider *holder);

    // The ids stored under the key, in the order they were added, each once.
    QStringList load(const QString &key) const;
    // Keeps the last kLimit ids and writes them under the key.
    void save(const QString &key, const QStringList &ids) const;

    // The in-memory stand-in, emptied between tests.
    static void clearFallbackForTesting();

private:
    Preferences &preferences_;
};

}  // namespace orvo
