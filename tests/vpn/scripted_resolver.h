#pragma once

#include "app/service/transport/resolver.h"
#include "app/service/core/shared_result.h"

#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>

#include <chrono>
#include <map>
#include <vector>

namespace orvo::test {

// Answers names itself, each after a delay of its own, so tests can stall or fail name
// resolution; an unknown name fails. Keeps the names asked and counts the look-ups still
// waiting.
class ScriptedResolver : public Resolver {
public:
    struct Answer {
        QList<QHostAddress> addresses;
        std::chrono::milliseconds delay{0};
    };
    std::map<QString, Answer> answers;
    std::vector<QString> asked;
    int pending = 0;

    // The name is on loopback, after the delay.
    void answer(const QString &host, std::chrono::milliseconds delay) {
        answers[host] = Answer{{QHostAddress(QHostAddress::LocalHost)}, delay};
    }

    QCoro::Task<ResolveResult> lookup(QString host) override {
        asked.push_back(host);
        const auto it = answers.find(host);
        const Answer answer = it == answers.end() ? Answer{} : it->second;
        SharedResult<bool> later;
        QTimer::singleShot(answer.delay, [later]() mutable { later.set(true); });
        ++pending;
        co_await later.wait();
        --pending;
        if (answer.addresses.isEmpty()) co_return ResolveResult{{}, QStringLiteral("Host not found")};
        co_return ResolveResult{answer.addresses, {}};
    }
};

}  // namespace orvo::test
