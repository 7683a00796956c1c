#pragma once

#include "app/shell/glyph.h"
#include "app/shell/icon_badge.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;

namespace orvo {

class ElidedLabel;
class GlyphIcon;

// A collapsible section: a surface box with corners of 14 whose header row shows the
// icon (bare, or in a keyed badge box), the title and, at the end, a chevron (U+F078)
// that turns half a turn when the section opens, or the trailing view instead while
// open. Opening reveals the child; the border, the chevron and the reveal move together
// over 200 ms, linear. A press on the header runs onTap and tapped(); the owner decides
// the expanded state.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const Glyph &icon, const QString &title, QWidget *child, QWidget *trailing = nullptr,
                    bool iconBadge = false, const QString &badgeKey = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    void setExpanded(bool expanded, bool animate = true);
    bool isExpanded() const { return expanded_; }

    QWidget *header() const { return header_; }
    QWidget *chevron() const { return chevron_; }
    QWidget *trailing() const { return trailing_; }
    QWidget *child() const { return child_; }
    // The badge box (carrying badgeKey), or null without a badge.
    QWidget *badge() const { return badge_; }
    // 0 closed, 1 open: the chevron's half turn, the border and the reveal follow it.
    qreal openness() const { return openness_; }
    QColor borderColour() const;
    QVariantAnimation *animation() const { return animation_; }
    void finishAnimation();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void applyOpenness(qreal openness);
    void showParts();
    void tap();

    friend class SectionHeader;
    std::function<void()> onTap_;
    bool expanded_ = false;
    qreal openness_ = 0;
    QWidget *header_;
    IconBadge *badge_ = nullptr;
    GlyphIcon *icon_;
    ElidedLabel *title_;
    QWidget *chevron_;
    QWidget *trailing_;
    QWidget *reveal_;
    QWidget *child_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace orvo
