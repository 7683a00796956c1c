// The client as a user starts it, on the demo service: the time from launching
// `orvovpn` (offscreen) to its "landing first frame" mark, and the resident memory 15 s
// after "dashboard first frame". Both are set against a minimal Qt Widgets program (a
// main window with one label, bench/startup_reference.cpp) launched the same way, in
// turn with the client: target a first frame within 1.5 times the reference's, and
// resident memory within 20 MiB above it.
// Both read the marks the programs print on their standard error; a mark that never
// comes (its screen not built yet) ends the benchmark with that error.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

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

// The client launched: the one built with the benchmark, or the one ORVO_BENCH_CLIENT
// names (another build of it, to set two side by side in one session).
QString clientProgram() {
    const QString other = qEnvironmentVariable("ORVO_BENCH_CLIENT");
    return other.isEmpty() ? QStringLiteral(ORVO_CLIENT) : other;
}

// One run of the client; its standard error is watched for the marks.
struct Client {
    QProcess process;
    QByteArray lines;

    explicit Client(const DemoWorld &w, const QString &program = clientProgram()) {
        process.setProcessEnvironment(w.clientEnvironment());
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { lines += process.readAllStandardError(); });
        process.start(program);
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

const QString kReference = QStringLiteral(ORVO_REFERENCE);
constexpr int kLaunchPairs = 10;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The client to its landing's first frame and the reference program to its first frame,
// launched in turn so both meet the same load on the machine; the medians and their ratio.
void BM_LandingFirstFrameAgainstReference(benchmark::State &state) {
    if (!world().problem.isEmpty()) {
        state.SkipWithError(qPrintable(world().problem));
        return;
    }
    const auto launchTo = [](const QString &program, const QByteArray &mark) {
        QElapsedTimer clock;
        clock.start();
        Client client(world(), program);
        return client.waitForMark(mark, 10s) ? double(clock.nsecsElapsed()) / 1e6 : -1.0;
    };
    for (auto _ : state) {
        std::vector<double> client, reference;
        for (int i = 0; i < kLaunchPairs; ++i) {
            client.push_back(launchTo(clientProgram(), "landing first frame"));
            reference.push_back(launchTo(kReference, "first frame"));
            if (client.back() < 0 || reference.back() < 0)
                return state.SkipWithError("a first frame did not come within 10 s");
        }
        const double c = median(client), r = median(reference);
        state.SetIterationTime(c / 1e3);
        state.counters["client_ms"] = c;
        state.counters["reference_ms"] = r;
        state.counters["ratio"] = c / r;
        std::printf("landing first frame: %.1f ms, reference first frame: %.1f ms, ratio %.2f (target 1.5)\n", c, r,
                    c / r);
    }
}
BENCHMARK(BM_LandingFirstFrameAgainstReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResidentMemory15sAfterDashboard(benchmark::State &state) {
    if (!world().problem.isEmpty()) {
        state.SkipWithError(qPrintable(world().problem));
        return;
    }
    for (auto _ : state) {
        double clientMiB = 0;
        {
            Client client(world());
            if (!client.waitForMark("dashboard first frame", 30s)) {
                state.SkipWithError("no \"dashboard first frame\" within 30 s (is the dashboard screen registered?)");
                return;
            }
            spin(15s);
            clientMiB = double(client.residentKiB()) / 1024.0;
        }
        Client reference(world(), kReference);
        if (!reference.waitForMark("first frame", 10s)) {
            state.SkipWithError("the reference program drew no first frame within 10 s");
            return;
        }
        spin(15s);
        const double referenceMiB = double(reference.residentKiB()) / 1024.0;
        state.counters["VmRSS_MiB"] = clientMiB;
        state.counters["reference_VmRSS_MiB"] = referenceMiB;
        state.counters["above_reference_MiB"] = clientMiB - referenceMiB;
        std::printf("VmRSS 15 s after the first frame: client %.1f MiB, reference %.1f MiB, %.1f MiB above it "
                    "(target 20)\n",
                    clientMiB, referenceMiB, clientMiB - referenceMiB);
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
