#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace orvo::demo {

class HttpsDouble;

// Every name the demo serves ends in this; any other host is refused, never forwarded.
inline constexpr const char *kDemoDomain = "demo.example.invalid";
inline constexpr const char *kDemoEmail = "demo@demo.example.invalid";
// The code that completes a registration in the demo.
inline constexpr const char *kDemoCode = "123456";

// Whether the host is the demo's domain or a name under it.
bool isDemoHost(const QString &host);

// One fixture of tools/demo/data with its "{{now±N[dhm]}}" times filled in (ISO texts in
// UTC, relative to the moment of loading). Nothing when the file is missing or no JSON
// object or list.
std::optional<nlohmann::ordered_json> loadFixture(const QString &dataFolder, const QString &name,
                                                  QString *error = nullptr);

// The service of the demo over an HTTPS double: the discovery sources (one seed, "demo"),
// the routes of the start-up, the sign-in and the account screens, from the fixtures, and
// one TLS listener on 127.0.0.1 per node of the proxy configuration. Accounts are the
// guests it creates, the demo account (its password made at start) and those registered
// with the code "123456"; with a state folder they survive a restart.
class DemoService {
public:
    struct Options {
        QString dataFolder;
        QString stateFolder;  // empty: accounts live in memory only
        QString password;     // of the demo account; empty: a random one
    };

    DemoService(HttpsDouble &server, Options options);
    ~DemoService();
    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    // Empty when every fixture loaded and every node listens.
    QString error() const;
    QString password() const;
    QList<quint16> nodePorts() const;
    // The proxy configuration as served, before base64.
    QByteArray configuration() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

}  // namespace orvo::demo
