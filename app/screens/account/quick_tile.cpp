/*
 * Builds a tile that opens an account page and the grid that holds three of them. A local builder
 * makes the icon box, the two labels and the chevron in the theme's colours and hands them to a
 * body widget, which positions them by hand instead of through a layout. Bodies that share a row
 * object decide together: if one lacks room for its longest word, all of them stack their texts
 * under the icon. A changed subtitle therefore re-arranges every body of the row. The grid
 * switches its tiles between one line and two by its own width, and its height calculation uses
 * the same threshold.
 */
#include "app/screens/account/quick_tile.h"

#include "app/shell/elided_label.h"
#include "app/shell/end_chevron.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>

#include <cmath>

namespace orvo {

// Held jointly by the tiles of a row through a shared pointer. Entries are added by the body's
// constructor and not removed; a destroyed tile leaves a null guarded pointer, so every loop over
// the list has to skip nulls.
struct QuickTileRow {
    QList<QPointer<TileBody>> tiles;
};

namespace {

// A rounded square tinted with the colour, holding the icon.
class IconBox : public QWidget {
public:
    // The side is a design length; it is scaled here and then fixed, and the corner radius and the
    // glyph size are derived from the resulting width.
    IconBox(const Glyph &glyph, const QColor &tint, qreal side, QWidget *parent)
        : QWidget(parent), glyph_(glyph), tint_(tint) {
        setFixedSize(QSizeF(ScreenScale::scale(side), ScreenScale::scale(side)).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tint_, 0.12));
        const qreal radius = width() * 0.3;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        QFont icon(QString(glyph_.family));
        // The glyph takes 55% of the box, so a 40 pixel box gives a 22 pixel font. The lower bound
        // of 1 is there because Qt rejects a pixel size of zero.
        icon.setPixelSize(std::max(1, int(width() * 0.55)));
        p.setFont(icon);
        p.setPen(tint_);
        p.drawText(rect(), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    QColor tint_;
};

}  // namespace

// The tile's content: the icon box, the title over the subtitle, and the chevron in a
// row. Where that row would leave the texts narrower than their longest word (a narrow
// column, a long word in some languages), the texts go below the icon and the chevron
// instead, so that no word is broken inside.
class TileBody : public QWidget {
public:
    // The four widgets arrive without a parent and are adopted here, so the body deletes them with
    // itself. Joining the row at construction makes this tile count in the decisions of tiles
    // built before it, from their next arrangement on.
    TileBody(QWidget *icon, ElidedLabel *title, ElidedLabel *subtitle, QWidget *chevron, std::shared_ptr<QuickTileRow> row)
        : icon_(icon), title_(title), subtitle_(subtitle), chevron_(chevron), row_(std::move(row)) {
        for (QWidget *w : {icon_, static_cast<QWidget *>(title_), static_cast<QWidget *>(subtitle_), chevron_})
            w->setParent(this);
        if (row_) row_->tiles.append(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool isSideBySide() const { return sideBySideAt(width()); }
    // A text of the tile changed: the arrangement of the whole row may change with it.
    void textsChanged() {
        // A tile without a row goes through the same loop as a list of one.
        const QList<QPointer<TileBody>> alone{QPointer<TileBody>(this)};
        for (const QPointer<TileBody> &tile : row_ ? row_->tiles : alone) {
            if (!tile) continue;
            tile->arrange();
            // The parent layout caches size hints; without this call it would keep working with
            // the height of the old text.
            tile->updateGeometry();
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Side by side, the height is that of the tallest of icon, chevron and text block.
        // Stacked, the icon line, one gap and the texts at the full width add up.
        const int ends = std::max(icon_->height(), chevron_->height());
        if (sideBySideAt(width)) return std::max(ends, textsHeight(textWidthBeside(width)));
        return ends + gap() + textsHeight(width);
    }
    QSize sizeHint() const override {
        // The preferred width lets both texts have their own preferred width beside the icon and
        // the chevron, hence two gaps.
        const int texts = std::max(title_->sizeHint().width(), subtitle_->sizeHint().width());
        const int width = icon_->width() + chevron_->width() + 2 * gap() + texts;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // Room for the icon and the chevron with one gap between them. At this width the space
        // left beside them is negative, so the height that follows is the one of the stacked
        // arrangement.
        const int width = icon_->width() + chevron_->width() + gap();
        return {width, heightForWidth(width)};
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        // A new direction mirrors all positions, and a new font changes the text heights and the
        // widest word, though neither has to resize the tile.
        if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) arrange();
    }

private:
    static int gap() { return int(ScreenScale::scale(12)); }
    static int textGap() { return int(ScreenScale::scale(2)); }

    // May be negative for a narrow width. At scale 1, with a 40 wide icon and a 20 wide chevron, a
    // tile of 300 leaves 300 - 40 - 20 - 24 = 216.
    int textWidthBeside(int width) const { return width - icon_->width() - chevron_->width() - 2 * gap(); }
    int textsHeight(int width) const {
        return title_->heightForWidth(width) + textGap() + subtitle_->heightForWidth(width);
    }
    // The widest single word of the texts, in their own fonts.
    int widestWord() const {
        int widest = 0;
        for (const ElidedLabel *label : {title_, subtitle_}) {
            const QFontMetricsF metrics(label->font());
            // Only spaces separate words, so a hyphenated word counts whole. Widths are rounded
            // up, so a word that is a fraction of a pixel too wide does not pass as fitting. Empty
            // texts give 0.
            for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(word))));
        }
        return widest;
    }
    // With a widest word of 90, a tile of 300 leaves 216 and fits; a tile of 160 leaves 76 and
    // does not.
    bool fitsBesideAt(int width) const { return textWidthBeside(width) >= widestWord(); }
    // The tiles of a row have one width; each is asked at the width in question.
    bool sideBySideAt(int width) const {
        // Without a row the tile decides alone. In a row a single tile that does not fit turns the
        // answer to false for all of them.
        if (!row_) return fitsBesideAt(width);
        for (const QPointer<TileBody> &tile : row_->tiles)
            if (tile && !tile->fitsBesideAt(width)) return false;
        return true;
    }

