#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace orvo {

// The kinds of network connection the device has; `none` alone means no network.
enum class ConnectionKind { wifi, ethernet, mobile, bluetooth, vpn, other, none };

// "wifi", "ethernet", "mobile", "bluetooth", "vpn", "other", "none".
QString textForm(ConnectionKind kind);

struct ConnectivityQuery {
    QList<ConnectionKind> kinds;  // in the order of the enum, each once; [none] when offline
    QString error;                // set when the kinds could not be read at all
    bool ok() const { return error.isEmpty(); }
};

// The device's connection kinds and a stream of their changes. kindsChanged carries the
// new list and comes only when it differs from the list before.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ConnectivityQuery currentKinds() = 0;

    // The process-wide monitor (the system's unless replaced).
    static ConnectivityMonitor &instance();
    // Replaces it; nullptr restores the system monitor. The caller keeps ownership.
    static void setInstance(ConnectivityMonitor *monitor);

signals:
    void kindsChanged(const QList<orvo::ConnectionKind> &kinds);
};

// Wakes its owner when the kernel announces a change of links or addresses. Messages
// are not parsed: any of them means "look again", and whatever is queued at one wake-up
// is one look.
class LinkChangeListener : public QObject {
    Q_OBJECT
public:
    // Takes the descriptor (a non-blocking socket) and closes it when destroyed.
    explicit LinkChangeListener(int fd, QObject *parent = nullptr);
    ~LinkChangeListener() override;

    // A route-netlink socket joined to the link and address groups, or -1.
    static int openRouteSocket(QString *error);

signals:
    void changed();

private:
    void drain();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Linux: each interface of /sys/class/net that is up and has a carrier is one
// connection; its kind comes from the device type the kernel reports (wireless,
// bluetooth and wwan devices, tunnels and point-to-point links, wired devices with
// hardware behind them). Loopback is not a connection.
class SysfsConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit SysfsConnectivityMonitor(QString root = QStringLiteral("/sys/class/net"), QObject *parent = nullptr);
    ~SysfsConnectivityMonitor() override;

    ConnectivityQuery currentKinds() override;

    // Follows the kernel's announcements from now on; false (and the monitor answers
    // queries without a change stream) when it cannot.
    bool listen();
    // Takes changes from this listener instead (tests hand in one of their own).
    void listenTo(std::unique_ptr<LinkChangeListener> listener);
    // Reads the kinds again and reports them when they differ from the last ones read.
    void rescan();

private:
    QString root_;
    std::unique_ptr<LinkChangeListener> listener_;
    std::optional<QList<ConnectionKind>> last_;
};

}  // namespace orvo
