/*
 * Builds the page as two sections, adding the header before the pair so that it stands above it.
 */
#include "app/shell/split_page_layout.h"

#include "app/shell/responsive_pair.h"

namespace orvo {

SplitPageLayout::SplitPageLayout(QWidget *first, QWidget *second, QWidget *header, QWidget *parent)
    : SectionStack(kSpacing, parent),
      header_(header),
      pair_(new ResponsivePair(first, second, kFirstFlex, kSecondFlex, kBreakpoint)) {
    addSection(header_);
    addSection(pair_);
}

}  // namespace orvo
