/*
 * Breaks plain text into a limited number of lines, cuts the last one to fit and paints them. The
 * height, the shown lines and painting go through layoutFor, which keeps its result for one width;
 * a change of text, line limit, font or direction has to go through invalidate to drop it. The
 * stored text stays as given: line breaks become separators for the layout alone, and
 * left-to-right runs are isolated at painting.
 */
#include "app/shell/elided_label.h"

#include "app/shell/paragraph_text.h"
#include "app/shell/text_label.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {

// Line breaks of the text become the separators the text layout breaks at.
QString withLineSeparators(QString text) {
    // The pair goes first: handled as two single characters, one such break would become two
    // separators and add an empty line.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QString trimmedEnd(QString line) {
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator)) line.chop(1);
    return line;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The full text, so assistive tools can read what the cut hides.
    setAccessibleName(text_);
}

void ElidedLabel::setText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    invalidate();
}

void ElidedLabel::setMaxLines(int maxLines) {
    // layoutFor reads starts[maxLines_ - 1], so the limit must not fall below 1.
    maxLines_ = std::max(1, maxLines);
    invalidate();
}

void ElidedLabel::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

Qt::Alignment ElidedLabel::lineAlignment() const {
    return readingAlignment(Qt::AlignLeading, layoutDirection());
}

void ElidedLabel::invalidate() {
    // The cache is keyed by the width alone, so a change that leaves the width as it was has to
    // reset it here.
    cachedWidth_ = -1;
    updateGeometry();
    update();
}

ElidedLabel::Layout ElidedLabel::layoutFor(qreal width) const {
    if (width == cachedWidth_) return cached_;
    Layout out;
    const QString text = withLineSeparators(textForDisplay(text_));
    if (!text.isEmpty()) {
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(paragraphDirection(text, layoutDirection()));
        layout.setTextOption(option);
        QList<int> starts;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            starts << line.textStart();
            // One line past the limit is enough to know the text is cut.
            if (starts.size() > maxLines_) break;
        }
        layout.endLayout();
        // With a limit of 2 and text that needs five lines, the loop stops at three starts; two
        // lines are shown, and the third start marks where the second one ends.
        const int shown = std::min<int>(starts.size(), maxLines_);
        for (int i = 0; i < shown; ++i) {
            const int end = i + 1 < starts.size() ? starts[i + 1] : text.size();
            out.lines << trimmedEnd(text.mid(starts[i], end - starts[i]));
        }
        if (starts.size() > maxLines_) {
            // Everything from the last shown line on, on one line, cut where it no longer fits.
            QString rest = text.mid(starts[maxLines_ - 1]);
            // The rest goes on one line, so its breaks become spaces: with a limit of 1, "a" and
            // "b" on two lines turn into "a b".
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            rest = trimmedEnd(rest);
            const QString elided = QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, std::max<qreal>(width, 1));
            // Compared with the whole rest, not with the line count: if "a b" fits the width,
            // nothing was cut and the flag stays false.
            out.elided = elided != rest;
            out.lines.last() = elided;
        }
    }
    cachedWidth_ = width;
    cached_ = out;
    return out;
}

QStringList ElidedLabel::displayedLines() const { return layoutFor(width()).lines; }

bool ElidedLabel::isElided() const { return layoutFor(width()).elided; }

int ElidedLabel::heightForWidth(int width) const {
    // Empty text has no lines but still keeps the height of one.
    const int lines = std::max<int>(1, layoutFor(width).lines.size());
    return static_cast<int>(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal natural = 0;
    for (const QString &paragraph : withLineSeparators(textForDisplay(text_)).split(QChar::LineSeparator))
        natural = std::max(natural, metrics.horizontalAdvance(paragraph));
    // Rounded up, so a lost fraction of a pixel does not force the longest paragraph to wrap.
    const int width = static_cast<int>(std::ceil(natural));
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // A layout may squeeze the view down to a lone "…" on one line.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QString(QChar(0x2026))))),
            static_cast<int>(std::ceil(metrics.lineSpacing()))};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    const Layout layout = layoutFor(width());
    if (layout.lines.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    // Every line reads in the direction of the whole text, also one that holds Latin only.
    painter.setLayoutDirection(paragraphDirection(text_, layoutDirection()));
    const int align = lineAlignment() | Qt::AlignVCenter;
    const qreal lineHeight = QFontMetricsF(font()).lineSpacing();
    // The isolation goes into the drawn copy; the cached lines stay as layoutFor made them.
    const bool isolate = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < layout.lines.size(); ++i) {
        const QString &line = layout.lines[i];
        painter.drawText(QRectF(0, i * lineHeight, width(), lineHeight), align | Qt::TextSingleLine,
                         isolate ? isolatedLtrRuns(line) : line);
    }
}

void ElidedLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) invalidate();
    // The page's direction decides the text's: where the lines break may change with it.
    if (event->type() == QEvent::LayoutDirectionChange) invalidate();
    QWidget::changeEvent(event);
}

}  // namespace orvo
