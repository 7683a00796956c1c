/*
 * Aligns, orders and paints text by the page's reading direction while the stored text stays free
 * of added marks. readingAlignment picks the edge, paragraphDirection the order within a line, and
 * isolatedLtrRuns the pieces to protect from reordering. TextLabel and drawReadingText combine the
 * three when they paint; selectable text, which QLabel draws itself, gets its direction set on
 * Qt's document instead. Text fields get a small event filter that resolves their alignment again
 * when the layout direction changes.
 */
#include "app/shell/text_label.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr int kAlignmentMask = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask;

bool isDirectionMark(char32_t c) { return (c >= 0x2066 && c <= 0x2069) || (c >= 0x202A && c <= 0x202E); }

bool isRightToLeftLetter(char32_t c) {
    const QChar::Direction d = QChar::direction(c);
    // Arabic-Indic digits go with the right-to-left text around them.
    return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
}

// A Latin (or other left-to-right) letter or a European digit: what a run is made of.
bool anchorsRun(char32_t c) {
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirL || d == QChar::DirEN;
}

bool breaksRun(char32_t c) { return c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

// Signs that belong to the run they touch: "#1042", "+12.00", "(v2)", "A$", "50%", "/ref/".
bool attachesBefore(char32_t c) {
    return c == '#' || c == '+' || c == '-' || c == '(' || c == '[' || c == '@' || c == '<' ||
           QChar::category(c) == QChar::Symbol_Currency;
}
bool attachesAfter(char32_t c) {
    return c == '%' || c == ')' || c == ']' || c == '/' || c == '>' || c == '+' ||
           QChar::category(c) == QChar::Symbol_Currency;
}

// The text's code points, and where each starts in the text (one more: the text's end).
struct CodePoints {
    QList<char32_t> points;
    QList<qsizetype> starts;
};

// A surrogate pair becomes one point, and an unpaired surrogate is kept as its own value. For "a",
// an emoji stored as a pair and "b", the starts are 0, 1, 3 and the end 4.
CodePoints codePoints(const QString &text) {
    CodePoints out;
    out.points.reserve(text.size());
    out.starts.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.starts << i;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.points << QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else {
            out.points << text[i].unicode();
        }
    }
    out.starts << text.size();
    return out;
}

}  // namespace

