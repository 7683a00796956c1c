/*
 * Copies text to the clipboard with a confirming message, and draws a round icon button for it.
 * The two are independent: the button copies nothing by itself, so its owner has to connect the
 * click.
 */
#include "app/shell/copy_with_toast.h"

#include "app/service/core/messenger.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace orvo {

void copyWithToast(QWidget *context, const QString &text, const QString &message) {
    // Setting the clipboard emits signals, and a handler might delete the context; the guarded
    // pointer then turns null and the message is skipped.
    const QPointer<QWidget> alive(context);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // The clipboard's write is done when setText returns.
    clipboard->setText(text);
    if (alive) DornMessenger::current().success(alive, message);
}

CopyIconButton::CopyIconButton(int side, QWidget *parent) : QAbstractButton(parent) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The colour and icon size are read at every paint, so a repaint is enough to pick up a
    // change.
    new KitHooks(this, [this] { update(); });
}

void CopyIconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = kitTheme(this).scheme.primary;
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, 0.1));
        // Drawn before the glyph so that the tint lies behind it.
        p.drawEllipse(QRectF(rect()));
    }
    QFont font{QString(Glyph::contentCopy.family)};
    font.setPixelSize(qRound(ScreenScale::icon(16)));
    p.setFont(font);
    p.setPen(primary);
    p.drawText(QRectF(rect()), Qt::AlignCenter, Glyph::contentCopy.text());
}

}  // namespace orvo
