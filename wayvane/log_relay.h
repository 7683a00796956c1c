#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvo::wayvane {

// The extension's most recent service-log lines, numbered without gaps from the
// start of the process, for the runner to pull with "log:<cursor>" when the two
// sides do not share a log file. Safe to use from any thread.
class LogRelay {
public:
    static constexpr qsizetype kCapacity = 3000;
    // The most a "log:" reply may take, so it always fits one frame to the runner
    // (1 MiB with its header); lines that do not fit come with the next request.
    static constexpr qsizetype kReplyByteBudget = 960 * 1024;

    struct Slice {
        qint64 next = 0;    // the number the next line will get
        QStringList lines;  // held lines from the cursor on, oldest first
    };

    // Answers a provider message; nothing means "no data". Called at most once.
    using Completion = std::function<void(std::optional<QByteArray>)>;

    // Switches the relay on for the rest of the process; lines appended while it
    // is off are not held.
    void enable();
    bool isEnabled() const;

    void relayAppend(const QString &line);
    Slice relaySince(qint64 cursor) const;

    // "log:<int64>" gets {"next":…,"lines":[…]}; any other message is answered
    // with its own bytes. An empty completion reads the ring and sends nothing.
    // A reply holds the lines from the cursor on while it stays within the byte
    // budget, and "next" follows the last line it holds, so the runner's next
    // request picks up the rest; a single line longer than the budget is cut.
    void handleAppMessage(const QByteArray &message, const Completion &completion,
                          qsizetype byteBudget = kReplyByteBudget) const;

    // The cursor of a "log:" message, or nothing when the message is not one.
    static std::optional<qint64> parseLogMessage(const QByteArray &message);

private:
    mutable std::mutex relayLock_;
    bool relayEnabled_ = false;
    std::deque<QString> relayLines_;
    qint64 relayBase_ = 0;
};

}  // namespace orvo::wayvane
