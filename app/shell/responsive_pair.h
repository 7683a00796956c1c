#pragma once

#include <QtWidgets/QWidget>

namespace orvo {

// Two views placed by the width the pair is given: narrower than the breakpoint, first
// above second, 16 apart, both full width; at or above it, side by side in the reading
// direction, 20 apart, the width shared by the two flexes and both aligned to the top.
class ResponsivePair : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kStackedGap = 16;
    static constexpr qreal kRowGap = 20;

    ResponsivePair(QWidget *first, QWidget *second, int firstFlex, int secondFlex, qreal breakpoint,
                   QWidget *parent = nullptr);

    QWidget *first() const { return first_; }
    QWidget *second() const { return second_; }
    int firstFlex() const { return firstFlex_; }
    int secondFlex() const { return secondFlex_; }
    qreal breakpoint() const { return breakpoint_; }
    // Whether the current width stacks the two views.
    bool isStacked() const { return width() < breakpoint_; }

private:
    QWidget *first_;
    QWidget *second_;
    int firstFlex_;
    int secondFlex_;
    qreal breakpoint_;
};

}  // namespace orvo
