/*
 * Spreads a six-digit code over six line edits. The field paints the boxes and the dash, and each
 * edit supplies only its text and caret. User input enters through edited(), which compares it
 * with the last accepted value in values_ and then either stores one box and lets cellChanged()
 * move the focus, or hands a longer run of digits to spreadPaste(); both report through the
 * callbacks. relayout() fills layout_, which places the edits and guides paintEvent(), so the two
 * stay aligned only while both read it.
 */
#include "app/shell/code_input_field.h"

#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace code_input {

namespace {
// Design sizes.
constexpr qreal kCellWidth = 42;
constexpr qreal kCellHeight = 56;
constexpr qreal kCellGap = 2;       // before every box but the first of a group
constexpr qreal kDashPadding = 8;   // each side of the dash
constexpr qreal kDashWidth = 20;
constexpr qreal kDashHeight = 3;
constexpr qreal kDashAlign = -0.15;  // a little above the middle
constexpr qreal kPadding = 16;
}  // namespace

Layout layoutFor(qreal width, qreal height, const ScreenMetrics &m) {
    Layout layout;
    const qreal cellW = m.scale(kCellWidth), cellH = m.scale(kCellHeight), gap = m.scale(kCellGap);
    const qreal dashPad = m.scale(kDashPadding), dashW = m.scale(kDashWidth), dashH = m.scale(kDashHeight);
    const qreal padding = m.symmetric(kPadding).left();
    // Four gaps, not five, because the dash and its padding stand between boxes 2 and 3. At a
    // scale of 1 the row is 252 + 8 + 16 + 20 = 296 wide.
    const qreal row = 6 * cellW + 4 * gap + 2 * dashPad + dashW;
    layout.natural = QSizeF(row + 2 * padding, cellH);
    // The row shrinks but never grows. With that 296 row and a padding of 16, a width of 180 gives
    // 148 / 296 = 0.5. A width below the padding would give a negative factor, which the clamp
    // turns into 0.
    layout.fit = std::clamp((width - 2 * padding) / row, 0.0, 1.0);
    const qreal f = layout.fit;
    qreal x = (width - row * f) / 2;
    const qreal top = (height - cellH * f) / 2;
    for (int i = 0; i < kLength; ++i) {
        if (i == 3) {
            // The alignment runs from -1 (top) to 1 (bottom), so -0.15 puts 0.425 of the free
            // height above the dash: 22.5 of 53 at full size, where the middle would be 26.5.
            const qreal dashTop = top + (cellH - dashH) * f * (1 + kDashAlign) / 2;
            layout.dash = QRectF(x + dashPad * f, dashTop, dashW * f, dashH * f);
            x += (2 * dashPad + dashW) * f;
        } else if (i != 0) {
            x += gap * f;
        }
        layout.cells[i] = QRectF(x, top, cellW * f, cellH * f);
        x += cellW * f;
    }
    return layout;
}

}  // namespace code_input

namespace {

}  // namespace

CodeInputField::CodeInputField(CodeCallback onCompleted, CodeCallback onChanged, QWidget *parent)
    : QWidget(parent), onCompleted_(std::move(onCompleted)), onChanged_(std::move(onChanged)) {
    for (int i = 0; i < code_input::kLength; ++i) {
        auto *cell = new QLineEdit(this);
        cell->setObjectName(QStringLiteral("code-cell-%1").arg(i));
        cell->setEchoMode(QLineEdit::Password);
        cell->setAlignment(Qt::AlignCenter);
        cell->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
        cell->setContextMenuPolicy(Qt::NoContextMenu);
        // The field paints the boxes; the edit is the text and caret in one. No length
        // limit and no validator: either would cut or refuse a pasted code before it
        // could be spread over the boxes.
        cell->setStyleSheet(QStringLiteral(
            "QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; "
            "lineedit-password-character: 8226; }"));
        cell->installEventFilter(this);
        // textEdited fires for user edits but not for setText(), so setCell() can write to a box
        // without coming back through edited().
        connect(cell, &QLineEdit::textEdited, this, [this, i](const QString &text) { edited(i, text); });
        // Return steps on even from an empty box; in the last box it does nothing here.
        connect(cell, &QLineEdit::returnPressed, this, [this, i] {
            if (i < code_input::kLength - 1) focusCell(i + 1);
        });
        cells_[i] = cell;
    }
    setFocusProxy(cells_[0]);
    attach();
    // Comes after the loop because it places every edit and would meet null pointers in cells_
    // before then.
    relayout();
}

