#include "tools/demo/demo_service.h"

#include "tools/demo/certificate_authority.h"
#include "tools/demo/https_double.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <nlohmann/json.hpp>

#include <cstring>
#include <vector>

namespace orvo::demo {
namespace {

using Json = nlohmann::ordered_json;

const QString kApiHost = QStringLiteral("api.demo.example.invalid");
const QString kTraceHost = QStringLiteral("trace.demo.example.invalid");
const QString kShortHost = QStringLiteral("short.demo.example.invalid");
const QString kRawHost = QStringLiteral("raw.demo.example.invalid");
const QString kCdnHost = QStringLiteral("cdn.demo.example.invalid");
const QString kMirrorHost = QStringLiteral("mirror.demo.example.invalid");
const QString kSeedPath = QStringLiteral("/orvovpn/seed-pool/main/seeds.txt");
const QString kApiPrefix = QStringLiteral("/v1");

QByteArray envelope(int code, const QString &message, const Json &data = nullptr) {
    Json e{{"code", code}, {"message", message.toStdString()}};
    if (!data.is_null()) e["data"] = data;
    return QByteArray::fromStdString(e.dump());
}

DoubleReply ok(const Json &data) { return DoubleReply::json(envelope(0, QStringLiteral("success"), data)); }
DoubleReply refusal(int code, const QString &message, int status = 200) {
    return DoubleReply::json(envelope(code, message), status);
}
DoubleReply notAvailable() { return refusal(404, QStringLiteral("Not available in the demo"), 404); }
DoubleReply unauthorized() { return refusal(401, QStringLiteral("Unauthorized"), 401); }

QString isoAt(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// "{{now}}", "{{now+30d}}", "{{now-2h}}", "{{now+5m}}" become times from now.
void fillTimes(Json &value, const QDateTime &now) {
    static const QRegularExpression pattern(QStringLiteral("^\\{\\{now(?:([+-])(\\d+)([dhm]))?\\}\\}$"));
    if (value.is_object() || value.is_array()) {
        for (auto &item : value) fillTimes(item, now);
        return;
    }
    if (!value.is_string()) return;
    const auto match = pattern.match(QString::fromStdString(value.get<std::string>()));
    if (!match.hasMatch()) return;
    qint64 seconds = match.captured(2).toLongLong();
    const QString unit = match.captured(3);
    seconds *= unit == QLatin1String("d") ? 86400 : unit == QLatin1String("h") ? 3600 : 60;
    if (match.captured(1) == QLatin1String("-")) seconds = -seconds;
    value = isoAt(now.addSecs(seconds)).toStdString();
}

QString bearerOf(const RecordedRequest &request) {
    const QByteArray value = request.header("Authorization");
    if (!value.startsWith("Bearer ")) return {};
    return QString::fromUtf8(value.mid(7)).trimmed();
}

Json bodyOf(const RecordedRequest &request) {
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() ? body : Json::object();
}

QString textIn(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}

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
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::encrypted, socket, [socket] { socket->disconnectFromHost(); });
        connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->abort(); });
        socket->setLocalCertificate(identity_.certificate);
        socket->setPrivateKey(identity_.key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
    }

private:
    CertificateAuthority::Identity identity_;
};

struct Account {
    QString id;
    QString email;
    QString username;
    QString password;
    QString status;  // "guest" or "active"
    QString createdAt;
    QStringList tokens;
    Json device;  // the device of the last sign-in

    Json toJson() const {
        return Json{{"id", id.toStdString()},     {"email", email.toStdString()},
                    {"username", username.toStdString()}, {"password", password.toStdString()},
                    {"status", status.toStdString()}, {"created_at", createdAt.toStdString()},
                    {"tokens", tokens.join(QLatin1Char(' ')).toStdString()},
                    {"device", device}};
    }
    static Account fromJson(const Json &j) {
        Account a;
        a.id = textIn(j, "id");
        a.email = textIn(j, "email");
        a.username = textIn(j, "username");
        a.password = textIn(j, "password");
        a.status = textIn(j, "status");
        a.createdAt = textIn(j, "created_at");
        const QString tokens = textIn(j, "tokens");
        if (!tokens.isEmpty()) a.tokens = tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (const auto it = j.find("device"); it != j.end() && it->is_object()) a.device = *it;
        return a;
    }
};

}  // namespace

