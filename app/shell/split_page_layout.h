#pragma once

#include "app/shell/section_stack.h"

namespace orvo {

class ResponsivePair;

// A page's header above a pair of views: the main one and a narrower side one, side by
// side (7 : 3) from 1060 wide, else the side one below the main one.
class SplitPageLayout : public SectionStack {
    Q_OBJECT

public:
    static constexpr qreal kSpacing = 16;
    static constexpr qreal kBreakpoint = 1060;
    static constexpr int kFirstFlex = 7;
    static constexpr int kSecondFlex = 3;

    SplitPageLayout(QWidget *first, QWidget *second, QWidget *header, QWidget *parent = nullptr);

    QWidget *header() const { return header_; }
    ResponsivePair *pair() const { return pair_; }

private:
    QWidget *header_;
    ResponsivePair *pair_;
};

}  // namespace orvo
