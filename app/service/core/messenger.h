#pragma once

#include <QtCore/QString>

class QObject;

namespace orvo {

// How results reach the user: a floating message in the view of a context. The service
// side only ever reports failures through it; the shell installs the visible form.
// Until one is installed (and in tests without a window) messages become diagnostic lines.
class DornMessenger {
public:
    virtual ~DornMessenger() = default;

    // context: a widget of the view the message belongs to, or null for the root view.
    virtual void error(QObject *context, const QString &message) = 0;

    // The installed messenger, or the diagnostic-line fallback.
    static DornMessenger &current();
    // Installs the process-wide messenger (not owned); null puts the fallback back.
    static void install(DornMessenger *messenger);
};

}  // namespace orvo
