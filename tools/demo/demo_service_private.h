#pragma once

// The demo service's inside, shared by its two route files: demo_service.cpp (fixtures,
// nodes, accounts, the start-up, sign-in and referral routes) and demo_account_routes.cpp
// (wallet, tickets, ratings, notices, devices, password reset and account deletion).

#include "tools/demo/demo_accounts.h"
#include "tools/demo/demo_service.h"
#include "tools/demo/https_double.h"

#include <QtCore/QDateTime>
#include <QtNetwork/QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace orvo::demo {

using Json = nlohmann::ordered_json;

QByteArray envelope(int code, const QString &message, const Json &data = nullptr);
DoubleReply ok(const Json &data);
DoubleReply refusal(int code, const QString &message, int status = 200);
DoubleReply unauthorized();
QString isoAt(const QDateTime &time);
QString bearerOf(const RecordedRequest &request);
Json bodyOf(const RecordedRequest &request);
QString textIn(const Json &object, const char *key);

struct DemoService::Private {
    HttpsDouble &server;
    Options options;
    QString error;
    QString password;
    Json fixtures = Json::object();
    QByteArray seeds;
    QByteArray trace;
    QByteArray configuration;
    std::vector<std::unique_ptr<QTcpServer>> nodes;
    QList<Account> accounts;
    // Notices published in the demo, newest first, for every account.
    Json published = Json::array();
    int nextId = 1000;

    Private(HttpsDouble &s, Options o) : server(s), options(std::move(o)) {}

    const Json &fixture(const char *name) const { return fixtures.at(name); }

    bool loadAll();
    bool startNodes();

    QString statePath(const char *file) const;
    void loadState();
    void saveAccounts() const;
    void savePublished() const;
    Account &addAccount(const QString &email, const QString &username, const QString &secret, const QString &status);
    Account *byToken(const QString &token);
    Account *byName(const QString &email, const QString &username);
    Json signIn(Account &account, const Json &body);
    // The account goes with its sessions, and any later request of them is unauthorized.
    void removeAccount(const Account &account);

    Json profileOf(const Account &a) const;
    Json membershipOf(const Account &a) const;
    Json devicesOf(const Account &a) const;
    Json noticesOf(const Account &a) const;
    Json unreadCount(const Account &a) const;

    void api(const QList<QByteArray> &methods, const QString &path, HttpsDouble::Handler handler);
    using AccountHandler = std::function<DoubleReply(Account &, const RecordedRequest &)>;
    // An account route: the account of the bearer token, else 401.
    void accountRoute(const QList<QByteArray> &methods, const QString &path, AccountHandler handler);
    // The same for every path below prefix; the handler gets the rest of the path.
    void accountRouteBelow(const QByteArray &method, const QString &prefix,
                           std::function<DoubleReply(Account &, const QString &, const RecordedRequest &)> handler);
    std::optional<std::pair<int, QByteArray>> section(const std::string &name, Account *account) const;
    void installRoutes();
    void installAccountRoutes();
};

}  // namespace orvo::demo
