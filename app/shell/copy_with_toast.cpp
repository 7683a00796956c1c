#include "app/shell/copy_with_toast.h"

#include "app/service/core/messenger.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

namespace orvo {

void copyWithToast(QWidget *context, const QString &text, const QString &message) {
    const QPointer<QWidget> alive(context);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // The clipboard's write is done when setText returns.
    clipboard->setText(text);
    if (alive) DornMessenger::current().success(alive, message);
}

}  // namespace orvo
