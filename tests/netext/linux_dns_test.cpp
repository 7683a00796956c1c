// The resolver DNS applier against a resolver double on a private bus: the calls,
// their D-Bus signatures and values are what the system resolver takes.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <thread>

#include "platform/netext/linux_dns.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace orvo::platform {
namespace {

// One call as the double saw it, flattened to text so that the tests can compare it with plain
// string literals.
struct Call {
    QString member;
    QString signature;
    QStringList values;  // the arguments, written out
};

// Turns one argument into text. QtDBus delivers basic types as ordinary variants, so an interface
// index of 42 becomes "42" and a bool "true"; arrays and structures arrive as an undecoded
// QDBusArgument and are walked by hand. An empty array gives an empty string.
QString describe(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return value.toString();
    const auto argument = value.value<QDBusArgument>();
    QStringList items;
    argument.beginArray();
    while (!argument.atEnd()) {
        argument.beginStructure();
        // Inside the structure, currentSignature() names the next element, which tells (iay)
        // servers from (sb) domains. A server with family 2 and the bytes ac 13 00 02 becomes
        // "2:ac130002"; a domain "corp.example" with false becomes "corp.example:search".
        if (argument.currentSignature() == QLatin1String("i")) {
            qint32 family = 0;
            QByteArray bytes;
            argument >> family >> bytes;
            items << QString::number(family) + QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
        } else {
            QString domain;
            bool routingOnly = false;
            argument >> domain >> routingOnly;
            items << domain + QLatin1Char(':') + (routingOnly ? QLatin1String("route") : QLatin1String("search"));
        }
        argument.endStructure();
    }
    argument.endArray();
    return items.join(QLatin1Char(','));
}

// Answers every call on the resolver's path, or refuses the one named in `refuse`.
class ResolverDouble : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        Call call{message.member(), message.signature(), {}};
        for (const QVariant& argument : message.arguments()) call.values << describe(argument);
        // Recorded before the refusal is decided, so a refused call still shows up in `calls`.
        calls.push_back(call);
        if (message.member() == refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("not allowed")));
        } else {
            connection.send(message.createReply());
        }
        // True tells QtDBus that the message has been answered; with false it would send an error
        // reply of its own.
        return true;
    }

    std::vector<Call> calls;
    // While it is empty it matches no method call, because each one carries a member name, and so
    // all calls succeed.
    QString refuse;
};

class ResolvedDnsTest : public ::testing::Test {
protected:
    // Starts a private daemon whose socket lies in the temporary directory, so the tests need
    // neither the system bus nor its policy.
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                         "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                         "<allow receive_sender=\"*\"/></policy></busconfig>")
                         .arg(dir.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        // Staying in the foreground keeps the daemon the direct child of `bus`, so that TearDown
        // kills the right process. The printed address is read from its standard output.
        bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }, std::chrono::seconds(10)));
        address = QString::fromUtf8(bus.readLine()).trimmed().toStdString();
    }
    // Runs after a skipped or failed SetUp as well, when the daemon may never have started, hence
    // the state check.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("resolver-double"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    // Serves the resolver on the private bus from this thread.
    void serveResolver() {
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("resolver-double"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.resolve1")));
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), &resolver));
    }

    // The applier blocks on its calls, so it runs on a thread of its own while this
    // thread's loop serves the double.
    template <class Work>
    void offLoop(Work work) {
        // The worker uses `done` and `work` by reference from this frame, so it must be joined
        // before the frame goes. The join also makes whatever `work` wrote, such as a result
        // string, visible to the caller.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool finished = test::waitUntil([&] { return done.load(); }, std::chrono::seconds(20));
        // Joined before the assertion, which returns on failure: destroying a thread that is still
        // joinable would call std::terminate.
        worker.join();
        ASSERT_TRUE(finished);
    }

    ResolvedDnsApplier applier() {
        return ResolvedDnsApplier(ResolvedDnsApplier::Options{address, [] { return std::optional<bool>(true); }});
    }

    // Declared before `bus`, so it is destroyed after it and the socket's directory outlives the
    // process.
    test::TempDir dir;
    QProcess bus;
    std::string address;
    ResolverDouble resolver;
};

