/*
 * Runs the demo service on an HttpsDouble: it loads the fixtures, opens a local TLS listener for
 * each local node, restores saved accounts and registers the routes. The fixtures are shared
 * templates, and what an account sees is a copy with its own values laid over it. A request's
 * bearer token is hashed and looked up among the accounts, and the handler then answers with a
 * JSON envelope. The start-up order matters, because the nodes need the loaded configuration and
 * the demo account is looked up among the restored ones. A failed step stops the start and leaves
 * its reason in error().
 */
#include "tools/demo/demo_service_private.h"

#include "tools/demo/certificate_authority.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QSslSocket>

#include <cstring>

namespace orvo::demo {
namespace {

// Names under .invalid are reserved and do not resolve in public DNS, so a client has to be
// directed to this service to reach them.
const QString kApiHost = QStringLiteral("api.demo.example.invalid");
const QString kTraceHost = QStringLiteral("trace.demo.example.invalid");
const QString kShortHost = QStringLiteral("short.demo.example.invalid");
const QString kRawHost = QStringLiteral("raw.demo.example.invalid");
const QString kCdnHost = QStringLiteral("cdn.demo.example.invalid");
const QString kMirrorHost = QStringLiteral("mirror.demo.example.invalid");
const QString kSeedPath = QStringLiteral("/orvovpn/seed-pool/main/seeds.txt");
const QString kApiPrefix = QStringLiteral("/v1");

DoubleReply notAvailable() { return refusal(404, QStringLiteral("Not available in the demo"), 404); }

// "{{now}}", "{{now+30d}}", "{{now-2h}}", "{{now+5m}}" become times from now.
void fillTimes(Json &value, const QDateTime &now) {
    // Anchored at both ends, so a placeholder inside a longer text is left alone. The groups are
    // the sign, the number and the unit.
    static const QRegularExpression pattern(QStringLiteral("^\\{\\{now(?:([+-])(\\d+)([dhm]))?\\}\\}$"));
    if (value.is_object() || value.is_array()) {
        // Changes the values in place. The recursion is bounded for files, since readJsonFile has
        // refused deeper nesting already.
        for (auto &item : value) fillTimes(item, now);
        return;
    }
    if (!value.is_string()) return;
    const auto match = pattern.match(QString::fromStdString(value.get<std::string>()));
    if (!match.hasMatch()) return;
    // "{{now-2h}}" gives 2 * 3600 = 7200, then -7200. A bare "{{now}}" has empty groups: the
    // number reads as 0 and the unit falls through to 60, so the offset is 0.
    qint64 seconds = match.captured(2).toLongLong();
    const QString unit = match.captured(3);
    seconds *= unit == QLatin1String("d") ? 86400 : unit == QLatin1String("h") ? 3600 : 60;
    if (match.captured(1) == QLatin1String("-")) seconds = -seconds;
    value = isoAt(now.addSecs(seconds)).toStdString();
}

// Draws from the system's generator, as session tokens are made here. bounded(n) gives 0 to n - 1,
// so the alphabet must not be empty.
QString randomText(int length, const char *alphabet) {
    const int n = int(std::strlen(alphabet));
    QString out;
    for (int i = 0; i < length; ++i) out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(n)]);
    return out;
}

// A listener that completes TLS handshakes as one proxy node, so the client's node
// probes measure it; it carries no traffic.
class NodeListener : public QTcpServer {
public:
    explicit NodeListener(CertificateAuthority::Identity identity) : identity_(std::move(identity)) {}

protected:
    // Each connection gets a socket owned by the listener, which deletes itself once disconnected.
    // The signals are connected before the handshake starts, so an early failure is handled too.
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            // No signal is connected yet, so the socket has to be deleted by hand here.
            delete socket;
            return;
        }
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // The completed handshake is all a probe needs, so the connection is closed at once.
        connect(socket, &QSslSocket::encrypted, socket, [socket] { socket->disconnectFromHost(); });
        connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->abort(); });
        // Certificate and key must be in place before startServerEncryption, since the handshake
        // presents them.
        socket->setLocalCertificate(identity_.certificate);
        socket->setPrivateKey(identity_.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }

private:
    CertificateAuthority::Identity identity_;
};

}  // namespace

// Null data leaves the field out altogether, so a client can tell a bare refusal from an answer
// with an empty object.
QByteArray envelope(int code, const QString &message, const Json &data) {
    Json e{{"code", code}, {"message", message.toStdString()}};
    if (!data.is_null()) e["data"] = data;
    return QByteArray::fromStdString(e.dump());
}

