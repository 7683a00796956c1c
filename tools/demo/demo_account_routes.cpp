// The routes of the account pages. Each account starts from the fixtures; what it changes
// (tickets, read notices, removed devices, its rating, withdrawals) is kept with it in
// the state folder, so it is still there after a restart.

#include "tools/demo/demo_service_private.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orvo::demo {
namespace {

const QString kOneTicketPerDay = QStringLiteral("You can open one ticket per day. Please try again tomorrow.");

// UTC text with milliseconds, the form createdToday parses back, so a stored ticket can be dated
// again.
QString nowText() { return isoAt(QDateTime::currentDateTimeUtc()); }

// A missing key or a value that is no array gives an empty list, so an account that changed
// nothing reads as having nothing read and nothing removed. Elements that are not strings are
// skipped.
QStringList textsIn(const Json &object, const char *key) {
    QStringList out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json &v : *it)
        if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    return out;
}

// Adds text to a list used as a set: a text already there leaves the object untouched, and a
// missing key is created. This changes memory alone; the caller saves the accounts afterwards.
void addText(Json &object, const char *key, const QString &text) {
    QStringList list = textsIn(object, key);
    if (list.contains(text)) return;
    list << text;
    Json array = Json::array();
    for (const QString &t : list) array.push_back(t.toStdString());
    object[key] = std::move(array);
}

// An id of the service's records in its text form, numbers as their digits.
QString idText(const Json &record) {
    // Tickets opened here get integer ids and published notices get text ids, so the routes
    // compare ids in this one form. An absent id, or one with a fraction, gives empty text.
    const auto it = record.find("id");
    if (it == record.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    return {};
}

// A missing or non-numeric value counts as 0, so sums and limits need no check of their own. A
// fraction is cut off.
qint64 integerIn(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<qint64>() : 0;
}

// The next number after the largest numeric id of the records.
qint64 nextNumber(const Json &records) {
    // Ids that are not plain numbers convert to 0 and do not count: "3", "t-9" and 7 give 8. An
    // empty list gives 1.
    qint64 largest = 0;
    for (const Json &r : records) largest = std::max(largest, idText(r).toLongLong());
    return largest + 1;
}

// The stored UTC time is turned into local time first, so the day changes at local midnight: 23:30
// UTC on a machine two hours ahead already belongs to the next day. A time that cannot be parsed
// does not count as today.
bool createdToday(const Json &ticket) {
    const QDateTime created = QDateTime::fromString(textIn(ticket, "created_at"), Qt::ISODateWithMs);
    return created.isValid() && created.toLocalTime().date() == QDate::currentDate();
}

}  // namespace

// The list is built anew on each call: the device of the last sign-in first, then the fixture's
// devices without the removed serials. The account's device is no object before a sign-in or after
// its removal, and then it is left out.
Json DemoService::Private::devicesOf(const Account &a) const {
    Json list = fixture("devices");
    Json devices = Json::array();
    if (a.device.is_object()) {
        Json own = a.device;
        // These two fields are dropped from the copy alone; profileOf still shows the device with
        // them.
        own.erase("status");
        own.erase("address");
        devices.push_back(std::move(own));
    }
    const QStringList removed = textsIn(a.changes, "removed_devices");
    // value() returns a copy, so the fixture's entries can be changed and moved from here, and
    // list["devices"] can be replaced below.
    for (Json d : list.value("devices", Json::array())) {
        if (removed.contains(textIn(d, "serial"))) continue;
        d["user_id"] = a.id.toStdString();
        devices.push_back(std::move(d));
    }
    list["devices"] = devices;
    // Counted after the filter: three fixture devices with one removed, plus the account's own,
    // give 3.
    list["total"] = devices.size();
    return list;
}

