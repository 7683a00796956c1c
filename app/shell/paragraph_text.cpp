#include "app/shell/paragraph_text.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>

#include <cmath>

namespace orvo {

namespace {

// Lays the text out at the width, one paragraph per line break, each line a step of the
// line height apart; draws it when given a painter. Answers the total height.
qreal layOut(const QString &text, const QFont &font, qreal width, qreal lineHeight, Qt::Alignment alignment,
             QPainter *painter) {
    const QFontMetricsF fm(font);
    const qreal step = fm.height() * lineHeight;
    qreal y = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // Leading and trailing follow the paragraph's own direction.
        option.setAlignment(QStyle::visualAlignment(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                                    alignment));
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            line.setPosition(QPointF(0, y + (step - fm.height()) / 2));
            y += step;
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF(0, 0));
    }
    return y;
}

}  // namespace

ParagraphText::ParagraphText(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ParagraphText::setText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ParagraphText::setLineHeight(qreal factor) {
    lineHeight_ = factor;
    updateGeometry();
    update();
}

void ParagraphText::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void ParagraphText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

int ParagraphText::heightForWidth(int width) const {
    return int(std::ceil(layOut(text_, font(), width, lineHeight_, alignment_, nullptr)));
}

QSize ParagraphText::sizeHint() const {
    const int w = int(std::ceil(std::min<qreal>(QFontMetricsF(font()).horizontalAdvance(text_), 400)));
    return {w, heightForWidth(w)};
}

QSize ParagraphText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 200)}; }

void ParagraphText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    layOut(text_, font(), width(), lineHeight_, alignment_, &p);
}

void ParagraphText::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace orvo
