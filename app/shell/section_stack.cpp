/*
 * Keeps the sections in a vertical box layout and nowhere else, so the order of adding is the
 * order on screen, and sections() reads the list back from the layout's items.
 */
#include "app/shell/section_stack.h"

#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace orvo {

SectionStack::SectionStack(qreal spacing, QWidget *parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), spacing_(spacing) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // The layout takes whole pixels: a spacing of 7.5 lays out as 8, while spacing() still returns
    // 7.5.
    layout_->setSpacing(int(std::lround(spacing)));
    // Extra height stays below the last child instead of spreading between them.
    layout_->setAlignment(Qt::AlignTop);
}

SectionStack::SectionStack(const QList<QWidget *> &children, qreal spacing, QWidget *parent)
    : SectionStack(spacing, parent) {
    for (QWidget *child : children) addSection(child);
}

void SectionStack::addSection(QWidget *child) {
    // A null child is skipped, so callers may pass optional sections.
    if (child) layout_->addWidget(child);
}

QList<QWidget *> SectionStack::sections() const {
    QList<QWidget *> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget *w = layout_->itemAt(i)->widget()) out << w;
    return out;
}

void SectionStack::setSpacing(qreal spacing) {
    spacing_ = spacing;
    layout_->setSpacing(int(std::lround(spacing)));
}

}  // namespace orvo
