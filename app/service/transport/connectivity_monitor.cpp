/*
 * Works out from sysfs files which kinds of connection are up, and uses a route-netlink socket to
 * learn when to look again. The socket wakes LinkChangeListener, which empties it and emits
 * changed(). That signal runs rescan(), which reads the interfaces anew, compares the result with
 * last_ and emits kindsChanged if they differ. currentKinds() works without a listener and leaves
 * last_ alone, so a plain query never hides a later change.
 */
#include "app/service/transport/connectivity_monitor.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtCore/QDebug>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvo {
namespace {
ConnectivityMonitor *overridden = nullptr;

// Device types of the kernel (if_arp.h) that matter here.
constexpr int kArphrdEther = 1;
constexpr int kArphrdPpp = 512;
constexpr int kArphrdLoopback = 772;
constexpr int kArphrdNone = 65534;  // tun and wireguard devices

// An unreadable file and an empty one both give an empty string. Trimming matters because sysfs
// values end in a newline, and the callers compare with exact words such as "up".
QString readText(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

QString devtypeOf(const QString &dir) {
    const QString uevent = readText(dir + QStringLiteral("/uevent"));
    for (const QString &line : uevent.split(QLatin1Char('\n'))) {
        // The prefix is eight characters long, so "DEVTYPE=wlan" gives "wlan".
        if (line.startsWith(QLatin1String("DEVTYPE="))) return line.mid(8).trimmed();
    }
    return {};
}

// The kind of one interface, or nothing when it is no connection (down, no carrier,
// loopback, unreadable).
std::optional<ConnectionKind> kindOf(const QString &dir) {
    bool ok = false;
    // The kernel writes the flags in hexadecimal, as in "0x1003", where the lowest bit is IFF_UP;
    // base 16 accepts the prefix. A failed parse also covers an interface that vanished after the
    // directory was listed.
    const uint flags = readText(dir + QStringLiteral("/flags")).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    const int type = readText(dir + QStringLiteral("/type")).toInt();
    if ((flags & IFF_LOOPBACK) || type == kArphrdLoopback || !(flags & IFF_UP)) return std::nullopt;
    // Tunnels without a carrier notion report "unknown"; their carrier file still tells.
    const QString operstate = readText(dir + QStringLiteral("/operstate"));
    const bool carrier = readText(dir + QStringLiteral("/carrier")) == QLatin1String("1");
    if (!(operstate == QLatin1String("up") || (operstate == QLatin1String("unknown") && carrier)))
        return std::nullopt;

    auto has = [&dir](const char *name) { return QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name)); };
    const QString devtype = devtypeOf(dir);
    // The order of these tests matters. A wireless card usually also has the Ethernet type and a
    // "device" entry, so it must be recognised here before the wired test near the end.
    if (devtype == QLatin1String("wlan") || has("wireless") || has("phy80211")) return ConnectionKind::wifi;
    if (devtype == QLatin1String("bluetooth")) return ConnectionKind::bluetooth;
    if (devtype == QLatin1String("wwan")) return ConnectionKind::mobile;
    if (has("tun_flags") || devtype == QLatin1String("wireguard") || type == kArphrdNone || type == kArphrdPpp)
        return ConnectionKind::vpn;
    // Bridges, veth pairs and other software devices have no hardware behind them.
    if (type == kArphrdEther && has("device")) return ConnectionKind::ethernet;
    return ConnectionKind::other;
}
}  // namespace

QString textForm(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::wifi: return QStringLiteral("wifi");
    case ConnectionKind::ethernet: return QStringLiteral("ethernet");
    case ConnectionKind::mobile: return QStringLiteral("mobile");
    case ConnectionKind::bluetooth: return QStringLiteral("bluetooth");
    case ConnectionKind::vpn: return QStringLiteral("vpn");
    case ConnectionKind::other: return QStringLiteral("other");
    case ConnectionKind::none: return QStringLiteral("none");
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return QStringLiteral("other");
}

