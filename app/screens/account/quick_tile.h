#pragma once

// A tile of the profile tab into one of the account pages: the icon in a tinted box, the
// title over the subtitle and a chevron at the end; and the signed-out arrangement of the
// three tiles.

#include "app/shell/cards.h"
#include "app/shell/glyph.h"

#include <functional>
#include <memory>

class QGridLayout;

namespace orvo {

class ElidedLabel;
class TileBody;

// The tiles that stand side by side: they take one arrangement, so that a row never
// mixes them.
struct QuickTileRow;

class QuickTile : public SurfaceCard {
    Q_OBJECT

public:
    static constexpr qreal kMinHeight = 74;

    // The colours come from the context's theme; a tap fires the light haptic, then onTap.
    QuickTile(const QString &key, const Glyph &icon, const QColor &tint, const QString &title, const QString &subtitle,
              std::function<void()> onTap, const QWidget *context, std::shared_ptr<QuickTileRow> row = {},
              QWidget *parent = nullptr);

    static std::shared_ptr<QuickTileRow> makeRow();

    QString subtitle() const;
    // The row's arrangement follows a changed subtitle.
    void setSubtitle(const QString &subtitle);

private:
    TileBody *body_;
    ElidedLabel *subtitle_;
};

// The signed-out tiles: one row of three from kOneRowFrom wide, else the wallet alone
// above the other two.
class QuickTileGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kOneRowFrom = 600;
    static constexpr qreal kGap = 10;

    QuickTileGrid(QWidget *wallet, QWidget *devices, QWidget *referral, QWidget *parent = nullptr);

    bool isOneRow() const { return oneRow_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(bool oneRow);

    QGridLayout *grid_;
    QWidget *tiles_[3];
    bool oneRow_ = false;
    bool placed_ = false;
};

}  // namespace orvo