TEST_F(ResolvedDnsTest, ServersAndTheCatchAllDomainReachTheResolverAndRevertClearsThem) {
    serveResolver();
    auto dns = applier();
    std::string result = "not run";
    offLoop([&] { result = dns.apply(42, "utun0", DnsSettings{{"172.19.0.2", "fd00::53"}, {""}, true}); });
    EXPECT_EQ(result, "");
    offLoop([&] { dns.revert(42); });

    // Three calls from apply and one from revert; asserted first because the lines below index
    // into the list.
    ASSERT_EQ(resolver.calls.size(), 4u);
    EXPECT_EQ(resolver.calls[0].member, "SetLinkDNS");
    EXPECT_EQ(resolver.calls[0].signature, "ia(iay)");
    EXPECT_EQ(resolver.calls[0].values,
              (QStringList{"42", "2:ac130002,10:fd000000000000000000000000000053"}));
    EXPECT_EQ(resolver.calls[1].member, "SetLinkDomains");
    EXPECT_EQ(resolver.calls[1].signature, "ia(sb)");
    EXPECT_EQ(resolver.calls[1].values, (QStringList{"42", ".:route"}));
    EXPECT_EQ(resolver.calls[2].member, "SetLinkDefaultRoute");
    EXPECT_EQ(resolver.calls[2].values, (QStringList{"42", "true"}));
    EXPECT_EQ(resolver.calls[3].member, "RevertLink");
    EXPECT_EQ(resolver.calls[3].values, QStringList{"42"});
}

TEST_F(ResolvedDnsTest, NamedDomainsFollowTheNoSearchSwitch) {
    serveResolver();
    auto dns = applier();
    // The false at the end is what turns both domains into search domains; the first test passes
    // true and gets "route".
    offLoop([&] { dns.apply(7, "utun1", DnsSettings{{"10.0.0.53"}, {"corp.example", "lab.example"}, false}); });
    ASSERT_EQ(resolver.calls.size(), 2u);  // no catch-all domain: the link is no default route
    EXPECT_EQ(resolver.calls[1].values, (QStringList{"7", "corp.example:search,lab.example:search"}));
}

TEST_F(ResolvedDnsTest, RefusalsAndAbsenceComeBackAsReasons) {
    // `reason` needs only to occur somewhere in the returned text, while `calls` must match in
    // full and in order.
    struct Case {
        const char* name;
        bool serve;
        QString refuse;
        std::vector<std::string> servers;
        const char* reason;
        std::vector<QString> calls;
    };
    const std::vector<Case> cases = {
        {"resolver refuses the domains", true, "SetLinkDomains", {"10.0.0.53"}, "not allowed",
         {"SetLinkDNS", "SetLinkDomains", "RevertLink"}},
        {"server that is no address", true, "", {"dns.example"}, "is not an IP address", {}},
        {"no resolver on the bus", false, "", {"10.0.0.53"}, "org.freedesktop.resolve1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One double serves all the rows, so the calls of the row before must go.
        resolver.calls.clear();
        resolver.refuse = c.refuse;
        if (c.serve) serveResolver();
        auto dns = applier();
        std::string result;
        offLoop([&] { result = dns.apply(3, "utun0", DnsSettings{c.servers, {""}, true}); });
        EXPECT_NE(result.find(c.reason), std::string::npos) << result;
        std::vector<QString> members;
        for (const Call& call : resolver.calls) members.push_back(call.member);
        EXPECT_EQ(members, c.calls);
        // Gives up the service name, so the last row really finds no resolver, and frees the
        // connection name, under which connectToBus would otherwise hand back the old connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("resolver-double"));
    }
}

}  // namespace
}  // namespace orvo::platform
