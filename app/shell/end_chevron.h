#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace orvo {

// A chevron pointing towards the reading direction's end, decided when it is drawn.
class EndChevron : public QWidget {
public:
    EndChevron(qreal size, const QColor &colour, QWidget *parent = nullptr);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor colour_;
};

}  // namespace orvo