DoubleReply ok(const Json &data) { return DoubleReply::json(envelope(0, QStringLiteral("success"), data)); }
// The code goes into the body and the status into the HTTP reply, so the two can differ;
// unauthorized() uses 401 for both.
DoubleReply refusal(int code, const QString &message, int status) {
    return DoubleReply::json(envelope(code, message), status);
}
DoubleReply unauthorized() { return refusal(401, QStringLiteral("Unauthorized"), 401); }

// A missing header or another scheme gives an empty token, which byToken turns down. The prefix
// with its space is seven characters long.
QString bearerOf(const RecordedRequest &request) {
    const QByteArray value = request.header("Authorization");
    if (!value.startsWith("Bearer ")) return {};
    return QString::fromUtf8(value.mid(7)).trimmed();
}

// Converts to UTC first, so the text ends in "Z" whatever zone the time came in.
QString isoAt(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// A body that is no JSON, or no object, is read as an empty object. The handlers then meet missing
// fields and refuse those, with no parse error to deal with.
Json bodyOf(const RecordedRequest &request) {
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() ? body : Json::object();
}

// Missing, of another type and blank all come out as empty text, so one isEmpty() check covers a
// field that was left out and one with spaces alone.
QString textIn(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}

bool isDemoHost(const QString &host) {
    const QString h = host.toLower();
    const QString domain = QString::fromLatin1(kDemoDomain);
    // The dot in front keeps out names that merely end in the same letters: "api." plus the domain
    // matches, "my" plus the domain does not.
    return h == domain || h.endsWith(QLatin1Char('.') + domain);
}

std::optional<Json> loadFixture(const QString &dataFolder, const QString &name, QString *error) {
    auto value = readJsonFile(QDir(dataFolder).filePath(name), error);
    if (!value) return std::nullopt;
    if (!value->is_object() && !value->is_array()) {
        if (error) *error = QStringLiteral("%1: no JSON object or list").arg(QDir(dataFolder).filePath(name));
        return std::nullopt;
    }
    // Placeholders are filled once, at loading, so the times stay fixed while the service runs and
    // are fresh again after a restart.
    fillTimes(*value, QDateTime::currentDateTimeUtc());
    return value;
}

// Every file named here is required: the first that fails ends the start with its reason. The key
// in fixtures is the name without ".json", which is what fixture() is asked for elsewhere.
bool DemoService::Private::loadAll() {
    for (const char *name : {"key", "user", "membership", "servers", "bonus", "public_bonus", "notices", "devices",
                             "legal", "rule", "config", "affiliate", "downline", "commission_stats",
                             "commission_history", "wallet", "transactions", "tickets"}) {
        QString why;
        auto value = loadFixture(options.dataFolder, QString::fromLatin1(name) + QStringLiteral(".json"), &why);
        if (!value) {
            error = why;
            return false;
        }
        fixtures[name] = std::move(*value);
    }
    for (auto [name, target] : {std::pair{"seeds.txt", &seeds}, std::pair{"trace.txt", &trace}}) {
        // These two are served as raw bytes, so no placeholders are filled in them.
        QFile file(QDir(options.dataFolder).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        *target = file.readAll();
    }
    return true;
}

// Every node at 127.0.0.1 gets a listener of its own, and its port in the configuration.
bool DemoService::Private::startNodes() {
    // A copy, so the fixture keeps its original ports; the finished text goes into configuration.
    Json config = fixture("config");
    auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) {
        error = QStringLiteral("config.json: no list of outbounds");
        return false;
    }
    for (Json &outbound : *outbounds) {
        // Outbounds with another server, or none, stay in the configuration unchanged and get no
        // listener.
        if (!outbound.is_object() || outbound.value("server", std::string()) != "127.0.0.1") continue;
        // The certificate covers the address and, when the outbound names one, its TLS server
        // name, placed first. A client that checks either then finds it.
        QStringList names{QStringLiteral("127.0.0.1")};
        if (const auto tls = outbound.find("tls"); tls != outbound.end() && tls->is_object())
            if (const QString sni = textIn(*tls, "server_name"); !sni.isEmpty()) names.prepend(sni);
        auto identity = server.authority().serverIdentity(names);
        if (!identity.isValid()) {
            error = QStringLiteral("no certificate for %1: %2").arg(names.join(QLatin1Char(' ')), server.authority().error());
            return false;
        }
        auto listener = std::make_unique<NodeListener>(identity);
        // Port 0 lets the system pick a free port, so the number is known only after listen() has
        // succeeded.
        if (!listener->listen(QHostAddress::LocalHost, 0)) {
            error = listener->errorString();
            return false;
        }
        outbound["server_port"] = listener->serverPort();
        // The listener must stay alive as long as the service; nodes owns it, and nodePorts reads
        // the ports from there.
        nodes.push_back(std::move(listener));
    }
    // Written after the loop so that the text contains the ports of all nodes.
    configuration = QByteArray::fromStdString(config.dump(2));
    return true;
}

// ---- Accounts

QString DemoService::Private::statePath(const char *file) const {
    return options.stateFolder.isEmpty() ? QString() : QDir(options.stateFolder).filePath(QString::fromLatin1(file));
}

void DemoService::Private::loadState() {
    // Without a state folder the accounts live in memory alone; the save methods return early in
    // the same way.
    if (options.stateFolder.isEmpty()) return;
    // A state file that cannot be read starts the demo afresh rather than not at all.
    const auto list = readJsonFile(statePath("accounts.json"), nullptr);
    for (const Json &item : list && list->is_array() ? *list : Json::array()) {
        if (!item.is_object()) continue;
        Account a = Account::fromJson(item);
        // The id is what removal and the derived ids depend on, so an entry without one is
        // dropped.
        if (a.id.isEmpty()) continue;
        accounts.append(a);
        // Keeps new ids above the loaded ones: "u-12" makes the next number at least 13. An id
        // without a number after its prefix counts as 0.
        nextId = std::max(nextId, a.id.mid(2).toInt() + 1);
    }
    if (const auto notices = readJsonFile(statePath("notices.json"), nullptr); notices && notices->is_array())
        published = *notices;
}

void DemoService::Private::saveAccounts() const {
    if (options.stateFolder.isEmpty()) return;
    // The whole list is rewritten on each save, so one call covers changes to several accounts.
    Json list = Json::array();
    for (const Account &a : accounts) list.push_back(a.toJson());
    writeOwnerOnly(statePath("accounts.json"), QByteArray::fromStdString(list.dump(2)));
}

void DemoService::Private::savePublished() const {
    if (!options.stateFolder.isEmpty())
        writeOwnerOnly(statePath("notices.json"), QByteArray::fromStdString(published.dump(2)));
}

// The reference points into the accounts list and holds until the list next changes. Nothing is
// saved here: the routes save through signIn, and the constructor saves by itself.
Account &DemoService::Private::addAccount(const QString &email, const QString &username, const QString &secret,
                                          const QString &status) {
    Account a;
    a.id = QStringLiteral("u-%1").arg(nextId++);
    a.email = email;
    a.username = username;
    // A guest comes with an empty secret and keeps an empty hash, which passwordMatches refuses
    // for any password.
    if (!secret.isEmpty()) a.passwordHash = hashPassword(secret);
    a.status = status;
    a.createdAt = isoAt(QDateTime::currentDateTimeUtc());
    accounts.append(a);
    return accounts.last();
}

// Hashes the token once and compares digests, since the tokens themselves are not kept. The
// pointer refers to the list's own element, so handlers change the account in place.
Account *DemoService::Private::byToken(const QString &token) {
    if (token.isEmpty()) return nullptr;
    const QString digest = tokenDigest(token);
    for (Account &a : accounts)
        if (a.tokenDigests.contains(digest)) return &a;
    return nullptr;
}

// Either name is enough, ignoring case, and the first account in the list wins. Registering a new
// e-mail address with a taken username therefore finds the existing account. Empty names match
// nothing, so a guest, who has neither, is not found this way.
Account *DemoService::Private::byName(const QString &email, const QString &username) {
    for (Account &a : accounts) {
        if (!email.isEmpty() && a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
        if (!username.isEmpty() && a.username.compare(username, Qt::CaseInsensitive) == 0) return &a;
    }
    return nullptr;
}

// Starts a session: the plain token goes out in the answer and its digest is kept. Earlier digests
// stay, so an account can hold several sessions, while the device record is replaced by the latest
// sign-in.
Json DemoService::Private::signIn(Account &account, const Json &body) {
    const QString token = QStringLiteral("demo-") + randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    account.tokenDigests.append(tokenDigest(token));
    const std::string now = isoAt(QDateTime::currentDateTimeUtc()).toStdString();
    // The device id follows the account's number, "u-3" giving "d-3", so a later sign-in has the
    // same id with a new serial.
    account.device = Json{{"id", ("d-" + account.id.mid(2)).toStdString()},
                          {"name", textIn(body, "name").toStdString()},
                          {"serial", textIn(body, "serial").toStdString()},
                          {"system", textIn(body, "system").toStdString()},
                          {"status", "active"},
                          {"address", "127.0.0.1"},
                          {"user_id", account.id.toStdString()},
                          {"created_at", now},
                          {"updated_at", now}};
    saveAccounts();
    return Json{{"id", account.id.toStdString()}, {"token", token.toStdString()}};
}

void DemoService::Private::removeAccount(const Account &account) {
    // The id is copied first, because account refers to an element of the list that removeIf
    // changes.
    const QString id = account.id;
    accounts.removeIf([&id](const Account &a) { return a.id == id; });
    saveAccounts();
}

// ---- Records of an account

Json DemoService::Private::profileOf(const Account &a) const {
    // Starts from the fixture's user and overwrites what the account knows itself. Fields it has
    // no say in stay as the fixture has them.
    Json user = fixture("user");
    user["id"] = a.id.toStdString();
    user["email"] = a.email.toStdString();
    // An account without a username shows the fixture's, whereas the e-mail address is overwritten
    // even when it is empty.
    if (!a.username.isEmpty()) user["username"] = a.username.toStdString();
    user["status"] = a.status.toStdString();
    // The demo's own account may publish notices.
    user["role"] = a.email == QLatin1String(kDemoEmail) ? "admin" : "user";
    if (!a.createdAt.isEmpty()) user["created_at"] = a.createdAt.toStdString();
    if (a.device.is_object()) user["device"] = a.device;
    return user;
}

Json DemoService::Private::membershipOf(const Account &a) const {
    Json m = fixture("membership");
    m["id"] = ("m-" + a.id.mid(2)).toStdString();
    return m;
}

// ---- Routes

void DemoService::Private::api(const QList<QByteArray> &methods, const QString &path, HttpsDouble::Handler handler) {
    // Registers the handler once for each method, on the API host alone and under the version
    // prefix: "/user" becomes "/v1/user".
    for (const QByteArray &method : methods) server.routeHandler(method, kApiPrefix + path, handler, kApiHost);
}

// The account is looked up on every request, so a removed session is refused at once and the
// handler can rely on a real account. The handler is copied into the lambda because it is called
// long after this method returns.
void DemoService::Private::accountRoute(const QList<QByteArray> &methods, const QString &path, AccountHandler handler) {
    api(methods, path, [this, handler](const RecordedRequest &request) {
        Account *account = byToken(bearerOf(request));
        return account ? handler(*account, request) : unauthorized();
    });
}

void DemoService::Private::accountRouteBelow(
    const QByteArray &method, const QString &prefix,
    std::function<DoubleReply(Account &, const QString &, const RecordedRequest &)> handler) {
    const QString full = kApiPrefix + prefix;
    server.routeBelow(method, full, [this, handler, full](const RecordedRequest &request) {
        Account *account = byToken(bearerOf(request));
        if (!account) return unauthorized();
        // Cuts the prefix and then decodes the rest: "/v1/ticket/" has 11 characters, so
        // "/v1/ticket/12" hands over "12". Further slashes are kept, as in "12/read".
        return handler(*account, QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.mid(full.size()))),
                       request);
    }, kApiHost);
}