Qt::Alignment readingAlignment(Qt::Alignment alignment, Qt::LayoutDirection direction) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & (Qt::AlignHCenter | Qt::AlignJustify)) return alignment;
    if (alignment & Qt::AlignAbsolute) return alignment;
    const bool right = (horizontal & Qt::AlignRight) ? direction != Qt::RightToLeft : direction == Qt::RightToLeft;
    // AlignAbsolute keeps Qt from mirroring the edge again, and makes a second pass through this
    // function return the value unchanged, as happens when paintEvent resolves an alignment that
    // was already applied.
    return (alignment & ~Qt::AlignHorizontal_Mask) | (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// Cuts the text at right-to-left letters and line breaks, then trims each stretch to its outermost
// anchors and the signs touching them. Between two Arabic words, " (v2). " is anchored by v and 2,
// grows to "(v2)", and leaves the blanks and the full stop outside the isolate.
QString isolatedLtrRuns(const QString &text) {
    const CodePoints split = codePoints(text);
    const QList<char32_t> &cs = split.points;
    bool rightToLeft = false;
    for (char32_t c : cs) {
        // Since wrapped output carries such marks, a second call returns it unchanged instead of
        // nesting isolates.
        if (isDirectionMark(c)) return text;
        rightToLeft = rightToLeft || isRightToLeftLetter(c);
    }
    if (!rightToLeft) return text;

    QString out;
    out.reserve(text.size() + 8);
    // Indices are code points; starts maps them to UTF-16 offsets, and its extra entry makes the
    // text's end a valid bound.
    const auto append = [&](qsizetype from, qsizetype to) {
        out += QStringView(text).mid(split.starts[from], split.starts[to] - split.starts[from]);
    };
    const qsizetype n = cs.size();
    qsizetype i = 0;
    while (i < n) {
        // A stretch without right-to-left letters and line breaks.
        qsizetype end = i;
        while (end < n && !isRightToLeftLetter(cs[end]) && !breaksRun(cs[end])) ++end;
        qsizetype first = i;
        while (first < end && !anchorsRun(cs[first])) ++first;
        if (first == end) {
            // Without an anchor the stretch is copied as it is. When it is empty, cs[i] is itself
            // a right-to-left letter or a break, and stepping past it keeps the loop moving.
            append(i, std::max(end, i + 1));
            i = std::max(end, i + 1);
            continue;
        }
        qsizetype last = end - 1;
        while (!anchorsRun(cs[last])) --last;
        while (first > i && attachesBefore(cs[first - 1])) --first;
        while (last + 1 < end && attachesAfter(cs[last + 1])) ++last;
        append(i, first);
        out += QChar(kLeftToRightIsolate);
        append(first, last + 1);
        out += QChar(kPopDirectionalIsolate);
        append(last + 1, end);
        i = end;
    }
    return out;
}

QString withoutDirectionMarks(QString text) {
    text.removeIf([](QChar c) { return isDirectionMark(c.unicode()); });
    return text;
}

Qt::LayoutDirection paragraphDirection(const QString &text, Qt::LayoutDirection page) {
    if (page == Qt::RightToLeft) {
        const CodePoints split = codePoints(text);
        if (std::any_of(split.points.cbegin(), split.points.cend(), isRightToLeftLetter)) return Qt::RightToLeft;
    }
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void drawReadingText(QPainter &painter, const QRectF &box, int flags, const QString &text) {
    // Painting on a pixmap or an image gives null here, so the painter's direction serves as the
    // page's and no side is recorded.
    auto *widget = dynamic_cast<QWidget *>(painter.device());
    const Qt::LayoutDirection before = painter.layoutDirection();
    const Qt::LayoutDirection page = widget ? widget->layoutDirection() : before;
    const Qt::Alignment resolved = readingAlignment(Qt::Alignment(flags & kAlignmentMask), page);
    // A trailing text stands at the far end on purpose (a value after its caption).
    const bool trailing = (flags & Qt::AlignRight) && !(flags & Qt::AlignAbsolute);
    if (widget && !trailing && !(resolved & Qt::AlignHCenter)) {
        const int side = int(resolved & (Qt::AlignLeft | Qt::AlignRight));
        // setProperty sends a change event, so an unchanged side is not written again at each
        // paint.
        if (widget->property(kPaintedTextAlignment).toInt() != side) widget->setProperty(kPaintedTextAlignment, side);
    }
    // The alignment is already absolute, so this direction orders the words without moving the
    // text to another edge.
    painter.setLayoutDirection(paragraphDirection(text, page));
    painter.drawText(box, (flags & ~kAlignmentMask) | int(resolved),
                     page == Qt::RightToLeft ? isolatedLtrRuns(text) : text);
    painter.setLayoutDirection(before);
}

// --- TextLabel ---------------------------------------------------------------------------

void TextLabel::followParagraphDirection() {
    // Qt lays a selectable text out in a document of its own, which reads a text by its
    // first letter unless the document is told otherwise.
    auto *document = findChild<QTextDocument *>();
    if (!document) return;
    QTextOption option = document->defaultTextOption();
    const Qt::LayoutDirection direction = paragraphDirection(text(), layoutDirection());
    // This runs on each paint of selectable plain text, and setting even an equal option would lay
    // the document out again.
    if (option.textDirection() == direction) return;
    option.setTextDirection(direction);
    document->setDefaultTextOption(option);
}

TextLabel::TextLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    applied_ = alignment();
    applyAlignment();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    logical_ = alignment;
    // Brings applied_ level with the label first; otherwise applyAlignment could take an earlier
    // call to QLabel's setter for the meant alignment and overwrite the logical_ just set.
    applied_ = this->alignment();
    applyAlignment();
}

// QLabel's setter is not virtual, so a call through a QLabel pointer goes past the override and
// shows only as a difference from applied_.
void TextLabel::applyAlignment() {
    // An alignment set through QLabel's own setter since is the one meant.
    if (alignment() != applied_) logical_ = alignment();
    applied_ = readingAlignment(logical_, layoutDirection());
    // The qualified call is needed: TextLabel's own setter would call back into this method
    // without end.
    QLabel::setAlignment(applied_);
}

QString TextLabel::displayText() const {
    return layoutDirection() == Qt::RightToLeft ? isolatedLtrRuns(text()) : text();
}

void TextLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) applyAlignment();
}

