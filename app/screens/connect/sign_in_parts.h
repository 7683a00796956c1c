#pragma once

#include "app/shell/glyph.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class QAction;
class QLabel;
class QPainter;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace orvo {

class LoadingSpinner;
struct ColorScheme;
struct ThemeData;

// A glyph drawn into an icon of px logical pixels.
QIcon glyphToIcon(const Glyph &glyph, const QColor &colour, qreal px, qreal devicePixelRatio);
// A glyph drawn centred in the box at px pixels, in one colour; a blank glyph draws nothing.
void drawGlyph(QPainter &p, const Glyph &glyph, const QRectF &box, qreal px, const QColor &colour);

// A plain-text label of the sign-in pages, wrapped, aligned as asked.
QLabel *signInLabel(QWidget *parent, Qt::Alignment alignment = Qt::AlignCenter);
void setLabelColour(QWidget *label, const QColor &colour);

// The brand heading that opens a sign-in form: the logo, the title 24 below it and the
// subtitle 8 below that.
struct SignInHeading {
    QLabel *logo = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;

    void build(QWidget *form, QVBoxLayout *layout);
    // The logo 120 with corners of 12, the title at 28 / 700, the subtitle at 16.
    void applyMetrics(qreal devicePixelRatio) const;
    void applyTheme(const ColorScheme &scheme) const;
};

// The italic 13 line that says where a code went.
QFont deliveryHintFont();

// Fills the page with its scrolling column (at most 480 wide, at least 24 at the sides,
// 72 above and 32 below) and puts the back button 16 in from the top leading corner.
void placeSignInPage(QWidget *page, QScrollArea *scroll, QWidget *column, QWidget *back);
// The page's backdrop: a diagonal wash from the primary container through the page
// background to the secondary container.
void paintSignInBackdrop(QWidget *page);

// A labelled text field of the sign-in forms: a caption above, the themed line edit with
// a leading glyph (and, for a secret, an eye that shows or hides the text), and the
// field's error below while it has one. The line edit is the keyed control.
class FormTextField : public QWidget {
    Q_OBJECT

public:
    FormTextField(const Glyph &leading, bool secret, QWidget *parent = nullptr);

    QLineEdit *input() const { return input_; }
    QString text() const;
    void setText(const QString &text);
    void setLabel(const QString &label);

    // Empty: no error.
    void setError(const QString &error);
    QString error() const;

    // Secrets only (null otherwise): the eye, and its button under the key it is given.
    QAction *visibilityToggle() const { return toggle_; }
    void setToggleKey(const QString &key);
    bool isObscured() const;

    void applyTheme(const ThemeData &theme);

private:
    void toggleVisibility();
    void refreshIcons();

    Glyph leading_;
    QLabel *caption_;
    QLineEdit *input_;
    QLabel *error_;
    QAction *leadingAction_;
    QAction *toggle_ = nullptr;
    QColor iconColour_;
};

// A disc filled with a diagonal gradient, a glyph in its middle.
class GradientDisc : public QWidget {
    Q_OBJECT

public:
    explicit GradientDisc(QWidget *parent = nullptr);
    void setGlyph(const Glyph &glyph);
    const Glyph &glyph() const { return glyph_; }
    void setColours(const QColor &from, const QColor &to, const QColor &glyphColour);
    void setDiameter(qreal diameter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    QColor from_, to_, glyphColour_;
};

// The bars of a stepped form: the current step's bar long, the others short, the ones
// of steps still to come faint.
class StepBars : public QWidget {
    Q_OBJECT

public:
    explicit StepBars(int count, QWidget *parent = nullptr);
    void setCurrent(int step);
    int current() const { return current_; }
    void setColour(const QColor &colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int count_;
    int current_ = 0;
    QColor colour_;
};

// The reset panel's full-width button: a gradient fill and a label; while loading it is
// disabled and shows a small spinner instead of the label.
class GradientButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GradientButton(QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    void setColours(const QColor &from, const QColor &to, const QColor &foreground, const QColor &disabled);
    QSize sizeHint() const override;

    LoadingSpinner *spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool loading_ = false;
    QColor from_, to_, foreground_, disabled_;
    LoadingSpinner *spinner_;
};

// A button of a fixed square side that paints itself in a fill, a border and an ink (the
// mark or glyph it shows), with the pointing hand, the keyboard focus and the hover of
// the kit's buttons.
class PaintedSquareButton : public QAbstractButton {
    Q_OBJECT

public:
    void setColours(const QColor &fill, const QColor &border, const QColor &ink);
    QSize sizeHint() const override { return size(); }

protected:
    PaintedSquareButton(qreal designSide, QWidget *parent);
    // The wash over the circle while pressed (16 %), hovered or focused (8 %).
    void paintStateWash(QPainter &p, const QRectF &circle, const QColor &colour) const;

    QColor fill_, border_, ink_;
};

// The round back button at the page's leading top corner; its arrow points the way back
// in either reading direction.
class CircleBackButton : public PaintedSquareButton {
    Q_OBJECT

public:
    explicit CircleBackButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace orvo
