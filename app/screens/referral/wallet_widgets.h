#pragma once

// The small drawn pieces that the wallet and the withdrawal form share: plain labels in a
// colour, rounded tinted boxes, thin rules, buttons that repaint under the pointer, and
// the label-and-amount line of their money tables.

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class QBoxLayout;
class QLabel;

namespace orvo {
class TextLabel;
}  // namespace orvo

namespace orvo::wallet_ui {

// A design length scaled to the screen, rounded to whole pixels.
int scaledPx(qreal design);
void setTextColour(QWidget *widget, const QColor &colour);
// A kit label in the scaled font size and weight, wrapping when asked.
TextLabel *plainLabel(qreal fontSize, int weight = 400, bool wrap = false);

// A label at the start and its amount at the end of one line, added to the column; the
// amount takes the object name so tests and the gallery find it. A badge, when given,
// follows the label.
struct AmountLine {
    QLabel *label;
    QLabel *amount;
};
AmountLine addAmountLine(QBoxLayout *column, const char *key, int labelWeight, int amountWeight, qreal fontSize,
                         QWidget *badge = nullptr);

// A rounded box in a colour, with an optional outline.
class TintedBox : public QWidget {
public:
    explicit TintedBox(qreal radius, QWidget *parent = nullptr) : QWidget(parent), radius_(radius) {}
    void setColours(const QColor &fill, const QColor &outline = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor outline_;
};

// A one-pixel line across its width.
class Rule : public QWidget {
public:
    Rule() { setFixedHeight(1); }
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor colour_;
};

// A drawn button whose look follows the pointer: it repaints as the pointer comes and goes.
class HoverButton : public QAbstractButton {
protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

}  // namespace orvo::wallet_ui
