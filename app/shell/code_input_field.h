#pragma once

#include "app/shell/input_formatters.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>

class QLineEdit;

namespace orvo {

class ScreenMetrics;

namespace code_input {

inline constexpr int kLength = 6;

// Where the six boxes and the dash between the two groups of three go in a field of the
// given width, in design sizes through the metrics; a row too wide for the field is
// scaled down to fit (by `fit`), centred. Box 0 is at the left in every language: a code
// is a number, and numbers read left to right in right-to-left text too.
struct Layout {
    std::array<QRectF, kLength> cells;
    QRectF dash;
    qreal fit = 1;
    QSizeF natural;  // the whole field unscaled, its padding included
};
Layout layoutFor(qreal width, qreal height, const ScreenMetrics &metrics);

}  // namespace code_input

// The six-digit verification code entry: six obscured boxes in two groups of three,
// keyed "code-cell-0" to "code-cell-5". A digit moves the focus to the next box and an
// erased box moves it back; an edit that leaves two or more characters in a box (a paste
// such as "12-34-56", or a digit typed into a full box) spreads its digits over the
// boxes from the first. onChanged hears the code after every change, onCompleted once
// all six boxes are filled by the last box or by a pasted code.
class CodeInputField : public QWidget {
    Q_OBJECT

public:
    using CodeCallback = std::function<void(const QString &code)>;

    explicit CodeInputField(CodeCallback onCompleted, CodeCallback onChanged = {}, QWidget *parent = nullptr);
    ~CodeInputField() override;

    // The six box texts joined.
    QString code() const;
    // Empties every box and focuses the first.
    void clear();
    void focusFirst();

    // The colour of a focused box's border; the scheme's primary when none.
    void setAccentColor(std::optional<QColor> colour);
    // Marks every box with the error border.
    void setShowError(bool show);
    bool showError() const { return showError_; }

    QLineEdit *cell(int index) const { return cells_.at(index); }
    // The box the keyboard focus is in (or goes to when the window is shown), or -1.
    int focusedCell() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited(int index, const QString &text);
    void cellChanged(int index, const QString &text);
    void spreadPaste(const QString &digits);
    void setCell(int index, const EditValue &value);
    void focusCell(int index);
    void relayout();
    void applyTheme();
    void attach();

    CodeCallback onCompleted_;
    CodeCallback onChanged_;
    std::array<QLineEdit *, code_input::kLength> cells_{};
    // What each box holds: the value before the next edit.
    std::array<EditValue, code_input::kLength> values_{};
    std::optional<QColor> accent_;
    bool showError_ = false;
    bool pasting_ = false;
    code_input::Layout layout_;
};

}  // namespace orvo
