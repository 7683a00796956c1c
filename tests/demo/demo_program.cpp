/*
 * Runs the demo service as a child process and writes the client settings that lead to it. start()
 * launches it on the test's own state folder, waits for its ready file and takes the port and CA
 * path from there. clientSettings() builds on these two values, so it belongs after a start() that
 * returned true.
 */
#include "tests/demo/demo_program.h"

#include "tests/demo/demo_paths.h"
#include "tests/support/run_task.h"

#include <QtCore/QFile>

namespace orvo::test {

using namespace std::chrono_literals;

bool DemoProgram::start(QString *why) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(demoServiceProgram(), {QStringLiteral("--data"), demoDataFolder(), QStringLiteral("--state"), dir.path()});
    const QString ready = dir.path() + QStringLiteral("/ready");
    // A size above zero is awaited, not mere existence, as a file can exist before its text does.
    // An early exit of the process ends the wait at once.
    if (!waitUntil([&] { return QFile(ready).size() > 0 || process.state() == QProcess::NotRunning; }, 10s) ||
        process.state() == QProcess::NotRunning) {
        *why = QStringLiteral("the demo program was not ready: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    QFile file(ready);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the demo program's ready file cannot be read");
        return false;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("port=")) port = quint16(line.mid(5).toUInt());
        if (line.startsWith("ca=")) caPath = QString::fromUtf8(line.mid(3));
    }
    if (port == 0 || caPath.isEmpty()) {
        *why = QStringLiteral("the demo program's ready file names no port or authority");
        return false;
    }
    return true;
}

QByteArray DemoProgram::clientSettings(const QByteArray &keychainService, const QByteArray &extra) const {
    return "[api]\nleading_label=api\ntop_level_domain=example.invalid\nfallback_seeds=ZGVtbw==\n"
           "initial_endpoint=https://api.demo.example.invalid/v1\n"
           "[network]\nproxy=127.0.0.1:" + QByteArray::number(port) + "\nextra_ca_file=" + caPath.toUtf8() +
           "\n[storage]\nkeychain_service=" + keychainService + "\n[vpn]\nping_domain=ping.demo.example.invalid\n" + extra;
}

DemoProgram::~DemoProgram() {
    // This runs before the members are destroyed, so the process gets up to 5 s to end while its
    // state folder still exists.
    process.terminate();
    process.waitForFinished(5000);
}

}  // namespace orvo::test
