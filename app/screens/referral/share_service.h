#pragma once

// Handing a text, and optionally a picture, to the user to pass on. The platform's share
// sheet is, on this desktop, a panel of our own: "Copy" puts the text (and the picture)
// on the clipboard, "Save image" writes the picture where the user picks.

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace orvo {

class ShareService {
public:
    enum class Outcome { shared, dismissed, unknown };

    virtual ~ShareService() = default;
    // Offers the text and the PNG (empty: none) from the context's page; origin is where
    // the gesture came from, in global coordinates. Throws when it cannot offer them.
    virtual QCoro::Task<Outcome> share(QWidget *context, QString text, QByteArray png, QRect origin) = 0;

    // The installed service, or the share panel.
    static ShareService &current();
    // Installs the process-wide service (not owned); null puts the panel back.
    static void install(ShareService *service);
};

}  // namespace orvo
