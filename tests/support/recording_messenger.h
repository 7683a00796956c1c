#pragma once

#include "app/service/core/messenger.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace orvo::test {

// Installs itself as the process-wide messenger while it lives and keeps every message.
class RecordingMessenger : public DornMessenger {
public:
    struct Message {
        QPointer<QObject> context;
        bool hadContext = false;
        QString text;
    };

    RecordingMessenger() { DornMessenger::install(this); }
    ~RecordingMessenger() override { DornMessenger::install(nullptr); }
    RecordingMessenger(const RecordingMessenger &) = delete;
    RecordingMessenger &operator=(const RecordingMessenger &) = delete;

    void error(QObject *context, const QString &message) override {
        messages.append({context, context != nullptr, message});
    }

    QList<Message> messages;
};

}  // namespace orvo::test
