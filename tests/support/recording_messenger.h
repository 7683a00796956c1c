/*
 * Lets a test read what the application wanted to tell the user: show() displays nothing and
 * appends its arguments to a public list, in call order.
 */
#pragma once

#include "app/service/core/messenger.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace orvo::test {

// Installs itself as the process-wide messenger while it lives and keeps every message.
class RecordingMessenger : public DornMessenger {
public:
    struct Message {
        // Becomes null once the object is destroyed, so a message never holds a dangling context;
        // hadContext still tells whether one was given.
        QPointer<QObject> context;
        bool hadContext = false;
        QString text;
        DornMessengerType type = DornMessengerType::info;
        std::chrono::milliseconds duration{0};
        std::optional<MessengerAction> action;
    };

    RecordingMessenger() { DornMessenger::install(this); }
    // Installs null, not whatever messenger was there before.
    ~RecordingMessenger() override { DornMessenger::install(nullptr); }
    RecordingMessenger(const RecordingMessenger &) = delete;
    RecordingMessenger &operator=(const RecordingMessenger &) = delete;

    void show(QObject *context, const QString &message, DornMessengerType type, std::chrono::milliseconds duration,
              std::optional<MessengerAction> action) override {
        messages.append({context, context != nullptr, message, type, duration, std::move(action)});
    }

    QList<Message> messages;
};

}  // namespace orvo::test
