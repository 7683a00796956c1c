#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QHBoxLayout;
class QImage;

namespace orvo {

class ElidedLabel;
class KitHooks;

// Paints the product logo over the whole view with rounded corners, decoding it into the
// cache at the size it is shown (again only when that size changes).
void paintRoundedLogo(QWidget *view, QImage &cache, qreal radius);

// The header of a tab page: the product logo, the page's title with an optional
// subtitle, and the page's action views at the end, in a box shaded from the primary
// container colour to the surface. An empty title or subtitle takes no room.
class LogoHeader : public QWidget {
    Q_OBJECT

public:
    // Design sizes.
    static constexpr qreal kLogoSide = 34;
    static constexpr qreal kLogoRadius = 12;
    static constexpr qreal kLargeCorner = 30;  // top left and bottom right
    static constexpr qreal kSmallCorner = 14;  // top right and bottom left

    explicit LogoHeader(const QString &title = {}, const QString &subtitle = {},
                        const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);
    // Takes the view after the other actions.
    void addAction(QWidget *action);

    ElidedLabel *titleLabel() const { return title_; }
    ElidedLabel *subtitleLabel() const { return subtitle_; }
    QWidget *logo() const { return logo_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    QWidget *logo_;
    ElidedLabel *title_;
    QWidget *subtitleGap_;
    ElidedLabel *subtitle_;
    QHBoxLayout *row_;
    KitHooks *hooks_;
    QColor fillStart_;
    QColor fillEnd_;
    QColor border_;
};

}  // namespace orvo
