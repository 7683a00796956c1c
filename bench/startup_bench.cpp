// The client as a user starts it, on the demo service: the time from launching
// `orvovpn` (offscreen) to its "landing first frame" mark, ten launches (target: median
// 300 ms), and the resident memory 15 s after "dashboard first frame" (target: 60 MB, read as MiB).
// Both read the marks the client prints on its standard error; a mark that never comes
// (its screen not built yet) ends the benchmark with that error.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

void spin(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sleeps between events: with the client pinned to the same core, a busy wait here
// would take half of that core from the launch it measures.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The demo program and a profile the client runs in, for the whole process.
struct DemoWorld {
    QTemporaryDir dir;
    QProcess demo;
    QString conf;
    QString problem;

    DemoWorld() {
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(QStringLiteral(ORVO_DEMO_SERVICE),
                   {QStringLiteral("--data"), QStringLiteral(ORVO_DEMO_DATA), QStringLiteral("--state"),
                    dir.filePath(QStringLiteral("service"))});
        const QString ready = dir.filePath(QStringLiteral("service/ready"));
        if (!spinUntil([&] { return QFile(ready).size() > 0 || demo.state() == QProcess::NotRunning; }, 10s) ||
            demo.state() == QProcess::NotRunning) {
            problem = QStringLiteral("the demo service did not start");
            return;
        }
        QFile file(ready);
        file.open(QIODevice::ReadOnly);
        QByteArray port, ca;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("port=")) port = line.mid(5);
            if (line.startsWith("ca=")) ca = line.mid(3);
        }
        conf = dir.filePath(QStringLiteral("orvovpn.conf"));
        QFile out(conf);
        out.open(QIODevice::WriteOnly);
        out.write("[api]\nleading_label=api\ntop_level_domain=example.invalid\nfallback_seeds=ZGVtbw==\n"
                  "initial_endpoint=https://api.demo.example.invalid/v1\n[network]\nproxy=127.0.0.1:" + port +
                  "\nextra_ca_file=" + ca + "\n[storage]\nkeychain_service=OrvoVPN Bench\n"
                  "[vpn]\nping_domain=ping.demo.example.invalid\n");
    }
    ~DemoWorld() {
        demo.terminate();
        demo.waitForFinished(5000);
    }

    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVO_CONFIG"), conf);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), dir.filePath(QStringLiteral("profile/") + QString::fromLatin1(name)));
        env.insert(QStringLiteral("ORVO_APP_GROUP_ROOT"), dir.filePath(QStringLiteral("profile/app-groups")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }
};

DemoWorld &world() {
    static DemoWorld w;
    return w;
}

// One run of the client; its standard error is watched for the marks.
struct Client {
    QProcess process;
    QByteArray lines;

    explicit Client(const DemoWorld &w) {
        process.setProcessEnvironment(w.clientEnvironment());
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { lines += process.readAllStandardError(); });
        process.start(QStringLiteral(ORVO_CLIENT));
    }
    ~Client() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
    bool waitForMark(const QByteArray &label, std::chrono::milliseconds limit) {
        return spinUntil([&] { return lines.contains("  " + label); }, limit);
    }
    // The process's resident memory in kB, 0 when it cannot be read.
    qint64 residentKiB() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
};

// From the launch to a start-up mark; "storage ready" is the application code's
// first step, shown beside the landing's first frame.
void BM_LaunchTo(benchmark::State &state, const char *mark) {
    static QSet<QByteArray> missing;
    if (!world().problem.isEmpty()) {
        state.SkipWithError(qPrintable(world().problem));
        return;
    }
    if (missing.contains(mark)) {
        state.SkipWithError("the mark did not come in an earlier repetition");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Client client(world());
        if (!client.waitForMark(mark, 10s)) {
            missing.insert(mark);
            state.SkipWithError("the mark did not come within 10 s (is its screen registered?)");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK_CAPTURE(BM_LaunchTo, storage_ready, "storage ready")
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_LaunchTo, landing_first_frame, "landing first frame")
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

void BM_ResidentMemory15sAfterDashboard(benchmark::State &state) {
    if (!world().problem.isEmpty()) {
        state.SkipWithError(qPrintable(world().problem));
        return;
    }
    for (auto _ : state) {
        Client client(world());
        if (!client.waitForMark("dashboard first frame", 30s)) {
            state.SkipWithError("no \"dashboard first frame\" within 30 s (is the dashboard screen registered?)");
            return;
        }
        spin(15s);
        state.counters["VmRSS_MiB"] = double(client.residentKiB()) / 1024.0;
    }
}
BENCHMARK(BM_ResidentMemory15sAfterDashboard)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