    void arrange() {
        // Not every layout above asks a height for the width, so the height the current
        // width needs is also set as the least one.
        const int needed = heightForWidth(width());
        // Raising the minimum can resize the tile and bring control back here through resizeEvent;
        // the comparison ends that repetition once the height is right.
        if (minimumHeight() != needed) setMinimumHeight(needed);
        const QRect all = rect();
        const QSize chevron = chevron_->size();
        // Positions below are worked out for left-to-right text and mirrored here. In a
        // right-to-left tile 300 wide, a 40 wide icon meant for x 0 lands at x 260.
        auto place = [&](QWidget *w, const QRect &r) { w->setGeometry(QStyle::visualRect(layoutDirection(), all, r)); };
        if (sideBySideAt(all.width())) {
            const int textWidth = std::max(0, textWidthBeside(all.width()));
            const int titleHeight = title_->heightForWidth(textWidth);
            const int subtitleHeight = subtitle_->heightForWidth(textWidth);
            // Title, small gap and subtitle are centred as one block: in a height of 74 with texts
            // of 20 and 16 and a gap of 2, the block starts at 18.
            const int textsTop = (all.height() - (titleHeight + textGap() + subtitleHeight)) / 2;
            const int textStart = icon_->width() + gap();
            place(icon_, QRect(QPoint(0, (all.height() - icon_->height()) / 2), icon_->size()));
            place(title_, QRect(textStart, textsTop, textWidth, titleHeight));
            place(subtitle_, QRect(textStart, textsTop + titleHeight + textGap(), textWidth, subtitleHeight));
            place(chevron_, QRect(QPoint(all.width() - chevron.width(), (all.height() - chevron.height()) / 2), chevron));
            return;
        }
        // Icon and chevron share a top line as high as the taller of them, each centred in it; the
        // texts start one gap below and take the full width.
        const int ends = std::max(icon_->height(), chevron.height());
        const int titleHeight = title_->heightForWidth(all.width());
        place(icon_, QRect(QPoint(0, (ends - icon_->height()) / 2), icon_->size()));
        place(chevron_, QRect(QPoint(all.width() - chevron.width(), (ends - chevron.height()) / 2), chevron));
        place(title_, QRect(0, ends + gap(), all.width(), titleHeight));
        place(subtitle_,
              QRect(0, ends + gap() + titleHeight + textGap(), all.width(), subtitle_->heightForWidth(all.width())));
    }