ConnectivityMonitor &ConnectivityMonitor::instance() {
    // Checked first, so while a replacement is set the system monitor is not created. Otherwise
    // the first call creates it and starts listening; if that fails, it is still returned and
    // answers queries.
    if (overridden) return *overridden;
    // Never destroyed: its socket notifier must not outlive the application object.
    static auto *system = [] {
        auto *m = new SysfsConnectivityMonitor();
        if (!m->listen()) qWarning().noquote() << "[Connectivity] Changes of the network cannot be followed";
        return m;
    }();
    return *system;
}

void ConnectivityMonitor::setInstance(ConnectivityMonitor *monitor) { overridden = monitor; }

LinkChangeListener::LinkChangeListener(int fd, QObject *parent)
    : QObject(parent), fd_(fd), notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

LinkChangeListener::~LinkChangeListener() {
    // The notifier goes before the descriptor is closed, so it never watches a closed number that
    // the system may already have given to another file.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

int LinkChangeListener::openRouteSocket(QString *error) {
    // Non-blocking, as the listener expects of its descriptor; close-on-exec keeps the socket out
    // of programs this process starts.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        // The error text is taken before close(), which may overwrite errno.
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

void LinkChangeListener::drain() {
    // The contents are thrown away, so a message cut off at the buffer's size does no harm. The
    // loop normally ends with EAGAIN, once the queue is empty; ten queued messages thus lead to a
    // single changed().
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: the kernel dropped messages; the look that follows covers them.
        if (n < 0 && errno == ENOBUFS) continue;
        if (n == 0) {
            // Only a stream whose peer went away reads nothing; it will never speak again.
            notifier_->setEnabled(false);
        }
        break;
    }
    emit changed();
}

SysfsConnectivityMonitor::SysfsConnectivityMonitor(QString root, QObject *parent)
    : ConnectivityMonitor(parent), root_(std::move(root)) {
    // Sets the baseline, so the first rescan reports only a real difference. If this read fails,
    // last_ stays empty and the first successful rescan reports whatever it finds.
    const ConnectivityQuery first = currentKinds();
    if (first.ok()) last_ = first.kinds;
}

SysfsConnectivityMonitor::~SysfsConnectivityMonitor() = default;

ConnectivityQuery SysfsConnectivityMonitor::currentKinds() {
    ConnectivityQuery query;
    QDir dir(root_);
    if (!dir.exists() || !dir.isReadable()) {
        query.error = QStringLiteral("Cannot read the network interfaces (%1)").arg(root_);
        return query;
    }
    // One slot per kind, indexed by enum value, removes duplicates and sorts: two wired cards and
    // a wireless one give [wifi, ethernet]. This relies on none being the last enumerator, because
    // the loop below stops before it and none is added only to an empty list.
    bool seen[int(ConnectionKind::none) + 1] = {};
    // The entries of /sys/class/net are symbolic links to directories, which the Dirs filter
    // includes.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (const auto kind = kindOf(dir.filePath(name))) seen[int(*kind)] = true;
    }
    for (int k = 0; k < int(ConnectionKind::none); ++k)
        if (seen[k]) query.kinds.append(ConnectionKind(k));
    if (query.kinds.isEmpty()) query.kinds.append(ConnectionKind::none);
    return query;
}

bool SysfsConnectivityMonitor::listen() {
    QString error;
    const int fd = LinkChangeListener::openRouteSocket(&error);
    if (fd < 0) {
        qWarning().noquote() << "[Connectivity] No route-netlink socket:" << error;
        return false;
    }
    listenTo(std::make_unique<LinkChangeListener>(fd));
    return true;
}

void SysfsConnectivityMonitor::listenTo(std::unique_ptr<LinkChangeListener> listener) {
    // A previous listener is destroyed here, which closes its descriptor and ends its connection
    // to rescan().
    listener_ = std::move(listener);
    connect(listener_.get(), &LinkChangeListener::changed, this, &SysfsConnectivityMonitor::rescan);
}

void SysfsConnectivityMonitor::rescan() {
    const ConnectivityQuery query = currentKinds();
    // A failed read leaves last_ untouched, so a passing error is not reported as going offline.
    if (!query.ok() || (last_ && *last_ == query.kinds)) return;
    // Stored before the signal, so a slot that calls rescan() again does not get the same change
    // twice.
    last_ = query.kinds;
    emit kindsChanged(query.kinds);
}

}  // namespace orvo
