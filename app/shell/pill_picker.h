#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QComboBox>

namespace orvo {

class PillPickerMenu;

// A drop-down drawn as a pill: the current item's text and an arrow-down glyph in the
// text colour over a rounded fill. Open, its items stand in a rounded menu of the menu
// colours laid over the window under the pill, never the platform's grey combo box,
// drop-down button or popup. Items, the current index, the keyboard and activated()
// are the combo box's own.
class PillPicker : public QComboBox {
    Q_OBJECT

public:
    struct Look {
        QColor fill;
        QColor text;
        QColor menu;
        QColor menuText;
        // Design sizes. A radius above half the pill's height makes it fully round.
        qreal radius = 20;
        qreal fontSize = 12;
    };

    explicit PillPicker(QWidget *parent = nullptr);
    ~PillPicker() override;

    void setLook(const Look &look);
    const Look &look() const { return look_; }

    // The open menu, or null while it is closed.
    QWidget *menu() const;

    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The page under the pill scrolls; the wheel never flips the choice.
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class PillPickerMenu;
    void choose(int index);

    Look look_;
    QPointer<PillPickerMenu> menu_;
};

}  // namespace orvo