bool isDemoHost(const QString &host) {
    const QString h = host.toLower();
    const QString domain = QString::fromLatin1(kDemoDomain);
    return h == domain || h.endsWith(QLatin1Char('.') + domain);
}

std::optional<Json> loadFixture(const QString &dataFolder, const QString &name, QString *error) {
    QFile file(QDir(dataFolder).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    Json value = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!value.is_object() && !value.is_array()) {
        if (error) *error = QStringLiteral("%1: no JSON object or list").arg(file.fileName());
        return std::nullopt;
    }
    fillTimes(value, QDateTime::currentDateTimeUtc());
    return value;
}

struct DemoService::Private {
    HttpsDouble &server;
    Options options;
    QString error;
    QString password;
    Json fixtures = Json::object();
    QByteArray seeds;
    QByteArray trace;
    QByteArray configuration;
    std::vector<std::unique_ptr<NodeListener>> nodes;
    QList<Account> accounts;
    int nextId = 1000;

    Private(HttpsDouble &s, Options o) : server(s), options(std::move(o)) {}

    const Json &fixture(const char *name) const { return fixtures.at(name); }

    bool loadAll() {
        for (const char *name : {"key", "user", "membership", "servers", "bonus", "public_bonus", "notices",
                                 "devices", "legal", "rule", "config", "affiliate", "downline", "commission_stats",
                                 "commission_history"}) {
            QString why;
            auto value = loadFixture(options.dataFolder, QString::fromLatin1(name) + QStringLiteral(".json"), &why);
            if (!value) {
                error = why;
                return false;
            }
            fixtures[name] = std::move(*value);
        }
        for (auto [name, target] : {std::pair{"seeds.txt", &seeds}, std::pair{"trace.txt", &trace}}) {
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
    bool startNodes() {
        Json config = fixture("config");
        auto outbounds = config.find("outbounds");
        if (outbounds == config.end() || !outbounds->is_array()) {
            error = QStringLiteral("config.json: no list of outbounds");
            return false;
        }
        for (Json &outbound : *outbounds) {
            if (!outbound.is_object() || outbound.value("server", std::string()) != "127.0.0.1") continue;
            QStringList names{QStringLiteral("127.0.0.1")};
            if (const auto tls = outbound.find("tls"); tls != outbound.end() && tls->is_object())
                if (const QString sni = textIn(*tls, "server_name"); !sni.isEmpty()) names.prepend(sni);
            auto identity = server.authority().serverIdentity(names);
            if (!identity.isValid()) {
                error = QStringLiteral("no certificate for %1: %2").arg(names.join(QLatin1Char(' ')),
                                                                         server.authority().error());
                return false;
            }
            auto listener = std::make_unique<NodeListener>(identity);
            if (!listener->listen(QHostAddress::LocalHost, 0)) {
                error = listener->errorString();
                return false;
            }
            outbound["server_port"] = listener->serverPort();
            nodes.push_back(std::move(listener));
        }
        configuration = QByteArray::fromStdString(config.dump(2));
        return true;
    }

    // ---- Accounts

    QString statePath() const {
        return options.stateFolder.isEmpty() ? QString() : QDir(options.stateFolder).filePath(QStringLiteral("accounts.json"));
    }

    void loadAccounts() {
        QFile file(statePath());
        if (statePath().isEmpty() || !file.open(QIODevice::ReadOnly)) return;
        const Json list = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!list.is_array()) return;
        for (const Json &item : list) {
            if (!item.is_object()) continue;
            Account a = Account::fromJson(item);
            if (a.id.isEmpty()) continue;
            // The demo account's password is the one of this start.
            if (a.email == QLatin1String(kDemoEmail)) a.password = password;
            accounts.append(a);
            nextId = std::max(nextId, a.id.mid(2).toInt() + 1);
        }
    }

    void saveAccounts() const {
        if (statePath().isEmpty()) return;
        Json list = Json::array();
        for (const Account &a : accounts) list.push_back(a.toJson());
        QSaveFile file(statePath());
        if (!file.open(QIODevice::WriteOnly)) return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QByteArray::fromStdString(list.dump(2)));
        file.commit();
    }

