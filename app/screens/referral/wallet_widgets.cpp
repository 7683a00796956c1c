/*
 * Builds scaled labels and label-and-amount rows, and paints the boxes and rules around them.
 * Lengths and font sizes given in design units go through ScreenScale before Qt sees them. The
 * painted widgets store their colours and ask for a repaint when one changes, so a setter takes
 * effect at the next paint event.
 */
#include "app/screens/referral/wallet_widgets.h"

#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

namespace orvo::wallet_ui {

int scaledPx(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

void setTextColour(QWidget *widget, const QColor &colour) {
    // Starts from the widget's current palette so that its other colour roles survive.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

TextLabel *plainLabel(qreal fontSize, int weight, bool wrap) {
    TextLabel *label = wrap ? wrappedLabel() : textLabel();
    label->setFont(ScreenScale::pixelFont(ScreenScale::font(fontSize), weight));
    return label;
}

AmountLine addAmountLine(QBoxLayout *column, const char *key, int labelWeight, int amountWeight, qreal fontSize,
                         QWidget *badge) {
    // The row has no parent until addLayout hands it to the column, which then owns it.
    auto *row = new QHBoxLayout;
    row->setSpacing(scaledPx(8));
    AmountLine line{plainLabel(fontSize, labelWeight), plainLabel(fontSize, amountWeight)};
    row->addWidget(line.label);
    if (badge) row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addStretch(1);
    line.amount->setObjectName(QString::fromLatin1(key));
    row->addWidget(line.amount);
    column->addLayout(row);
    return line;
}

void TintedBox::setColours(const QColor &fill, const QColor &outline) {
    fill_ = fill;
    outline_ = outline;
    update();
}

void TintedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // radius_ stays in design units and is scaled at each paint.
    const qreal r = ScreenScale::scale(radius_);
    // The half-pixel inset centres the one-pixel outline on the edge pixels; without it, half the
    // line would fall outside the widget and be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A default-constructed QColor is invalid, which is how setColours leaves the outline out.
    p.setPen(outline_.isValid() ? QPen(outline_, 1) : Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(box, r, r);
}

void Rule::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void Rule::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), colour_); }

void HoverButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    // A plain widget is not repainted just because the pointer enters, so a paint routine that
    // depends on the pointer needs this request.
    update();
}

void HoverButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

}  // namespace orvo::wallet_ui
