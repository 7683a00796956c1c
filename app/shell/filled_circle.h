#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace orvo {

// A circle filled with one colour and no outline: an unread mark, or the round tint
// behind an icon.
class FilledCircle : public QWidget {
public:
    // A side of 0 leaves the size to the caller.
    explicit FilledCircle(int side = 0, QWidget *parent = nullptr);

    // Centres the view in the circle, which takes it over.
    void setContent(QWidget *content);
    void setColour(const QColor &colour);
    const QColor &colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor colour_;
};

}  // namespace orvo