    QWidget *icon_;
    ElidedLabel *title_;
    ElidedLabel *subtitle_;
    QWidget *chevron_;
    std::shared_ptr<QuickTileRow> row_;
};

// --- the tile -------------------------------------------------------------------------------

namespace {

// Runs while the arguments of the QuickTile's base constructor are being built, so there is no
// tile yet to take a theme from; the context widget supplies it. The colours are set once here.
TileBody *tileBody(const QString &key, const Glyph &glyph, const QColor &tint, const QString &title,
                   const QString &subtitle, const QWidget *context, std::shared_ptr<QuickTileRow> row) {
    const ColorScheme &s = kitTheme(context).scheme;
    auto *icon = new IconBox(glyph, s.darkMode ? lerpColour(tint, Qt::white, 0.3) : tint, 40, nullptr);
    auto *titleLabel = new ElidedLabel(title, 2);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    titleLabel->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 700));
    titleLabel->setColour(s.onSurface);
    auto *subtitleLabel = new ElidedLabel(subtitle, 2);
    subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
    subtitleLabel->setFont(ScreenScale::pixelFont(ScreenScale::font(12), 500));
    // The fixed tints are dark greens; on the dark theme the words take a lighter shade
    // of them so they stay readable.
    subtitleLabel->setColour(s.darkMode ? lerpColour(tint, Qt::white, 0.45) : tint);
    auto *inner =
        new TileBody(icon, titleLabel, subtitleLabel, new EndChevron(20, withOpacity(s.onSurface, 0.3)), std::move(row));
    inner->setObjectName(key + QStringLiteral("-body"));
    return inner;
}

}  // namespace

QuickTile::QuickTile(const QString &key, const Glyph &icon, const QColor &tint, const QString &title,
                     const QString &subtitle, std::function<void()> onTap, const QWidget *context,
                     std::shared_ptr<QuickTileRow> row, QWidget *parent)
    : SurfaceCard(tileBody(key, icon, tint, title, subtitle, context, std::move(row)), {}, parent) {
    // The cast relies on child() giving back the widget that the base constructor received, which
    // is the body made by tileBody.
    body_ = static_cast<TileBody *>(child());
    // Found by object name, so the suffix must stay the same as in tileBody; otherwise this is
    // null and subtitle() would dereference it.
    subtitle_ = body_->findChild<ElidedLabel *>(key + QStringLiteral("-subtitle"));
    setObjectName(key);
    setAccessibleName(title);
    setMinimumHeight(int(ScreenScale::scale(kMinHeight)));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setOnTap(std::move(onTap));
}

// The row type is complete only in this source file, so callers get their shared row here and pass
// it to each tile that stands in it.
std::shared_ptr<QuickTileRow> QuickTile::makeRow() { return std::make_shared<QuickTileRow>(); }

QString QuickTile::subtitle() const { return subtitle_->text(); }

void QuickTile::setSubtitle(const QString &subtitle) {
    // An equal text returns early and spares the whole row a new arrangement.
    if (subtitle_->text() == subtitle) return;
    subtitle_->setText(subtitle);
    body_->textsChanged();
}

// --- the signed-out grid ----------------------------------------------------------------------

QuickTileGrid::QuickTileGrid(QWidget *wallet, QWidget *devices, QWidget *referral, QWidget *parent)
    : QWidget(parent), tiles_{wallet, devices, referral} {
    setObjectName(QStringLiteral("profile-quick-tiles"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(int(ScreenScale::scale(kGap)));
    // Two lines serve until the first resize tells the real width. placed_ is still false, so this
    // call is not taken for a repetition.
    place(false);
}

// Must choose the arrangement by the same threshold as resizeEvent, or the reserved height would
// belong to the other one. With a gap of 10, a width of 600 gives three tiles of 193; a width of
// 400 gives the first tile all 400 and the other two 195 each.
int QuickTileGrid::heightForWidth(int width) const {
    const bool one = width >= kOneRowFrom;
    const int gap = grid_->spacing();
    auto tallest = [&](std::initializer_list<QWidget *> tiles, int each) {
        int h = 0;
        for (QWidget *t : tiles) h = std::max(h, preferredHeight(t, each));
        return h;
    };
    if (one) return tallest({tiles_[0], tiles_[1], tiles_[2]}, (width - 2 * gap) / 3);
    return tallest({tiles_[0]}, width) + gap + tallest({tiles_[1], tiles_[2]}, (width - gap) / 2);
}

void QuickTileGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place(width() >= kOneRowFrom);
}

void QuickTileGrid::place(bool oneRow) {
    if (placed_ && oneRow == oneRow_) return;
    placed_ = true;
    oneRow_ = oneRow;
    for (QWidget *t : tiles_) grid_->removeWidget(t);
    // Stretch factors outlive the widgets of a column. Left at 1, the empty third column would go
    // on taking a share of the width in the two-line arrangement.
    for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 0);
    if (oneRow) {
        for (int c = 0; c < 3; ++c) {
            grid_->addWidget(tiles_[c], 0, c);
            grid_->setColumnStretch(c, 1);
        }
    } else {
        grid_->addWidget(tiles_[0], 0, 0, 1, 2);
        grid_->addWidget(tiles_[1], 1, 0);
        grid_->addWidget(tiles_[2], 1, 1);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 1);
    }
    // Lays the tiles out at once instead of on a later event, then tells the layout above that the
    // wanted height may have changed.
    grid_->activate();
    updateGeometry();
}

}  // namespace orvo
