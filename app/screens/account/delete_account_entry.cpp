/*
 * Paints a card in the error colour itself and leaves the trash icon and the words to two child
 * widgets in a centred row. The constructor gives the children neither words nor theme colours, so
 * retranslate and applyTheme both have to run before the entry reads properly. The strength of the
 * tint is worked out from the button's own state at each paint, so no state is stored for it.
 */
#include "app/screens/account/delete_account_entry.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace orvo {

DeleteAccountEntry::DeleteAccountEntry(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("account-delete"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint on enter and leave, which the hover tint in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new KitHooks(this, [this] { update(); });

    const ScreenMetrics &m = ScreenScale::current();
    auto *row = new QHBoxLayout(this);
    const int inset = qRound(m.scale(16));
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(qRound(m.scale(8)));
    row->addStretch(1);
    icon_ = new GlyphIcon(Glyph::deleteOutline, m.icon(20), Qt::black, this);
    // The children let the mouse through, so a press on the icon or the words lands on the button.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = textLabel(QStringLiteral("account-delete-text"));
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setFont(ScreenScale::pixelFont(m.font(15), 600));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void DeleteAccountEntry::retranslate(const AppLocalizations &strings) {
    text_->setText(strings.deleteAccountLabel());
    setAccessibleName(strings.deleteAccountLabel());
}

void DeleteAccountEntry::applyTheme() {
    const QColor error = kitTheme(this).scheme.error;
    icon_->setColour(error);
    setTextColour(text_, error);
    update();
}

void DeleteAccountEntry::paintEvent(QPaintEvent *) {
    const QColor error = kitTheme(this).scheme.error;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(error, 0.3), 1));
    // Pressed wins over hover and focus: 0.18 while down, 0.14 when hovered or focused, 0.1 at
    // rest.
    p.setBrush(withOpacity(error, isDown() ? 0.18 : (underMouse() || hasFocus()) ? 0.14 : 0.1));
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace orvo