CodeInputField::~CodeInputField() = default;

// An empty box adds nothing, so the length counts the filled boxes but a hole leaves no trace:
// "1", empty, "3" reads as "13".
QString CodeInputField::code() const {
    QString out;
    for (const QLineEdit *cell : cells_) out += cell->text();
    return out;
}

// Runs without calling either callback, since setCell() only writes the boxes.
void CodeInputField::clear() {
    for (int i = 0; i < code_input::kLength; ++i) setCell(i, EditValue{});
    focusFirst();
}

void CodeInputField::focusFirst() { focusCell(0); }

void CodeInputField::setAccentColor(std::optional<QColor> colour) {
    accent_ = colour;
    update();
}

void CodeInputField::setShowError(bool show) {
    if (show == showError_) return;
    showError_ = show;
    update();
}

int CodeInputField::focusedCell() const {
    const QWidget *focus = window()->focusWidget();
    for (int i = 0; i < code_input::kLength; ++i)
        if (cells_[i] == focus) return i;
    return -1;
}

// The natural size doesn't depend on the width and height passed in, so zeros will do. Rounding up
// keeps a fractional width from pushing the fit just below 1.
QSize CodeInputField::sizeHint() const {
    const auto natural = code_input::layoutFor(0, 0, ScreenScale::current()).natural;
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

// A zero minimum width lets a layout squeeze the field, and layoutFor() then scales the row down
// instead of letting it be cut off.
QSize CodeInputField::minimumSizeHint() const { return {0, sizeHint().height()}; }

void CodeInputField::focusCell(int index) { cells_[index]->setFocus(Qt::OtherFocusReason); }

// The text has to go in before the caret, because setText() moves the cursor to the end and drops
// the selection. Skipping an equal text also keeps the edit's undo history. Writing values_ here
// keeps it in step with what the box shows.
void CodeInputField::setCell(int index, const EditValue &value) {
    QLineEdit *cell = cells_[index];
    if (cell->text() != value.text) cell->setText(value.text);
    if (value.anchor == value.cursor)
        cell->setCursorPosition(value.cursor);
    else
        cell->setSelection(value.anchor, value.cursor - value.anchor);
    values_[index] = value;
}

// The edit has already changed when this runs, so the earlier state can come only from values_.
// What the formatter keeps is written back over what was typed.
void CodeInputField::edited(int index, const QString &text) {
    const EditValue before = values_[index];
    QLineEdit *cell = cells_[index];
    const int start = cell->hasSelectedText() ? cell->selectionStart() : cell->cursorPosition();
    const int end = cell->hasSelectedText() ? cell->selectionEnd() : cell->cursorPosition();
    const EditValue typed{text, start, end};

    std::optional<QString> pasted;
    // The callback fills pasted while format() runs, so pasted is tested before kept is used.
    const CodeDigitsFormatter formatter([&pasted](const QString &digits) { pasted = digits; });
    const EditValue kept = formatter.format(before, digitsOnly(before, typed));
    if (pasted) {
        // The spread decides every box it reaches, this one too; one it does not reach
        // keeps what it held before the edit.
        setCell(index, before);
        spreadPaste(*pasted);
        return;
    }
    setCell(index, kept);
    // A refused character leaves the text as it was; the box is restored above, with no haptic,
    // focus move or callback.
    if (kept.text != before.text && !pasting_) cellChanged(index, kept.text);
}

// The focus moves before the callbacks run, so a callback that sets the focus itself has the last
// word. Both callbacks get the same code, read once.
void CodeInputField::cellChanged(int index, const QString &text) {
    selectionHaptic();
    if (!text.isEmpty() && index < code_input::kLength - 1)
        focusCell(index + 1);
    else if (text.isEmpty() && index > 0)
        focusCell(index - 1);
    const QString now = code();
    if (onChanged_) onChanged_(now);
    // The size test catches holes: typing in the last box while box 2 is empty gives five
    // characters and completes nothing. Filling that hole afterwards reports a change, but not
    // completion.
    if (index == code_input::kLength - 1 && !text.isEmpty() && now.size() == code_input::kLength && onCompleted_)
        onCompleted_(now);
}

// Boxes beyond the pasted digits keep their content: three digits pasted into a full field replace
// boxes 0 to 2 and leave 3 to 5. Digits after the sixth are dropped.
void CodeInputField::spreadPaste(const QString &digits) {
    pasting_ = true;
    selectionHaptic();
    const int count = int(digits.size());
    for (int j = 0; j < code_input::kLength && j < count; ++j) setCell(j, EditValue::atEnd(digits.mid(j, 1)));
    // The focus goes to the first box the paste did not reach, box 3 after three digits, or stays
    // on the last box when all were reached.
    focusCell(count >= code_input::kLength ? code_input::kLength - 1 : count);
    const QString now = code();
    if (onChanged_) onChanged_(now);
    // The paste itself must bring six digits; a shorter one that leaves the field full reports
    // only the change.
    if (count >= code_input::kLength && now.size() == code_input::kLength && onCompleted_) onCompleted_(now);
    pasting_ = false;
}

// Called on construction and again on every show or parent change, since the controller may not be
// found earlier. Qt::UniqueConnection keeps the repeats from stacking up, and it works only with a
// member function, not a lambda.
void CodeInputField::attach() {
    if (ThemeController *controller = ThemeController::find(this))
        connect(controller, &ThemeController::changed, this, &CodeInputField::applyTheme, Qt::UniqueConnection);
    applyTheme();
}

void CodeInputField::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    for (QLineEdit *cell : cells_) {
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Text, s.onSurface);
        palette.setColor(QPalette::Base, Qt::transparent);
        cell->setPalette(palette);
    }
    update();
}

