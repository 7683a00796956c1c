/*
 * Filters what is typed into the sign-up fields and draws the page's small controls.
 * EditFormatting listens to a line edit, remembers its last text and sends each user edit through
 * its formatters before writing back a changed result. The painted controls take their measures
 * from the same helpers they draw with: ModeTile breaks its label with labelLines() both for its
 * height and for painting. WrapLayout likewise runs place() once to measure and once to move the
 * items, so the two cannot disagree.
 */
#include "app/screens/connect/register_parts.h"

#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// Must be at least 1: labelLines() stops when it reaches line kTileLines - 1, and with 0 that test
// would never match.
constexpr int kTileLines = 2;

}  // namespace

// ---- Formatters

EditValue lengthLimited(const EditValue &oldValue, const EditValue &newValue, int max) {
    if (newValue.text.size() <= max) return newValue;
    // A full field refuses the edit as a whole: with max 3, "abc" edited to "abXc" stays "abc",
    // with the old cursor. A field not yet full takes what fits: "ab" edited to "abXY" becomes
    // "abX".
    if (oldValue.text.size() == max) return oldValue;
    // Lengths count UTF-16 units. With max 3, "ab" and a character of two units would be cut
    // between its halves, so the result is "ab", one short of the limit.
    QString cut = newValue.text.left(max);
    // Never half a character.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    // The positions may point into the part cut off, so both are held to the new end.
    const int end = int(cut.size());
    return {cut, std::min(newValue.anchor, end), std::min(newValue.cursor, end)};
}

// Tests one UTF-16 unit at a time and moves each position back by the number of units dropped
// before it. With letters allowed, "a-b-c" with the cursor at 4 becomes "abc" with the cursor at
// 2. Only the pattern's text is used, not its options, so a pattern must spell out both letter
// cases itself.
EditValue allowedOnly(const EditValue &, const EditValue &newValue, const QRegularExpression &allowed) {
    const QRegularExpression whole(QRegularExpression::anchoredPattern(allowed.pattern()));
    QString kept;
    int anchor = 0;
    int cursor = 0;
    for (int i = 0; i < newValue.text.size(); ++i) {
        if (!whole.match(QStringView(newValue.text).mid(i, 1)).hasMatch()) continue;
        kept.append(newValue.text.at(i));
        if (i < newValue.anchor) ++anchor;
        if (i < newValue.cursor) ++cursor;
    }
    return {kept, anchor, cursor};
}

EditFormatting::EditFormatting(QLineEdit *edit, std::vector<Formatter> formatters)
    : QObject(edit), edit_(edit), formatters_(std::move(formatters)) {
    // Gives the first edit a text to compare with.
    remember();
    // An edit is heard before the change it made, so last_ still holds the text before it.
    connect(edit, &QLineEdit::textEdited, this, &EditFormatting::edited);
    // setText() also raises this signal, so last_ follows text set by the program, which does not
    // pass through the formatters.
    connect(edit, &QLineEdit::textChanged, this, &EditFormatting::remember);
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] {
        // The edit may already hold a longer text than last_ while a change is under way; the
        // bound keeps the position inside the remembered one.
        last_.anchor = last_.cursor = std::min<int>(edit_->cursorPosition(), int(last_.text.size()));
    });
}

void EditFormatting::remember() {
    const int cursor = edit_->cursorPosition();
    last_ = {edit_->text(), cursor, cursor};
}

void EditFormatting::edited() {
    const QString typedText = edit_->text();
    // With a selection the anchor is its left end and the cursor its right end, whichever way it
    // was made; without one both are the cursor.
    const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
    const int end = edit_->hasSelectedText() ? edit_->selectionEnd() : edit_->cursorPosition();
    EditValue value{typedText, start, end};
    const EditValue before = last_;
    // Each formatter sees the same text from before the edit and the result of the one ahead of
    // it, so order matters. Pasting "a-b-c" into an empty field with a limit of 3 gives "abc" when
    // letters are filtered first, but "ab" when the limit comes first.
    for (const Formatter &format : formatters_) value = format(before, value);
    // An accepted edit is left alone, because setText() clears the undo history and the selection.
    if (value.text == typedText) return;
    const int size = int(value.text.size());
    // setText() does not raise textEdited, so this does not call edited() again. It leaves the
    // cursor at the end, hence the move after it.
    edit_->setText(value.text);
    edit_->setCursorPosition(std::clamp(value.cursor, 0, size));
}

// ---- ModeTile