// Notices are shared by the accounts, while the read marks belong to one account. Each notice is
// therefore copied before it is marked, and neither the published list nor the fixture changes.
Json DemoService::Private::noticesOf(const Account &a) const {
    const QStringList read = textsIn(a.changes, "read_notices");
    Json notices = Json::array();
    // Published notices come before the fixture's. The pointers avoid copying both lists, and at()
    // throws if the fixture has no "notices" entry.
    for (const Json *source : {&published, &fixture("notices").at("notices")}) {
        for (Json n : *source) {
            // The mark is set but not cleared here, so a notice that its source already has as
            // read stays read.
            if (read.contains(idText(n))) n["is_read"] = true;
            notices.push_back(std::move(n));
        }
    }
    int unread = 0;
    // A notice without the field counts as unread.
    for (const Json &n : notices) unread += n.value("is_read", false) ? 0 : 1;
    return Json{{"notices", notices}, {"unread_count", unread}};
}

// Taken from noticesOf, so the count and the list cannot disagree. The start-up's combined request
// uses it too.
Json DemoService::Private::unreadCount(const Account &a) const {
    return Json{{"unread_count", noticesOf(a).at("unread_count")}};
}

// Most handlers here follow one pattern: a view is computed from the fixtures and the account's
// changes, a write alters the changes alone, and saveAccounts stores them before the answer goes
// out. The fixtures themselves stay as loaded.
void DemoService::Private::installAccountRoutes() {
    // ---- Notices: the fixture's and those published here, read per account.
    accountRoute({"GET"}, QStringLiteral("/notices"), [this](Account &a, const RecordedRequest &) {
        return ok(noticesOf(a));
    });
    accountRoute({"GET"}, QStringLiteral("/notices/unread-count"), [this](Account &a, const RecordedRequest &) {
        return ok(unreadCount(a));
    });
    accountRouteBelow("POST", QStringLiteral("/notices/"), [this](Account &a, const QString &rest, const RecordedRequest &) {
        if (!rest.endsWith(QLatin1String("/read"))) return refusal(404, QStringLiteral("Not found"), 404);
        // "/read" has five characters, so "12/read" leaves the id "12".
        const QString id = rest.chopped(5);
        const Json notices = noticesOf(a);
        for (const Json &n : notices.at("notices")) {
            // Searching the notices this account sees means that an unknown id is refused and not
            // recorded.
            if (idText(n) != id) continue;
            // Reading a notice twice is harmless: addText skips the duplicate and the answer is
            // still a success.
            addText(a.changes, "read_notices", id);
            saveAccounts();
            return ok(Json::object());
        }
        return refusal(404, QStringLiteral("No such notice"));
    });
    accountRoute({"POST"}, QStringLiteral("/notices/read-all"), [this](Account &a, const RecordedRequest &) {
        const Json notices = noticesOf(a);
        // Records the ids that exist now. A notice published later gets a higher number and so
        // starts unread.
        for (const Json &n : notices.at("notices")) addText(a.changes, "read_notices", idText(n));
        saveAccounts();
        return ok(Json::object());
    });
    accountRoute({"POST"}, QStringLiteral("/admin/notices"), [this](Account &a, const RecordedRequest &request) {
        // The role is worked out by profileOf from the account's e-mail address, not taken from
        // the request.
        if (profileOf(a).value("role", "") != "admin") return refusal(403, QStringLiteral("Forbidden"));
        const Json body = bodyOf(request);
        const QString title = textIn(body, "title");
        const QString content = textIn(body, "content");
        if (title.isEmpty() || content.isEmpty()) return refusal(400, QStringLiteral("Title and content are required"));
        const Json all = noticesOf(a).at("notices");
        // Numbered across published and fixture notices together, so the two sources do not
        // collide: with 7 as the largest id, this one becomes "8".
        Json notice{{"id", QString::number(nextNumber(all)).toStdString()},
                    {"title", title.toStdString()},
                    {"content", content.toStdString()},
                    {"status", "published"},
                    {"created_at", nowText().toStdString()},
                    {"is_read", false}};
        // Put in front so that the newest comes first. The stored is_read stays false; noticesOf
        // sets the mark for an account in its own copy.
        published.insert(published.begin(), notice);
        savePublished();
        return ok(notice);
    });

    // ---- Devices: this sign-in's and the fixture's; removing this one ends its session.
    accountRoute({"GET", "POST"}, QStringLiteral("/device"), [this](Account &a, const RecordedRequest &) {
        return ok(devicesOf(a));
    });
    accountRouteBelow("DELETE", QStringLiteral("/device/"),
                      [this](Account &a, const QString &value, const RecordedRequest &request) {
        // The account's own device answers to its serial or to its "d-" id. Dropping the digest of
        // the request's token makes the next request with that token a 401, while the account's
        // other tokens remain.
        if (a.device.is_object() && (value == textIn(a.device, "serial") || value == textIn(a.device, "id"))) {
            a.device = nullptr;
            a.tokenDigests.removeAll(tokenDigest(bearerOf(request)));
            saveAccounts();
            return ok(Json::object());
        }
        const Json devices = devicesOf(a);
        for (const Json &d : devices.at("devices")) {
            if (value != textIn(d, "serial") && value != idText(d)) continue;
            // The serial is stored even when the request named the id, because devicesOf filters
            // by serial.
            addText(a.changes, "removed_devices", textIn(d, "serial"));
            saveAccounts();
            return ok(Json::object());
        }
        return refusal(404, QStringLiteral("No such device"));
    });

    // ---- Wallet: the fixture's, less the withdrawals requested here (pending debits).
    const auto withdrawnOf = [](const Account &a) {
        // The balance is not stored; it is worked out as the fixture's figure less this sum. A
        // balance of 5000 with withdrawals of 1000 and 2000 shows as 2000.
        qint64 sum = 0;
        for (const Json &w : a.changes.value("withdrawals", Json::array())) sum += integerIn(w, "amount");
        return sum;
    };
    accountRoute({"GET"}, QStringLiteral("/wallet"), [this, withdrawnOf](Account &a, const RecordedRequest &) {
        Json wallet = fixture("wallet");
        const qint64 withdrawn = withdrawnOf(a);
        // Takes the number from the account's id: "u-7" gives "w-7". The history below forms the
        // same id.
        wallet["id"] = ("w-" + a.id.mid(2)).toStdString();
        wallet["balance"] = integerIn(wallet, "balance") - withdrawn;
        wallet["available_balance"] = integerIn(wallet, "available_balance") - withdrawn;
        return ok(wallet);
    });
    accountRoute({"POST"}, QStringLiteral("/wallet"), [this, withdrawnOf](Account &a, const RecordedRequest &) {
        Json list = fixture("transactions");
        list["wallet_id"] = ("w-" + a.id.mid(2)).toStdString();
        list["balance"] = integerIn(list, "balance") - withdrawnOf(a);
        // The history starts with the account's withdrawals, newest first as they are stored, and
        // the fixture's transactions follow.
        Json transactions = a.changes.value("withdrawals", Json::array());
        for (const Json &t : list.at("transactions")) transactions.push_back(t);
        list["transactions"] = std::move(transactions);
        return ok(list);
    });
    // Withdraws the whole available balance; no amount is read from the request. The checks come
    // before any change, so a refusal leaves the account as it was.
    accountRoute({"PUT"}, QStringLiteral("/wallet"), [this, withdrawnOf](Account &a, const RecordedRequest &request) {
        const Json body = bodyOf(request);
        const Json &rule = fixture("rule").at("rule");
        // Upper case makes "eur" match a listed "EUR"; the comparison below is exact.
        const QString currency = textIn(body, "target_currency").toUpper();
        if (textIn(body, "name").isEmpty() || textIn(body, "account").isEmpty())
            return refusal(400, QStringLiteral("The account holder and the account are required"));
        if (!textsIn(rule, "supported_currencies").contains(currency))
            return refusal(400, QStringLiteral("Payouts in this currency are not supported"));
        // With 12000 available, nothing withdrawn and a minimum of 5000, the debit is 12000. The
        // next request then finds 0 and is refused.
        const qint64 available = integerIn(fixture("wallet"), "available_balance") - withdrawnOf(a);
        if (available < integerIn(rule, "min_withdraw_config"))
            return refusal(400, QStringLiteral("The available balance is below the minimum withdrawal"));
        Json withdrawals = a.changes.value("withdrawals", Json::array());
        // No route here removes a withdrawal, so the list's size gives fresh ids: t-w1, then t-w2.
        const Json debit{{"id", QStringLiteral("t-w%1").arg(withdrawals.size() + 1).toStdString()},
                         {"type", "debit"},
                         {"amount", available},
                         {"reason", "withdrawal"},
                         {"status", "pending"},
                         {"target_currency", currency.toStdString()},
                         {"created_at", nowText().toStdString()}};
        withdrawals.insert(withdrawals.begin(), debit);
        a.changes["withdrawals"] = std::move(withdrawals);
        saveAccounts();
        return ok(debit);
    });

    // ---- Support tickets: one new ticket a day per account; replies at any time.
    const auto ticketsOf = [this](const Account &a) {
        // Until the account writes a ticket or a reply it sees the fixture's tickets under its own
        // id. The first write stores the whole list, fixture tickets included, and from then on
        // that copy is used, with its times as they stood.
        if (const auto own = a.changes.find("tickets"); own != a.changes.end() && own->is_array()) return *own;
        Json tickets = fixture("tickets").at("tickets");
        for (Json &t : tickets) t["user_id"] = a.id.toStdString();
        return tickets;
    };
    accountRoute({"GET"}, QStringLiteral("/ticket"), [ticketsOf](Account &a, const RecordedRequest &) {
        return ok(Json{{"tickets", ticketsOf(a)}});
    });
    accountRoute({"POST"}, QStringLiteral("/ticket"), [this, ticketsOf](Account &a, const RecordedRequest &request) {
        const Json body = bodyOf(request);
        const QString subject = textIn(body, "subject");
        const QString content = textIn(body, "content");
        if (subject.isEmpty() || content.isEmpty()) return refusal(400, QStringLiteral("Subject and message are required"));
        Json tickets = ticketsOf(a);
        // Checks the whole list, so a ticket from the fixture counts as well if its time falls on
        // today.
        if (std::any_of(tickets.begin(), tickets.end(), createdToday)) return refusal(429, kOneTicketPerDay);
        const std::string now = nowText().toStdString();
        // The id is an integer one above the largest, and one value of now serves both times, so a
        // new ticket has them equal.
        const Json ticket{{"id", nextNumber(tickets)},       {"user_id", a.id.toStdString()},
                          {"subject", subject.toStdString()}, {"content", content.toStdString()},
                          {"status", "open"},                 {"responses", Json::array()},
                          {"created_at", now},                {"updated_at", now}};
        tickets.insert(tickets.begin(), ticket);
        // From here on ticketsOf returns this stored list instead of the fixture's.
        a.changes["tickets"] = std::move(tickets);
        saveAccounts();
        return ok(ticket);
    });
    accountRouteBelow("PUT", QStringLiteral("/ticket/"),
                      [this, ticketsOf](Account &a, const QString &id, const RecordedRequest &request) {
        const QString text = textIn(bodyOf(request), "response");
        if (text.isEmpty()) return refusal(400, QStringLiteral("The reply is empty"));
        // The reply is made in a local copy that is stored on success alone, so a closed or
        // unknown ticket leaves the account unchanged.
        Json tickets = ticketsOf(a);
        for (Json &t : tickets) {
            if (idText(t) != id) continue;
            if (textIn(t, "status") == QLatin1String("closed")) return refusal(400, QStringLiteral("This ticket is closed"));
            const std::string now = nowText().toStdString();
            // If the ticket has no "responses" yet, push_back turns the new null value into an
            // array.
            t["responses"].push_back(Json{{"from", "user"}, {"time", now}, {"txt", text.toStdString()}});
            t["status"] = "user_responded";
            t["updated_at"] = now;
            // Copied before the move below, because t refers to an element of tickets.
            const Json answer = t;
            a.changes["tickets"] = std::move(tickets);
            saveAccounts();
            return ok(answer);
        }
        return refusal(404, QStringLiteral("No such ticket"));
    });

    // ---- Rating: one per account, from one to five stars.
    accountRoute({"GET"}, QStringLiteral("/review"), [](Account &a, const RecordedRequest &) {
        return ok(a.changes.value("rating", Json::object()));
    });
    accountRoute({"POST"}, QStringLiteral("/review"), [this](Account &a, const RecordedRequest &request) {
        const Json body = bodyOf(request);
        const auto stars = body.find("stars");
        // The type is checked before the value is read: 4 passes, while 4.0 and "4" are refused,
        // as are 0 and 6.
        if (stars == body.end() || !stars->is_number_integer() || stars->get<qint64>() < 1 || stars->get<qint64>() > 5)
            return refusal(400, QStringLiteral("Stars must be a whole number from 1 to 5"));
        const std::string now = nowText().toStdString();
        // A second rating replaces the first but keeps its created_at; the first one uses now for
        // both times.
        const Json before = a.changes.value("rating", Json::object());
        a.changes["rating"] = Json{{"stars", stars->get<qint64>()},
                                   {"created_at", before.value("created_at", now)},
                                   {"updated_at", now}};
        saveAccounts();
        return ok(a.changes["rating"]);
    });

    // ---- Password reset and account deletion: the code "mailed" is the registration's.
    api({"POST"}, QStringLiteral("/auth/reset"), [this](const RecordedRequest &request) {
        const Json body = bodyOf(request);
        // There is no session here, so the account is found by its e-mail address; the empty
        // username matches nothing.
        Account *account = byName(textIn(body, "email"), {});
        if (!account || account->status == QLatin1String("guest"))
            return refusal(404, QStringLiteral("No account with this e-mail address"));
        if (textIn(body, "password").size() < 6) return refusal(400, QStringLiteral("Password too short"));
        // The same path serves both steps. Without a code the answer says "sent" and nothing
        // changes; the client then repeats the request with the code.
        if (!body.contains("code")) return ok(Json{{"sent", true}});
        if (textIn(body, "code") != QLatin1String(kDemoCode))
            return refusal(400, QStringLiteral("Invalid verification code"));
        // No save is needed here, because signIn saves the accounts and so writes the new hash
        // too.
        account->passwordHash = hashPassword(textIn(body, "password"));
        return ok(signIn(*account, body));
    });
    api({"POST"}, QStringLiteral("/auth/delete"), [this](const RecordedRequest &request) {
        const Json body = bodyOf(request);
        Account *account = byName(textIn(body, "email"), textIn(body, "username"));
        // Works without a session: the e-mail address or username together with the password
        // identifies the account. Guests have no password and are refused with the same message as
        // an unknown name.
        if (!account || account->status == QLatin1String("guest") ||
            !passwordMatches(textIn(body, "password"), account->passwordHash))
            return refusal(400, QStringLiteral("Invalid email or password"));
        // An account with an e-mail address confirms with the mailed code; one without, by
        // its password alone.
        if (!account->email.isEmpty()) {
            if (!body.contains("code")) return ok(Json{{"sent", true}});
            if (textIn(body, "code") != QLatin1String(kDemoCode))
                return refusal(400, QStringLiteral("Invalid verification code"));
        }
        // The account's entry leaves the list here, so the pointer must not be used afterwards.
        removeAccount(*account);
        return ok(Json{{"deleted", true}});
    });
}

}  // namespace orvo::demo