void TextLabel::paintEvent(QPaintEvent *event) {
    // Pictures, rich text and selectable text are drawn by Qt.
    const bool selectable = textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (text().isEmpty() || textFormat() == Qt::RichText || selectable || !pixmap().isNull()) {
        if (selectable && textFormat() != Qt::RichText) followParagraphDirection();
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment align = readingAlignment(alignment(), layoutDirection());
    QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int inset = indent();
    // QLabel's rule for an unset indent: with a frame, half an x less the margin, so an x 8 wide
    // and a margin of 1 give 3.
    if (inset < 0 && frameWidth() > 0) inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (inset > 0) {
        // One edge takes the inset, and a horizontal one comes first; top or bottom gets it just
        // for centred or justified text.
        if (align & Qt::AlignLeft) box.setLeft(box.left() + inset);
        else if (align & Qt::AlignRight) box.setRight(box.right() - inset);
        else if (align & Qt::AlignTop) box.setTop(box.top() + inset);
        else if (align & Qt::AlignBottom) box.setBottom(box.bottom() - inset);
    }
    // The line's own order is the text's: a Latin text keeps its punctuation at its end.
    painter.setLayoutDirection(paragraphDirection(text(), layoutDirection()));
    const int flags = int(align) | (wordWrap() ? Qt::TextWordWrap : 0);
    style()->drawItemText(&painter, box, flags, palette(), isEnabled(), displayText(), foregroundRole());
}

TextLabel *textLabel(const QString &key, QWidget *parent) {
    auto *label = new TextLabel({}, parent);
    if (!key.isEmpty()) label->setObjectName(key);
    return label;
}

TextLabel *wrappedLabel(const QString &key, QWidget *parent) {
    TextLabel *label = textLabel(key, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *pictureLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

namespace {

// Keeps a field's alignment read by the page's direction; the field's logical alignment
// is the one it had when it was handed over.
class ReadingStartKeeper : public QObject {
public:
    // The field owns its keeper as QObject parent, so the keeper goes when the field does and
    // needs no other owner. An alignment set on the field later lasts until the next direction
    // change, when logical_ is applied again.
    ReadingStartKeeper(QWidget *field, Qt::Alignment logical, std::function<void(Qt::Alignment)> apply)
        : QObject(field), field_(field), logical_(logical), apply_(std::move(apply)) {
        field->installEventFilter(this);
        apply_(readingAlignment(logical_, field_->layoutDirection()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == field_ && event->type() == QEvent::LayoutDirectionChange)
            apply_(readingAlignment(logical_, field_->layoutDirection()));
        return false;
    }

private:
    QWidget *field_;
    Qt::Alignment logical_;
    std::function<void(Qt::Alignment)> apply_;
};

}  // namespace

void followReadingStart(QLineEdit *field) {
    new ReadingStartKeeper(field, field->alignment(), [field](Qt::Alignment a) { field->setAlignment(a); });
}

void followReadingStart(QPlainTextEdit *box) {
    QTextDocument *document = box->document();
    new ReadingStartKeeper(box, document->defaultTextOption().alignment(), [box](Qt::Alignment a) {
        // Starting from the current option keeps its other settings, such as wrapping. The
        // document is asked for anew because the box may have been given another one.
        QTextOption option = box->document()->defaultTextOption();
        option.setAlignment(a);
        box->document()->setDefaultTextOption(option);
    });
}

int steadyLineHeight(const QFont &font, const QString &text) {
    // The added Latin letters bring that script's font into the line, so an Arabic and a Latin
    // caption are both measured with it.
    QTextLayout layout(text + QStringLiteral(" Ag"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return int(std::ceil(line.isValid() ? line.height() : QFontMetricsF(font).height()));
}

}  // namespace orvo
