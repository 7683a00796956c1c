// Connects with an installed extension as the VPN services do, with the extension
// running as an approved user (so its capabilities are raised), and reports what
// came of the start and which proxy core files the extension has mapped.
//
//   install_connect_probe <extension> <uid> <gid> <supplementary gid>
//
// Prints "started: ok" or "started: <error>", then one "core: <path>" line per core
// file mapped while the tunnel ran. Run as root, inside a network namespace of the
// test's own: the extension makes its TUN device there.

#include "platform/netext/frame_link.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> mappedCores(qint64 pid) {
    std::set<std::string> cores;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return cores;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains("libvelkore")) cores.insert(line.mid(slash).toStdString());
    }
    return cores;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: install_connect_probe extension uid gid supplementary-gid\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const uid_t uid = uid_t(std::stoul(argv[2]));
    const gid_t gid = gid_t(std::stoul(argv[3]));
    const gid_t member = gid_t(std::stoul(argv[4]));

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
    QProcess extension;
    extension.setProgram(program);
    extension.setProcessChannelMode(QProcess::ForwardedChannels);
    const int childEnd = fds[1];
    extension.setChildProcessModifier([childEnd, uid, gid, member] {
        if (::dup2(childEnd, 3) != 3 || ::setgroups(1, &member) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(125);
    });
    extension.start();
    ::close(childEnd);
    if (!extension.waitForStarted()) {
        std::printf("started: the extension did not start: %s\n", qPrintable(extension.errorString()));
        return 1;
    }

    orvo::platform::netext::FrameLink link(fds[0], QStringLiteral("the extension"));
    QString outcome = QStringLiteral("no answer");
    std::set<std::string> cores;
    link.setMessageHandler([&](const nlohmann::ordered_json &header, const QByteArray &) {
        if (header.value("type", "") != "started") return;
        const auto error = header.find("error");
        outcome = error == header.end() || error->is_null() ? QStringLiteral("ok")
                                                            : QString::fromStdString(error->dump());
        cores = mappedCores(extension.processId());
        app.quit();
    });
    link.setClosedHandler([&] { app.quit(); });
    link.send(nlohmann::ordered_json{
        {"type", "configure"},
        {"protocol", {{"providerBundleIdentifier", "com.hestral.orvovpn.direct.wayvane"}, {"serverAddress", "OrvoVPN"}}}});
    const nlohmann::json config = {
        {"inbounds", {{{"type", "tun"}, {"address", {"172.19.0.1/30"}}, {"auto_route", true}, {"mtu", 1400}}}},
        {"outbounds", {{{"type", "direct"}}}},
    };
    link.send(nlohmann::ordered_json{{"type", "start"}, {"options", {{"config", config.dump()}}}});
    QTimer::singleShot(60000, &app, [&] { app.quit(); });
    app.exec();

    std::printf("started: %s\n", qPrintable(outcome));
    for (const std::string &core : cores) std::printf("core: %s\n", core.c_str());
    std::fflush(stdout);
    // The stop ends the extension's process with the session.
    QObject::connect(&extension, &QProcess::finished, &app, &QCoreApplication::quit);
    if (extension.state() != QProcess::NotRunning && link.send(nlohmann::ordered_json{{"type", "stop"}})) {
        QTimer::singleShot(10000, &app, [&] { app.quit(); });
        app.exec();
    }
    if (extension.state() != QProcess::NotRunning) {
        extension.kill();
        extension.waitForFinished();
    }
    return 0;
}
