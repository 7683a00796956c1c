/*
 * Swaps in a Qt message handler that appends each message to a list, and puts the earlier handler
 * back on destruction. Qt takes a plain function, so the handler finds its object through a static
 * pointer, which allows one capture at a time. A mutex guards the list.
 */
#pragma once

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace orvo::test {

// Collects Qt log lines (from any thread) while it lives.
class LogCapture {
public:
    LogCapture() {
        // Set before the handler goes in, so the first message already finds its capture.
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    bool contains(const QString &part) const {
        const QStringList all = lines();
        for (const QString &line : all)
            if (line.contains(part)) return true;
        return false;
    }

private:
    static LogCapture *&current() {
        static LogCapture *instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) {
        if (LogCapture *capture = current()) {
            QMutexLocker lock(&capture->mutex_);
            capture->lines_.append(message);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace orvo::test