// The envelope the route answers, for the start-up's combined request.
std::optional<std::pair<int, QByteArray>> DemoService::Private::section(const std::string &name,
                                                                        Account *account) const {
    // These four depend on a signed-in account and answer 401 without one. The other sections work
    // without a token, and the combined request as a whole still succeeds.
    const bool bound = name == "user" || name == "member" || name == "bonus" || name == "notices_unread";
    if (bound && !account) return std::pair{401, envelope(401, QStringLiteral("Unauthorized"))};
    auto good = [](const Json &data) { return std::pair{200, envelope(0, QStringLiteral("success"), data)}; };
    if (name == "ed25519_pub") return good(fixture("key"));
    if (name == "user") return good(profileOf(*account));
    if (name == "member") return good(membershipOf(*account));
    if (name == "bonus") return good(fixture("bonus"));
    if (name == "notices_unread") return good(unreadCount(*account));
    if (name == "server") return good(fixture("servers"));
    // An unknown name has no answer, and the bootstrap route then leaves it out of the result.
    return std::nullopt;
}

void DemoService::Private::installRoutes() {
    server.setHostFilter(isDemoHost);
    server.setFallback(notAvailable());

    // Discovery: the CDN trace, the short link to the seed pool, and the pool on the
    // raw host, the CDN and a proxy mirror.
    server.route("GET", QStringLiteral("/cdn-cgi/trace"), DoubleReply::text(trace, "text/plain"), kTraceHost);
    DoubleReply redirect = DoubleReply::text({}, {}, 302);
    // Built from the same host and path as the raw route below, so the redirect leads to a route
    // that exists.
    redirect.headers.append({"Location", "https://" + kRawHost.toLatin1() + kSeedPath.toLatin1()});
    server.route("GET", QStringLiteral("/orvovpn-seeds"), redirect, kShortHost);
    // One reply serves three hosts, so the pool is the same whichever way the client finds it.
    const DoubleReply pool = DoubleReply::text(seeds, "text/plain; charset=utf-8");
    server.route("GET", kSeedPath, pool, kRawHost);
    server.route("GET", QStringLiteral("/gh/orvovpn/seed-pool@main/seeds.txt"), pool, kCdnHost);
    server.route("GET", QStringLiteral("/https://") + kRawHost + kSeedPath, pool, kMirrorHost);
    api({"GET"}, QStringLiteral("/ed25519.pub"), [this](const RecordedRequest &) { return ok(fixture("key")); });

    api({"POST"}, QStringLiteral("/bootstrap"), [this](const RecordedRequest &request) {
        // May be null: the request is allowed without a session, and section() decides for each
        // name whether that matters.
        Account *account = byToken(bearerOf(request));
        Json sections = Json::object();
        for (const Json &name : bodyOf(request).value("sections", Json::array())) {
            if (!name.is_string()) continue;
            const auto answer = section(name.get<std::string>(), account);
            if (!answer) continue;
            // The envelope is parsed again so that it nests as JSON and not as a quoted string.
            // Each section carries its own status.
            sections[name.get<std::string>()] =
                Json{{"status", answer->first}, {"body", Json::parse(answer->second.toStdString())}};
        }
        return ok(Json{{"sections", sections}});
    });

    api({"POST"}, QStringLiteral("/auth/register"), [this](const RecordedRequest &request) {
        const Json body = bodyOf(request);
        const QString email = textIn(body, "email");
        const QString username = textIn(body, "username");
        // Without either name the request makes a new guest account; password and code are not
        // looked at.
        if (email.isEmpty() && username.isEmpty()) {
            Account &guest = addAccount({}, {}, {}, QStringLiteral("guest"));
            return ok(signIn(guest, body));
        }
        if (textIn(body, "password").size() < 6) return refusal(400, QStringLiteral("Password too short"));
        // Checked before the code, so a taken name is reported before any verification is asked
        // for.
        if (byName(email, username)) return refusal(409, QStringLiteral("Account already exists"));
        const QString code = textIn(body, "code");
        // A first request without a code ends here with 401, and no account is made. The client
        // sends the same data again with the code.
        if (code.isEmpty()) return refusal(401, QStringLiteral("Email verification required"));
        if (code != QLatin1String(kDemoCode)) return refusal(400, QStringLiteral("Invalid verification code"));
        Account &account = addAccount(email, username, textIn(body, "password"), QStringLiteral("active"));
        return ok(signIn(account, body));
    });

    api({"POST"}, QStringLiteral("/auth/login"), [this](const RecordedRequest &request) {
        const Json body = bodyOf(request);
        Account *account = byName(textIn(body, "email"), textIn(body, "username"));
        // The order matters: the null check protects the two uses of account, and the costly
        // password check runs last.
        if (!account || account->status == QLatin1String("guest") ||
            !passwordMatches(textIn(body, "password"), account->passwordHash))
            return refusal(400, QStringLiteral("Invalid email or password"));
        return ok(signIn(*account, body));
    });

    accountRoute({"GET", "POST"}, QStringLiteral("/user"),
                 [this](Account &a, const RecordedRequest &) { return ok(profileOf(a)); });
    accountRoute({"GET"}, QStringLiteral("/member"),
                 [this](Account &a, const RecordedRequest &) { return ok(membershipOf(a)); });
    accountRoute({"POST"}, QStringLiteral("/member"), [this](Account &, const RecordedRequest &) {
        // The same text for every account, as startNodes built it with the ports of this run, sent
        // in base64.
        return ok(Json{{"config", configuration.toBase64().toStdString()}});
    });
    accountRoute({"GET"}, QStringLiteral("/bonus"),
                 [this](Account &, const RecordedRequest &) { return ok(fixture("bonus")); });
    accountRoute({"POST"}, QStringLiteral("/bonus"), [this](Account &, const RecordedRequest &request) {
        const QString name = textIn(bodyOf(request), "name");
        for (const Json &bonus : fixture("bonus")) {
            if (textIn(bonus, "name") != name) continue;
            if (!bonus.value("available", false)) return refusal(400, QStringLiteral("Bonus not available"));
            // Changes a copy, so the answer shows the bonus as claimed while the fixture that the
            // accounts share stays as it is.
            Json claimed = bonus;
            claimed["available"] = false;
            claimed["claimed"] = true;
            return ok(claimed);
        }
        return refusal(404, QStringLiteral("No such bonus"));
    });
    // The referral programme: every account shows the same second-tier record.
    accountRoute({"GET"}, QStringLiteral("/affiliate"),
                 [this](Account &, const RecordedRequest &) { return ok(fixture("affiliate")); });
    accountRoute({"POST"}, QStringLiteral("/affiliate"),
                 [this](Account &, const RecordedRequest &) { return ok(fixture("downline")); });
    accountRoute({"GET"}, QStringLiteral("/commission"),
                 [this](Account &, const RecordedRequest &) { return ok(fixture("commission_stats")); });
    accountRoute({"POST"}, QStringLiteral("/commission"),
                 [this](Account &, const RecordedRequest &) { return ok(fixture("commission_history")); });
    // Registered with api instead of accountRoute, so the public routes need no token.
    api({"GET", "POST"}, QStringLiteral("/public/server"),
        [this](const RecordedRequest &) { return ok(fixture("servers")); });
    api({"GET", "POST"}, QStringLiteral("/public/bonus"),
        [this](const RecordedRequest &) { return ok(fixture("public_bonus")); });
    api({"GET", "POST"}, QStringLiteral("/public/legal"),
        [this](const RecordedRequest &) { return ok(fixture("legal")); });
    api({"GET", "POST"}, QStringLiteral("/public/rule"),
        [this](const RecordedRequest &) { return ok(fixture("rule")); });
    installAccountRoutes();
}

