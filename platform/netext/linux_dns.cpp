/*
 * Hands a tunnel link's DNS servers and domains to systemd-resolved through blocking D-Bus calls,
 * and takes them back with a single revert call. Applying checks the network namespace first, then
 * converts every server and domain before a bus connection is opened, so a malformed address is
 * reported with nothing sent. The two structs and their stream operators fix the wire form of the
 * arguments, and they have to be registered before a call carries them. Nothing is remembered
 * between calls: reverting works from the link index alone.
 */
#include "platform/netext/linux_dns.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QList>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/netext/linux_netlink.h"

namespace {

// Travels as the D-Bus structure (iay): the address family, then the raw bytes in network order.
struct ResolvedAddress {
    qint32 family = 0;
    QByteArray address;
};

// Travels as (sb). With the flag true the domain only steers look-ups to this link; with false it
// also serves as a search suffix.
struct ResolvedDomain {
    QString domain;
    bool routingOnly = false;
};

}  // namespace

// The macro specialises a Qt template, which must happen at global scope; that is why the unnamed
// namespace closes and reopens around it.
Q_DECLARE_METATYPE(ResolvedAddress)
Q_DECLARE_METATYPE(ResolvedDomain)

namespace {

// The order of the fields written here is the signature the resolver checks, so it must not
// change.
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedAddress& value) {
    out.beginStructure();
    out << value.family << value.address;
    out.endStructure();
    return out;
}

// Registration needs a reader as well as a writer, although the calls here look at replies only
// for errors.
const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedAddress& value) {
    in.beginStructure();
    in >> value.family >> value.address;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ResolvedDomain& value) {
    out.beginStructure();
    out << value.domain << value.routingOnly;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedDomain& value) {
    in.beginStructure();
    in >> value.domain >> value.routingOnly;
    in.endStructure();
    return in;
}

// Runs once per process, whichever thread comes first. The signature of a list builds on that of
// its element, so both are registered.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<ResolvedAddress>();
        qDBusRegisterMetaType<QList<ResolvedAddress>>();
        qDBusRegisterMetaType<ResolvedDomain>();
        qDBusRegisterMetaType<QList<ResolvedDomain>>();
    });
}

const QString kService = QStringLiteral("org.freedesktop.resolve1");
const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");

// A connection of our own, so calls from the tunnel's thread never share state with
// whatever the process's main thread does on the bus.
class BusConnection {
public:
    explicit BusConnection(const std::string& address) {
        static QAtomicInteger<int> counter;
        // connectToBus hands back an existing connection when the name is already in use, so each
        // object takes a fresh number: 0, then 1, and so on.
        name_ = QStringLiteral("orvo-resolved-%1").arg(counter.fetchAndAddRelaxed(1));
        if (address.empty()) {
            connection_ = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_);
        } else {
            connection_ = QDBusConnection::connectToBus(QString::fromStdString(address), name_);
        }
    }
    // Qt keeps a named connection open until it is disconnected by name; without this each apply
    // or revert would leave one behind.
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }

    QDBusConnection& get() { return *connection_; }

private:
    QString name_;
    std::optional<QDBusConnection> connection_;
};

// Sends one call to the resolver's manager; empty on success, else the error text.
QString call(QDBusConnection& bus, const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    message.setArguments(arguments);
    // Blocks for at most 10 seconds without needing an event loop in the calling thread; a timeout
    // also arrives as an error message.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    }
    return {};
}

}  // namespace

namespace orvo::platform {

std::optional<bool> inInitialNetworkNamespace() {
    // /proc/<pid>/net follows the namespace of that process and, unlike its ns link,
    // needs no tracing rights to look at.
    struct stat mine{}, first{};
    if (::stat("/proc/self/net/dev", &mine) != 0 || ::stat("/proc/1/net/dev", &first) != 0) return std::nullopt;
    // An inode number is unique only within its device, so both must agree.
    return mine.st_dev == first.st_dev && mine.st_ino == first.st_ino;
}

ResolvedDnsApplier::ResolvedDnsApplier() : ResolvedDnsApplier(Options{}) {}

ResolvedDnsApplier::ResolvedDnsApplier(Options options) : options_(std::move(options)) {}

std::string ResolvedDnsApplier::apply(int ifindex, const std::string& ifname, const DnsSettings& dns) {
    // An unset check counts as the initial namespace, whereas a check that returns none is refused
    // below.
    const std::optional<bool> initial = options_.inInitialNamespace ? options_.inInitialNamespace() : true;
    if (!initial) return "cannot tell whether this is the initial network namespace";
    if (!*initial) return "not in the initial network namespace, where the system resolver lives";

    QList<ResolvedAddress> servers;
    for (const std::string& server : dns.servers) {
        linuxnet::IpAddress address;
        if (!linuxnet::IpAddress::parse(AF_INET, server, address) &&
            !linuxnet::IpAddress::parse(AF_INET6, server, address)) {
            return "DNS server \"" + server + "\" is not an IP address";
        }
        // Only the bytes in use are copied: 4 of the 16 for IPv4.
        servers.append({address.family, QByteArray(reinterpret_cast<const char*>(address.bytes.data()),
                                                   static_cast<qsizetype>(address.size()))});
    }
    QList<ResolvedDomain> domains;
    bool everyLookup = false;
    for (const std::string& domain : dns.matchDomains) {
        if (domain.empty()) {
            // The empty match domain means every look-up: the resolver's root routing domain.
            everyLookup = true;
            // Routing-only whatever matchDomainsNoSearch says, because the root is no useful
            // search suffix.
            domains.append({QStringLiteral("."), true});
        } else {
            domains.append({QString::fromStdString(domain), dns.matchDomainsNoSearch});
        }
    }

    registerTypes();
    BusConnection connection(options_.busAddress);
    QDBusConnection& bus = connection.get();
    if (!bus.isConnected()) {
        return "system resolver not reachable: " + bus.lastError().message().toStdString();
    }
    const qint32 link = ifindex;
    QString error = call(bus, QStringLiteral("SetLinkDNS"), {link, QVariant::fromValue(servers)});
    if (error.isEmpty()) error = call(bus, QStringLiteral("SetLinkDomains"), {link, QVariant::fromValue(domains)});
    if (!error.isEmpty()) {
        // The servers may already be set when the domains are refused, so the link is cleared
        // rather than left half configured.
        call(bus, QStringLiteral("RevertLink"), {link});
        return "system resolver refused DNS for " + ifname + ": " + error.toStdString();
    }
    if (everyLookup) {
        // Older resolvers lack this call; the routing domain above still does the job.
        call(bus, QStringLiteral("SetLinkDefaultRoute"), {link, true});
    }
    return {};
}

// Reports nothing: when the namespace is unsuitable or the bus cannot be reached, the link is left
// as it is.
void ResolvedDnsApplier::revert(int ifindex) {
    const std::optional<bool> initial = options_.inInitialNamespace ? options_.inInitialNamespace() : true;
    if (!initial || !*initial) return;
    registerTypes();
    BusConnection connection(options_.busAddress);
    if (!connection.get().isConnected()) return;
    call(connection.get(), QStringLiteral("RevertLink"), {qint32(ifindex)});
}

}  // namespace orvo::platform
