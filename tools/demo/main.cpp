// The demo service: the service's routes over the fixtures in tools/demo/data, on
// 127.0.0.1, reached by the client through its proxy setting. tools/run.sh starts it;
// it writes "ready" (port and certificate authority) into its state folder once it
// listens, and removes it when it ends. The demo account's password is made once per
// state folder and kept there in "password" (owner-only), so it stays the same from
// run to run.

#include "tools/demo/certificate_authority.h"
#include "tools/demo/demo_accounts.h"
#include "tools/demo/demo_service.h"
#include "tools/demo/https_double.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Element 0 is the end the notifier in main watches; element 1 is the end onSignal writes to.
int signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions. write is one and Qt's quit is not,
// so the byte carries the request over to the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// The password of the state folder, made on its first start.
QString demoPassword(const QString &stateFolder, QString *why) {
    const QString path = stateFolder + QStringLiteral("/password");
    QFile file(path);
    // The stored password ends in the newline added below, which trimmed removes. A file that is
    // empty or holds only whitespace falls through and gets a new password.
    if (file.open(QIODevice::ReadOnly)) {
        const QString kept = QString::fromUtf8(file.readAll()).trimmed();
        if (!kept.isEmpty()) return kept;
    }
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    QString password;
    // sizeof counts the closing NUL, so it is 32 for these 31 characters; with one taken off,
    // bounded gives 0 to 30 and the NUL is never picked.
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    if (!orvo::demo::writeOwnerOnly(path, password.toUtf8() + '\n')) {
        *why = QStringLiteral("cannot write ") + path;
        return {};
    }
    return password;
}

int fail(const QString &why) {
    std::fprintf(stderr, "orvo_demo_service: %s\n", qUtf8Printable(why));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The OrvoVPN client's demo service, on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The fixtures' folder."), QStringLiteral("folder"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Its own folder (made owner-only): accounts, certificates, ready file."),
                                   QStringLiteral("folder"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The port (default: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOptions({data, state, port});
    parser.process(app);
    if (!parser.isSet(data) || !parser.isSet(state)) return fail(QStringLiteral("--data and --state are needed"));

    const QString stateFolder = QDir(parser.value(state)).absolutePath();
    const QString authorityFolder = stateFolder + QStringLiteral("/authority");
    if (!QDir().mkpath(authorityFolder)) return fail(QStringLiteral("cannot make ") + authorityFolder);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Runs on each start, so folders that already exist with wider permissions are narrowed too,
    // before the password or the ready file is written.
    if (!QFile::setPermissions(stateFolder, ownerOnly) || !QFile::setPermissions(authorityFolder, ownerOnly))
        return fail(QStringLiteral("cannot make ") + stateFolder + QStringLiteral(" owner-only"));
    const QString readyPath = stateFolder + QStringLiteral("/ready");
    // A run that was killed outright leaves its file behind; with it gone, whoever waits for the
    // file cannot pick up that run's port.
    QFile::remove(readyPath);

    // The socket pair and its notifier come before the handlers, since onSignal needs a valid
    // descriptor. A signal that arrives before app.exec() leaves its byte buffered in the socket,
    // and the loop quits once it runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return fail(QStringLiteral("no signal pipe"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, onSignal);

    orvo::demo::CertificateAuthority authority(authorityFolder);
    if (!authority.isValid()) return fail(authority.error());
    orvo::demo::HttpsDouble server(authority, quint16(parser.value(port).toUInt()));
    QString why;
    const QString password = demoPassword(stateFolder, &why);
    if (password.isEmpty()) return fail(why);
    orvo::demo::DemoService demo(server, {parser.value(data), stateFolder, password});
    if (!demo.error().isEmpty()) return fail(demo.error());

    // commit renames the finished file into place, so a reader finds either no file or both lines.
    // The port is asked from server because the option's default of 0 lets the system choose one.
    QSaveFile ready(readyPath);
    if (!ready.open(QIODevice::WriteOnly)) return fail(ready.errorString());
    ready.write("port=" + QByteArray::number(server.port()) + "\nca=" + authority.caPath().toUtf8() + "\n");
    if (!ready.commit()) return fail(ready.errorString());

    std::printf("Demo service on 127.0.0.1:%u, serving only names under %s.\n", unsigned(server.port()),
                orvo::demo::kDemoDomain);
    // Output sent to a pipe or a file is fully buffered, so without this the line would not show
    // while exec runs.
    std::fflush(stdout);
    const int code = app.exec();
    QFile::remove(readyPath);
    return code;
}
