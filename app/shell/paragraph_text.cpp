#include "app/shell/paragraph_text.h"

#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// Widths kept laid out at once: a layout pass asks the preferred, the minimum and the
// given width, so three avoid laying the same width out twice in one pass.
constexpr std::size_t kWidthsKept = 3;

}  // namespace

QString textForDisplay(const QString &text, int limit) {
    limit = std::max(0, limit);
    if (text.size() <= limit) return text;
    // A boundary depends on what stands before it and on the next character only, so a
    // little past the limit is enough to find it; the rest of the text is never walked.
    const QString head = text.left(limit + 8);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    graphemes.setPosition(limit);
    qsizetype cut = graphemes.isAtBoundary() ? limit : graphemes.toPreviousBoundary();
    if (cut < 0) cut = 0;
    return head.left(cut) + QChar(0x2026);
}

struct ParagraphText::Laid {
    int width = -1;
    qreal height = 0;
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
};

ParagraphText::ParagraphText(const QString &text, QWidget *parent)
    : QWidget(parent), text_(text), shown_(textForDisplay(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ParagraphText::~ParagraphText() = default;

void ParagraphText::setText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    shown_ = textForDisplay(text_, displayLimit_);
    invalidate();
}

void ParagraphText::setDisplayLimit(int characters) {
    if (characters == displayLimit_) return;
    displayLimit_ = characters;
    shown_ = textForDisplay(text_, displayLimit_);
    invalidate();
}

void ParagraphText::setLineHeight(qreal factor) {
    lineHeight_ = factor;
    invalidate();
}

void ParagraphText::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void ParagraphText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    laid_.clear();
    update();
}

void ParagraphText::invalidate() {
    laid_.clear();
    naturalWidth_ = -1;
    updateGeometry();
    update();
}

// Lays the shown text out at the width, one paragraph per line break, each line a step
// of the line height apart, and keeps it for the next query or paint at that width.
const ParagraphText::Laid &ParagraphText::laidOutAt(int width) const {
    for (auto it = laid_.begin(); it != laid_.end(); ++it) {
        if ((*it)->width != width) continue;
        std::rotate(it, it + 1, laid_.end());
        return *laid_.back();
    }
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    const QFont f = font();
    const QFontMetricsF fm(f);
    const qreal step = fm.height() * lineHeight_;
    qreal y = 0;
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (const QString &paragraph : shown_.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(mirrored ? isolatedLtrRuns(paragraph) : paragraph, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The paragraph reads in its own direction; where its lines start is the page's.
        option.setTextDirection(paragraphDirection(paragraph, layoutDirection()));
        option.setAlignment(drawnAlignment());
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max<qreal>(width, 1));
            line.setPosition(QPointF(0, y + (step - fm.height()) / 2));
            y += step;
        }
        layout->endLayout();
        laidOut_ += paragraph.size();
        laid->paragraphs.push_back(std::move(layout));
    }
    laid->height = y;
    if (laid_.size() >= kWidthsKept) laid_.erase(laid_.begin());
    laid_.push_back(std::move(laid));
    return *laid_.back();
}

Qt::Alignment ParagraphText::drawnAlignment() const { return readingAlignment(alignment_, layoutDirection()); }

int ParagraphText::heightForWidth(int width) const { return int(std::ceil(laidOutAt(width).height)); }

QSize ParagraphText::sizeHint() const {
    if (naturalWidth_ < 0) naturalWidth_ = QFontMetricsF(font()).horizontalAdvance(shown_);
    const int w = int(std::ceil(std::min<qreal>(naturalWidth_, 400)));
    return {w, heightForWidth(w)};
}

QSize ParagraphText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 200)}; }

void ParagraphText::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    const QRectF exposed = event->rect();
    for (const auto &layout : laidOutAt(width()).paragraphs) {
        // Only the paragraphs in the exposed part are drawn.
        const QRectF box = layout->boundingRect();
        if (layout->lineCount() > 0 && (box.bottom() < exposed.top() || box.top() > exposed.bottom())) continue;
        layout->draw(&p, QPointF(0, 0));
    }
}

void ParagraphText::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) invalidate();
}

}  // namespace orvo