ModeTile::ModeTile(const Glyph &glyph, QWidget *parent) : QAbstractButton(parent), glyph_(glyph) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints the tile when the pointer enters or leaves; paintEvent() reads underMouse() for the
    // wash.
    setAttribute(Qt::WA_Hover);
    setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ModeTile::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    // The tile is not checkable and shows its state by colour alone, so assistive tools learn it
    // from this description.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void ModeTile::setColours(const QColor &primary, const QColor &onPrimary, const QColor &surface, const QColor &text) {
    primary_ = primary;
    onPrimary_ = onPrimary;
    surface_ = surface;
    text_ = text;
    update();
}

// What remains beside both pads, the glyph and the gap: with sizes unscaled, a tile of 160 leaves
// 160 - 28 - 22 - 8 = 102. At least 1, so the text layout gets a positive width even in a tile too
// narrow for its parts.
qreal ModeTile::textWidth(int width) const {
    const qreal pad = ScreenScale::scale(14);
    return std::max<qreal>(1, width - 2 * pad - ScreenScale::icon(22) - ScreenScale::scale(8));
}

QStringList ModeTile::labelLines(qreal width) const {
    QStringList lines;
    const QString label = text();
    if (label.isEmpty()) return lines;
    QTextLayout layout(label, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == kTileLines - 1) {
            // The last line takes the rest, cut with an ellipsis when it does not fit.
            const QFontMetricsF fm(font());
            // Takes the label from here to its very end, not just this layout line, so that
            // elidedText() sees the overflow. simplified() turns line breaks inside the rest into
            // spaces.
            lines << fm.elidedText(label.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << label.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// An empty label counts as one line. With sizes unscaled and a line spacing of 20, one line gives
// 28 + 22 = 50, as the glyph is higher, and two lines give 28 + 40 = 68.
int ModeTile::heightForWidth(int width) const {
    const qreal pad = ScreenScale::scale(14);
    const qreal lines = std::max<qsizetype>(1, labelLines(textWidth(width)).size()) * QFontMetricsF(font()).lineSpacing();
    return qRound(2 * pad + std::max(ScreenScale::icon(22), lines));
}

QSize ModeTile::sizeHint() const {
    const int w = qRound(ScreenScale::scale(160));
    // Once the tile has a width, the height is taken for that width, since the label may break
    // differently there than at the hint's own width.
    return {w, heightForWidth(width() > 0 ? width() : w)};
}

QSize ModeTile::minimumSizeHint() const { return {qRound(ScreenScale::scale(80)), heightForWidth(width())}; }

void ModeTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Half a pixel in, the border of width 1 falls on whole pixels and stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = ScreenScale::scale(12);
    const QColor foreground = selected_ ? onPrimary_ : text_;
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(primary_);
    } else {
        p.setPen(QPen(withOpacity(primary_, 0.5), 1));
        p.setBrush(surface_);
    }
    p.drawRoundedRect(r, radius, radius);
    if (isDown() || underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(selected_ ? onPrimary_ : primary_, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(r, radius, radius);
    }

    const qreal pad = ScreenScale::scale(14);
    const qreal icon = ScreenScale::icon(22);
    const qreal gap = ScreenScale::scale(8);
    const QStringList lines = labelLines(textWidth(width()));
    const QFontMetricsF fm(font());
    qreal textW = 0;
    for (const QString &line : lines) textW = std::max(textW, fm.horizontalAdvance(line));
    const qreal total = icon + (lines.isEmpty() ? 0 : gap + textW);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Glyph and text are centred as one block, but never closer to the edge than the pad. In a
    // tile of 200 with a glyph of 22, a gap of 8 and text of 50, the block is 80 and starts at 60:
    // glyph at 60, text at 90. Right to left, the glyph stands at 118 and the text at 60.
    const qreal start = std::max(pad, (width() - total) / 2);
    const qreal iconX = rtl ? width() - start - icon : start;
    drawGlyph(p, glyph_, QRectF(iconX, (height() - icon) / 2, icon, icon), icon,
              selected_ ? onPrimary_ : primary_);
    p.setFont(font());
    p.setPen(foreground);
    const qreal blockH = lines.size() * fm.lineSpacing();
    qreal y = (height() - blockH) / 2;
    const qreal textX = rtl ? iconX - gap - textW : iconX + icon + gap;
    for (const QString &line : lines) {
        drawReadingText(p, QRectF(textX, y, textW, fm.lineSpacing()), Qt::AlignLeading | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

// ---- NoticeBox

NoticeBox::NoticeBox(const Glyph &glyph, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    const int pad = qRound(ScreenScale::scale(14));
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(qRound(ScreenScale::scale(12)));
    icon_ = new GlyphIcon(glyph, ScreenScale::icon(22), Qt::black, this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    label_ = wrappedLabel({}, this);
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    row->addWidget(label_, 1);
}

void NoticeBox::setText(const QString &text) { label_->setText(text); }
QString NoticeBox::text() const { return label_->text(); }

// The icon and the label are widgets of their own and take their colours here; the box is drawn
// from tint_ in paintEvent(), hence the update().
void NoticeBox::setColours(const QColor &tint, const QColor &text) {
    tint_ = tint;
    icon_->setColour(tint);
    setLabelColour(label_, text);
    update();
}

void NoticeBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12);
    p.setPen(QPen(withOpacity(tint_, 0.3), 1));
    p.setBrush(withOpacity(tint_, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---- ConsentBox

ConsentBox::ConsentBox(QWidget *parent) : PaintedSquareButton(32, parent) { setCheckable(true); }

void ConsentBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    paintStateWash(p, all, fill_);
    const qreal side = ScreenScale::scale(18);
    const QRectF box(all.center().x() - side / 2, all.center().y() - side / 2, side, side);
    const qreal radius = ScreenScale::scale(4);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(box, radius, radius);
        QPainterPath tick;
        // The tick's points are shares of the side, so it scales with the box: at a side of 18 it
        // runs from (3.96, 9.36) through (7.56, 12.96) to (14.4, 5.4).
        tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
        tick.lineTo(box.left() + side * 0.80, box.top() + side * 0.30);
        p.setPen(QPen(ink_, std::max<qreal>(1.5, ScreenScale::scale(2)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        const qreal w = std::max<qreal>(1.5, ScreenScale::scale(2));
        p.setPen(QPen(border_, w));
        p.setBrush(Qt::NoBrush);
        // A stroke lies half on each side of its path; moved in by half its width, its outer edge
        // matches that of the filled box.
        p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius, radius);
    }
}

// ---- LinkText

LinkText::LinkText(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkText::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void LinkText::setUnderlined(bool underlined) {
    QFont f = font();
    f.setUnderline(underlined);
    setFont(f);
}

QSize LinkText::sizeHint() const {
    const QFontMetrics fm(font());
    // With 2 pixels to spare, elidedText() in paintEvent() leaves the text whole unless a layout
    // gives it less room.
    return {fm.horizontalAdvance(text()) + 2, fm.height()};
}

void LinkText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(isEnabled() ? colour_ : withOpacity(colour_, 0.5));
    if (isEnabled() && (underMouse() || hasFocus())) p.setOpacity(isDown() ? 0.6 : 0.8);
    const QFontMetrics fm(font());
    drawReadingText(p, rect(), Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, width()));
}

void LinkText::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    // The size hint depends on the font, so the layout has to ask again; setUnderlined() also
    // arrives here through setFont().
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- WrapLayout

WrapLayout::WrapLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items but not the widgets inside them, which belong to their parent widget.
WrapLayout::~WrapLayout() {
    for (QLayoutItem *item : items_) delete item;
}

void WrapLayout::addItem(QLayoutItem *item) { items_.push_back(item); }

QLayoutItem *WrapLayout::itemAt(int index) const {
    // Null past the end is required: Qt walks a layout by raising the index until it gets null.
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem *item = items_[size_t(index)];
    // The item leaves the list undeleted, so the caller owns it from here on.
    items_.erase(items_.begin() + index);
    return item;
}

int WrapLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The size with everything on one line: widths 50 and 30 with a gap of 4 give 84. Hidden items add
// neither width nor gap.
QSize WrapLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        w += hint.width() + (w > 0 ? gap_ : 0);
        h = std::max(h, hint.height());
    }
    return {w, h};
}

// Wrapping can give each item a line to itself, so the widest and the highest minimum are enough;
// the height of several lines comes from heightForWidth().
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    return size;
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Fills lines from the leading edge and answers the total height; items move only when `apply` is
// set. With a width of 100, a gap of 4 and items 60, 30 and 40 wide and 20 high, the second ends
// at 94, the third would end at 138 and wraps, and the answer is 40. Contents margins are not read
// here; the constructor sets them to 0.
int WrapLayout::place(const QRect &rect, bool apply) const {
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    const int width = std::max(1, rect.width());
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) continue;
        QSize hint = item->sizeHint();
        // An item wider than the line is narrowed to it and keeps its hinted height.
        hint.setWidth(std::min(hint.width(), width));
        if (x > 0 && x + gap_ + hint.width() > width) {
            x = 0;
            y += lineHeight;
            lineHeight = 0;
        }
        if (x > 0) x += gap_;
        if (apply) {
            const QRect logical(rect.left() + x, rect.top() + y, hint.width(), hint.height());
            // Positions are counted from the left and mirrored here for right to left: an item 60
            // wide at 0 in a width of 100 lands at 40.
            item->setGeometry(QStyle::visualRect(direction, rect, logical));
        }
        x += hint.width();
        lineHeight = std::max(lineHeight, hint.height());
    }
    // y holds only the finished lines, so the last one is added; without visible items the answer
    // is 0.
    return y + lineHeight;
}

}  // namespace orvo