DemoService::DemoService(HttpsDouble &server, Options options) : d(std::make_unique<Private>(server, std::move(options))) {
    // The generated password leaves out i, l, o, 0 and 1, which are easily mistaken for one
    // another when typed.
    d->password = d->options.password.isEmpty() ? randomText(12, "abcdefghjkmnpqrstuvwxyz23456789") : d->options.password;
    // Ends here with the server's own error; the object still exists, and the caller learns of the
    // failure through error().
    if (!d->server.error().isEmpty()) {
        d->error = d->server.error();
        return;
    }
    // loadAll must come first because startNodes reads the "config" fixture. If it fails,
    // startNodes is not run and cannot overwrite the reason.
    if (!d->loadAll() || !d->startNodes()) return;
    // Has to precede the lookup below, or a second demo account would be added beside the stored
    // one.
    d->loadState();
    // The demo account's password is the one of this start.
    if (Account *demo = d->byName(QString::fromLatin1(kDemoEmail), {}))
        demo->passwordHash = hashPassword(d->password);
    else
        d->addAccount(QString::fromLatin1(kDemoEmail), QStringLiteral("demo"), d->password, QStringLiteral("active"));
    // Stores the demo account's new hash and also rewrites the loaded entries in their present
    // form, with any plain password already hashed.
    d->saveAccounts();
    d->installRoutes();
}

DemoService::~DemoService() = default;

QString DemoService::error() const { return d->error; }
QString DemoService::password() const { return d->password; }

// The ports stand in the order of the local outbounds in the configuration, since startNodes adds
// the listeners in that order.
QList<quint16> DemoService::nodePorts() const {
    QList<quint16> ports;
    for (const auto &node : d->nodes) ports << node->serverPort();
    return ports;
}

QByteArray DemoService::configuration() const { return d->configuration; }

}  // namespace orvo::demo