// The font shrinks by the same fit as the boxes. toAlignedRect() rounds outwards, so an edit may
// be a fraction of a pixel larger than its painted box.
void CodeInputField::relayout() {
    const ScreenMetrics &metrics = ScreenScale::current();
    layout_ = code_input::layoutFor(width(), height(), metrics);
    const QFont font = ScreenScale::pixelFont(this->font(), ScreenScale::fontScaled(24, 1.3) * layout_.fit, 700);
    for (int i = 0; i < code_input::kLength; ++i) {
        cells_[i]->setGeometry(layout_.cells[i].toAlignedRect());
        cells_[i]->setFont(font);
    }
    update();
}

void CodeInputField::resizeEvent(QResizeEvent *) { relayout(); }

bool CodeInputField::event(QEvent *event) {
    switch (event->type()) {
    // A step built apart from the page finds the theme only once it joined the window.
    case QEvent::ParentChange:
    case QEvent::Show: attach(); break;
    default: break;
    }
    return QWidget::event(event);
}

// A focus change repaints the edit alone, while the border belongs to this widget, so it needs its
// own update. The event is passed on, not consumed.
bool CodeInputField::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        std::find(cells_.begin(), cells_.end(), watched) != cells_.end())
        update();  // the focused box has its own border
    return QWidget::eventFilter(watched, event);
}

void CodeInputField::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    const qreal f = layout_.fit;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12) * f;
    // Keeps the border visible in a heavily shrunk field: a width of 0.6 is raised to 1.
    const qreal strong = std::max<qreal>(1, ScreenScale::scale(2) * f);
    for (int i = 0; i < code_input::kLength; ++i) {
        const bool focused = cells_[i]->hasFocus();
        QColor border = withOpacity(s.outline, 0.2);
        qreal width = 1;
        // The error outranks the focus, so while it shows the focused box has no border of its
        // own.
        if (showError_) {
            border = s.error;
            width = strong;
        } else if (focused) {
            border = accent_.value_or(s.primary);
            width = strong;
        }
        // A pen is centred on its path, so insetting by half its width keeps the whole stroke
        // inside the box.
        const QRectF box = layout_.cells[i].adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(border, width));
        p.setBrush(withOpacity(s.surface, 0.8));
        p.drawRoundedRect(box, radius, radius);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.onSurface, 0.3));
    const qreal corner = 1.5 * f;
    p.drawRoundedRect(layout_.dash, corner, corner);
}

}  // namespace orvo
