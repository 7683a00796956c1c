#pragma once

#include "app/shell/glyph.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace orvo {

// An icon of 16 centred in a tinted box of 34 with corners of 10 and a one-pixel border
// (all scaled): the lead of a settings row and of a collapsible section's header.
class IconBadge : public QWidget {
public:
    explicit IconBadge(const Glyph &icon, QWidget *parent = nullptr);

    void setColours(const QColor &fill, const QColor &border, const QColor &icon);
    GlyphIcon *icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *icon_;
    QColor fill_;
    QColor border_;
};

}  // namespace orvo
