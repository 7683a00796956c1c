#pragma once

#include "app/service/core/timings.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/vpn/fake_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvo::test {

inline void spinFor(std::chrono::milliseconds limit) {
    waitUntil([] { return false; }, limit);
}

// A tunnel state holder over the core channel, with a fake runner on the other side.
struct DornFixture : ::testing::Test {
    struct Shown {
        QObject *context;
        QString text;
    };

    ScopedTimings timings{Timings::current()};
    platform::Messenger messenger;
    std::unique_ptr<FakeRunner> runner;
    std::unique_ptr<CoreChannel> core;
    std::unique_ptr<DornProvider> dorn;
    QList<Shown> shown;
    int notifications = 0;
    int ruleSetRefreshes = 0;

    DornFixture() {
        auto &t = timings.timings();
        t.statusResubscribe = std::chrono::milliseconds(10);
        t.permissionWait = std::chrono::milliseconds(600);
        t.tunnelBusyMax = std::chrono::milliseconds(250);
        t.serviceLogPoll = std::chrono::hours(1);  // tests poll by hand unless they shorten it
        runner = std::make_unique<FakeRunner>(&messenger);
        core = std::make_unique<CoreChannel>(&messenger);
    }

    ~DornFixture() override {
        dorn.reset();
        core.reset();
        // Let every coroutine still on its way see its answer (or its dropped call) and end.
        runner.reset();
        spinFor(std::chrono::milliseconds(30));
    }

    // A new runner and channel, as after a restart of the process.
    void restart() {
        dorn.reset();
        core.reset();
        runner.reset();
        spinFor(std::chrono::milliseconds(10));
        runner = std::make_unique<FakeRunner>(&messenger);
        core = std::make_unique<CoreChannel>(&messenger);
    }

    // Creates the holder and waits until its first status query and its log-path query
    // have been answered.
    void make() {
        const int statusCalls = runner->count(QStringLiteral("getDornStatus"));
        const int pathCalls = runner->count(QStringLiteral("getLogFilePath"));
        dorn = std::make_unique<DornProvider>(core.get());
        dorn->setMessageSink([this](QObject *context, const QString &text) { shown.append({context, text}); });
        dorn->setRuleSetRefresh([this] { ++ruleSetRefreshes; });
        QObject::connect(dorn.get(), &DornProvider::changed, [this] { ++notifications; });
        ASSERT_TRUE(waitUntil([&] {
            return runner->count(QStringLiteral("getDornStatus")) > statusCalls &&
                   runner->count(QStringLiteral("getLogFilePath")) > pathCalls;
        }));
        spinFor(std::chrono::milliseconds(30));
        notifications = 0;
    }

    // The runner reports a state and the holder has heard it.
    void event(const QString &state) {
        const int before = notifications;
        runner->sendStatus(state);
        ASSERT_TRUE(waitUntil([&] { return notifications > before; })) << state.toStdString();
    }

    bool toggle(QObject *context, const QString &config) {
        return runTask(dorn->toggle(context, config));
    }
};

inline QString encoded(const QByteArray &plain) { return QString::fromLatin1(plain.toBase64()); }

}  // namespace orvo::test
