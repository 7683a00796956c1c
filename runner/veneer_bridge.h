#pragma once

#include <QtCore/QObject>

namespace orvo::platform {
class Messenger;
}

namespace orvo::runner {

// The VPN bridge between the application code's channels and the system's VPN
// services. It must be set up on the engine's messenger before the engine runs, so
// its channels exist before the application code makes its first call.
class VeneerBridge : public QObject {
    Q_OBJECT
public:
    explicit VeneerBridge(QObject *parent = nullptr);
    void setup(platform::Messenger *messenger);
    platform::Messenger *messenger() const { return messenger_; }

private:
    platform::Messenger *messenger_ = nullptr;
};

}  // namespace orvo::runner