    Account &addAccount(const QString &email, const QString &username, const QString &secret, const QString &status) {
        Account a;
        a.id = QStringLiteral("u-%1").arg(nextId++);
        a.email = email;
        a.username = username;
        a.password = secret;
        a.status = status;
        a.createdAt = isoAt(QDateTime::currentDateTimeUtc());
        accounts.append(a);
        return accounts.last();
    }

    Account *byToken(const QString &token) {
        if (token.isEmpty()) return nullptr;
        for (Account &a : accounts)
            if (a.tokens.contains(token)) return &a;
        return nullptr;
    }

    Account *byName(const QString &email, const QString &username) {
        for (Account &a : accounts) {
            if (!email.isEmpty() && a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
            if (!username.isEmpty() && a.username.compare(username, Qt::CaseInsensitive) == 0) return &a;
        }
        return nullptr;
    }

    Json signIn(Account &account, const Json &body) {
        const QString token = QStringLiteral("demo-") + randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
        account.tokens.append(token);
        Json device{{"id", ("d-" + account.id.mid(2)).toStdString()},
                    {"name", textIn(body, "name").toStdString()},
                    {"serial", textIn(body, "serial").toStdString()},
                    {"system", textIn(body, "system").toStdString()},
                    {"status", "active"},
                    {"address", "127.0.0.1"},
                    {"user_id", account.id.toStdString()},
                    {"created_at", isoAt(QDateTime::currentDateTimeUtc()).toStdString()},
                    {"updated_at", isoAt(QDateTime::currentDateTimeUtc()).toStdString()}};
        account.device = std::move(device);
        saveAccounts();
        return Json{{"id", account.id.toStdString()}, {"token", token.toStdString()}};
    }

    // ---- Records of an account

    Json profileOf(const Account &a) const {
        Json user = fixture("user");
        user["id"] = a.id.toStdString();
        user["email"] = a.email.toStdString();
        if (!a.username.isEmpty()) user["username"] = a.username.toStdString();
        user["status"] = a.status.toStdString();
        if (!a.createdAt.isEmpty()) user["created_at"] = a.createdAt.toStdString();
        if (a.device.is_object()) user["device"] = a.device;
        return user;
    }

    Json membershipOf(const Account &a) const {
        Json m = fixture("membership");
        m["id"] = ("m-" + a.id.mid(2)).toStdString();
        return m;
    }

    Json devicesOf(const Account &a) const {
        Json list = fixture("devices");
        Json devices = Json::array();
        if (a.device.is_object()) {
            Json own = a.device;
            own.erase("status");
            own.erase("address");
            devices.push_back(std::move(own));
        }
        for (Json d : list.value("devices", Json::array())) {
            d["user_id"] = a.id.toStdString();
            devices.push_back(std::move(d));
        }
        list["devices"] = devices;
        list["total"] = devices.size();
        return list;
    }

    Json unreadCount() const {
        int unread = 0;
        for (const Json &n : fixture("notices").value("notices", Json::array()))
            if (!n.value("is_read", false)) ++unread;
        return Json{{"unread_count", unread}};
    }

    // ---- Routes

    void api(const QList<QByteArray> &methods, const QString &path, HttpsDouble::Handler handler) {
        for (const QByteArray &method : methods) server.routeHandler(method, kApiPrefix + path, handler, kApiHost);
    }

    // An account route: the account of the bearer token, else 401.
    void accountRoute(const QList<QByteArray> &methods, const QString &path,
                      std::function<DoubleReply(Account &, const RecordedRequest &)> handler) {
        api(methods, path, [this, handler](const RecordedRequest &request) {
            Account *account = byToken(bearerOf(request));
            return account ? handler(*account, request) : unauthorized();
        });
    }

    // The envelope the route answers, for the start-up's combined request.
    std::optional<std::pair<int, QByteArray>> section(const std::string &name, Account *account) const {
        const bool bound = name == "user" || name == "member" || name == "bonus" || name == "notices_unread";
        if (bound && !account) return std::pair{401, envelope(401, QStringLiteral("Unauthorized"))};
        auto good = [](const Json &data) { return std::pair{200, envelope(0, QStringLiteral("success"), data)}; };
        if (name == "ed25519_pub") return good(fixture("key"));
        if (name == "user") return good(profileOf(*account));
        if (name == "member") return good(membershipOf(*account));
        if (name == "bonus") return good(fixture("bonus"));
        if (name == "notices_unread") return good(unreadCount());
        if (name == "server") return good(fixture("servers"));
        return std::nullopt;
    }

    void installRoutes() {
        server.setHostFilter(isDemoHost);
        server.setFallback(notAvailable());

        // Discovery: the CDN trace, the short link to the seed pool, and the pool on the
        // raw host, the CDN and a proxy mirror.
        server.route("GET", QStringLiteral("/cdn-cgi/trace"), DoubleReply::text(trace, "text/plain"), kTraceHost);
        DoubleReply redirect = DoubleReply::text({}, {}, 302);
        redirect.headers.append({"Location", "https://" + kRawHost.toLatin1() + kSeedPath.toLatin1()});
        server.route("GET", QStringLiteral("/orvovpn-seeds"), redirect, kShortHost);
        const DoubleReply pool = DoubleReply::text(seeds, "text/plain; charset=utf-8");
        server.route("GET", kSeedPath, pool, kRawHost);
        server.route("GET", QStringLiteral("/gh/orvovpn/seed-pool@main/seeds.txt"), pool, kCdnHost);
        server.route("GET", QStringLiteral("/https://") + kRawHost + kSeedPath, pool, kMirrorHost);
        api({"GET"}, QStringLiteral("/ed25519.pub"), [this](const RecordedRequest &) { return ok(fixture("key")); });

        api({"POST"}, QStringLiteral("/bootstrap"), [this](const RecordedRequest &request) {
            Account *account = byToken(bearerOf(request));
            Json sections = Json::object();
            for (const Json &name : bodyOf(request).value("sections", Json::array())) {
                if (!name.is_string()) continue;
                const auto answer = section(name.get<std::string>(), account);
                if (!answer) continue;
                sections[name.get<std::string>()] =
                    Json{{"status", answer->first}, {"body", Json::parse(answer->second.toStdString())}};
            }
            return ok(Json{{"sections", sections}});
        });

        api({"POST"}, QStringLiteral("/auth/register"), [this](const RecordedRequest &request) {
            const Json body = bodyOf(request);
            const QString email = textIn(body, "email");
            const QString username = textIn(body, "username");
            if (email.isEmpty() && username.isEmpty()) {
                Account &guest = addAccount({}, {}, {}, QStringLiteral("guest"));
                return ok(signIn(guest, body));
            }
            if (textIn(body, "password").size() < 6) return refusal(400, QStringLiteral("Password too short"));
            if (byName(email, username)) return refusal(409, QStringLiteral("Account already exists"));
            const QString code = textIn(body, "code");
            if (code.isEmpty()) return refusal(401, QStringLiteral("Email verification required"));
            if (code != QLatin1String(kDemoCode)) return refusal(400, QStringLiteral("Invalid verification code"));
            Account &account = addAccount(email, username, textIn(body, "password"), QStringLiteral("active"));
            return ok(signIn(account, body));
        });

        api({"POST"}, QStringLiteral("/auth/login"), [this](const RecordedRequest &request) {
            const Json body = bodyOf(request);
            Account *account = byName(textIn(body, "email"), textIn(body, "username"));
            if (!account || account->status == QLatin1String("guest") || account->password != textIn(body, "password"))
                return refusal(400, QStringLiteral("Invalid email or password"));
            return ok(signIn(*account, body));
        });

        accountRoute({"GET", "POST"}, QStringLiteral("/user"),
                     [this](Account &a, const RecordedRequest &) { return ok(profileOf(a)); });
        accountRoute({"GET"}, QStringLiteral("/member"),
                     [this](Account &a, const RecordedRequest &) { return ok(membershipOf(a)); });
        accountRoute({"POST"}, QStringLiteral("/member"), [this](Account &, const RecordedRequest &) {
            return ok(Json{{"config", configuration.toBase64().toStdString()}});
        });
        accountRoute({"GET"}, QStringLiteral("/bonus"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("bonus")); });
        accountRoute({"POST"}, QStringLiteral("/bonus"), [this](Account &, const RecordedRequest &request) {
            const QString name = textIn(bodyOf(request), "name");
            for (const Json &bonus : fixture("bonus")) {
                if (textIn(bonus, "name") != name) continue;
                if (!bonus.value("available", false)) return refusal(400, QStringLiteral("Bonus not available"));
                Json claimed = bonus;
                claimed["available"] = false;
                claimed["claimed"] = true;
                return ok(claimed);
            }
            return refusal(404, QStringLiteral("No such bonus"));
        });
        accountRoute({"GET"}, QStringLiteral("/notices"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("notices")); });
        accountRoute({"GET"}, QStringLiteral("/notices/unread-count"),
                     [this](Account &, const RecordedRequest &) { return ok(unreadCount()); });
        accountRoute({"GET", "POST"}, QStringLiteral("/device"),
                     [this](Account &a, const RecordedRequest &) { return ok(devicesOf(a)); });
        // The referral programme: every account shows the same second-tier record.
        accountRoute({"GET"}, QStringLiteral("/affiliate"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("affiliate")); });
        accountRoute({"POST"}, QStringLiteral("/affiliate"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("downline")); });
        accountRoute({"GET"}, QStringLiteral("/commission"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("commission_stats")); });
        accountRoute({"POST"}, QStringLiteral("/commission"),
                     [this](Account &, const RecordedRequest &) { return ok(fixture("commission_history")); });
        api({"GET", "POST"}, QStringLiteral("/public/server"),
            [this](const RecordedRequest &) { return ok(fixture("servers")); });
        api({"GET", "POST"}, QStringLiteral("/public/bonus"),
            [this](const RecordedRequest &) { return ok(fixture("public_bonus")); });
        api({"GET", "POST"}, QStringLiteral("/public/legal"),
            [this](const RecordedRequest &) { return ok(fixture("legal")); });
        api({"GET", "POST"}, QStringLiteral("/public/rule"),
            [this](const RecordedRequest &) { return ok(fixture("rule")); });
    }
};

DemoService::DemoService(HttpsDouble &server, Options options) : d(std::make_unique<Private>(server, std::move(options))) {
    d->password = d->options.password.isEmpty() ? randomText(12, "abcdefghjkmnpqrstuvwxyz23456789") : d->options.password;
    if (!d->server.error().isEmpty()) {
        d->error = d->server.error();
        return;
    }
    if (!d->loadAll() || !d->startNodes()) return;
    d->loadAccounts();
    if (!d->byName(QString::fromLatin1(kDemoEmail), {})) {
        d->addAccount(QString::fromLatin1(kDemoEmail), QStringLiteral("demo"), d->password, QStringLiteral("active"));
        d->saveAccounts();
    }
    d->installRoutes();
}

DemoService::~DemoService() = default;

QString DemoService::error() const { return d->error; }
QString DemoService::password() const { return d->password; }

QList<quint16> DemoService::nodePorts() const {
    QList<quint16> ports;
    for (const auto &node : d->nodes) ports << node->serverPort();
    return ports;
}

QByteArray DemoService::configuration() const { return d->configuration; }

}  // namespace orvo::demo
