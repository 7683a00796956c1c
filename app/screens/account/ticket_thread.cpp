/*
 * Turns a ticket's JSON into the list of messages to show, and answers the questions the view has
 * about them. The opening message is made from the ticket's own fields and the rest comes from
 * readTicketResponses, so the thread holds at least one message. Messages stay JSON throughout,
 * and their fields may be missing, null or of another type, which the helpers here allow for.
 * Nothing is kept between calls.
 */
#include "app/screens/account/ticket_thread.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/ticket_unread.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const QString kDebug = QStringLiteral("[SUPPORT DEBUG] ");

// A null pointer means the key is missing, whereas a JSON null comes back as a value. The pointer
// leads into the map and must not outlive it.
const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Two missing values are equal, but a missing one and a JSON null are not.
bool sameMember(const Json &a, const Json &b, const char *key) {
    const Json *x = member(a, key);
    const Json *y = member(b, key);
    if (!x || !y) return !x && !y;
    return *x == *y;
}

}  // namespace

QList<Json> ticketThread(const Json &ticket, QStringList *diagnostics) {
    Json first = Json::object();
    first["from"] = "user";
    // Without a creation time the key is left out, so the message later reads as having no time.
    if (const Json *created = member(ticket, "created_at")) first["time"] = *created;
    first["txt"] = stripDeviceFooter(messageField(ticket, "content").value_or(QString())).toStdString();

    const ResponsesReading reading = readTicketResponses(ticket);
    QList<Json> thread;
    thread.reserve(reading.messages.size() + 1);
    thread.append(std::move(first));
    thread.append(reading.messages);
    if (diagnostics) {
        switch (reading.form) {
        case ResponsesReading::Form::decodedText:
            diagnostics->append(kDebug + QStringLiteral("parsed from string, count: ") + QString::number(reading.count));
            break;
        case ResponsesReading::Form::list:
            diagnostics->append(kDebug + QStringLiteral("is List, count: ") + QString::number(reading.count));
            break;
        case ResponsesReading::Form::unreadableText:
            diagnostics->append(kDebug + QStringLiteral("parse error: ") + reading.error);
            break;
        case ResponsesReading::Form::none: break;
        }
        // Counts the opening message too: three responses make a total of 4.
        diagnostics->append(kDebug + QStringLiteral("total messages: ") + QString::number(thread.size()));
    }
    return thread;
}

bool isUserMessage(const Json &message) {
    const Json *from = member(message, "from");
    // A null sender counts as the user, like a missing one; a sender that is not text does not.
    if (!from || from->is_null()) return true;
    return from->is_string() && from->get_ref<const std::string &>() == "user";
}

bool sameThread(const QList<Json> &shown, const QList<Json> &reloaded) {
    if (shown.size() != reloaded.size()) return false;
    if (shown.isEmpty()) return true;
    const Json &a = shown.last();
    const Json &b = reloaded.last();
    return sameMember(a, b, "txt") && sameMember(a, b, "from") && sameMember(a, b, "time");
}

std::optional<QString> messageField(const Json &message, const char *key) {
    const Json *value = member(message, key);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

QString formatMessageTime(const std::optional<QString> &text, const AppLocalizations &l10n) {
    if (!text) return {};
    // Matches only seven or more digits: ".123456789" becomes ".123456", and ".123" stays.
    static const QRegularExpression longFraction(QStringLiteral("\\.(\\d{6})\\d+"));
    QString cut = *text;
    cut.replace(longFraction, QStringLiteral(".\\1"));
    QDateTime time;
    try {
        time = parseServerTimeOrNow(cut);
    } catch (...) {
        // Returns the text as received, not the shortened copy.
        return *text;
    }
    // A time in the future gives a negative number, which fails every test below and ends as "just
    // now". Divisions round down, so 90000 seconds read as 1 day.
    const qint64 seconds = time.secsTo(nowUtc());
    if (seconds >= 86400) return l10n.dAgo(seconds / 86400);
    if (seconds >= 3600) return l10n.hAgo(seconds / 3600);
    if (seconds >= 60) return l10n.mAgo(seconds / 60);
    return l10n.justNow();
}

CounterTone replyCounterTone(int length) {
    // With the limit of 500, a length of 450 is still faded, 451 to 480 warn, and 481 raises the
    // alarm. Beyond the limit the remainder is negative, which is also the alarm.
    const int remaining = kTicketReplyLimit - length;
    if (remaining < 20) return CounterTone::alarm;
    if (remaining < 50) return CounterTone::warning;
    return CounterTone::faded;
}

}  // namespace orvo
