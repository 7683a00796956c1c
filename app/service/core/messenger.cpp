#include "app/service/core/messenger.h"

#include <QtCore/QDebug>

namespace orvo {
namespace {

// Nothing can be shown before the shell exists: the text is kept in the log instead.
class LogMessenger final : public DornMessenger {
public:
    void error(QObject *, const QString &message) override {
        qInfo().noquote() << QStringLiteral("[DornMessenger] No context available to show message: ") + message;
    }
};

LogMessenger &fallback() {
    static LogMessenger messenger;
    return messenger;
}

DornMessenger *installed = nullptr;

}  // namespace

DornMessenger &DornMessenger::current() { return installed ? *installed : fallback(); }

void DornMessenger::install(DornMessenger *messenger) { installed = messenger; }

}  // namespace orvo
