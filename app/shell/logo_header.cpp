/*
 * Lays out a header row of logo, title over subtitle, and action widgets, on a gradient panel with
 * rounded corners. Theme colours are worked out once in applyTheme() and kept in members;
 * paintEvent() first lets the hooks refresh them and then only draws. The logo paints itself
 * through paintRoundedLogo(), a free function that keeps the decoded image in a cache owned by its
 * caller.
 */
#include "app/shell/logo_header.h"

#include "app/shell/elided_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QImageReader>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// The logo with rounded corners, decoded at the size it is shown.
class LogoImage : public QWidget {
public:
    explicit LogoImage(QWidget *parent = nullptr) : QWidget(parent) {
        const int side = int(std::lround(LogoHeader::kLogoSide));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedLogo(this, image_, LogoHeader::kLogoRadius); }

private:
    QImage image_;
};

}  // namespace

void paintRoundedLogo(QWidget *view, QImage &cache, qreal radius) {
    // The cache is keyed by its width in physical pixels: a view 50 wide at ratio 1.5 needs 75, so
    // the file is read again after a move to a screen with another ratio, but not on ordinary
    // repaints.
    const int side = std::max(1, int(std::ceil(view->width() * view->devicePixelRatioF())));
    if (cache.width() != side) {
        QImageReader reader(StagedPicture::logo().renditionFor(side));
        pinPictureFormat(reader);
        reader.setScaledSize(QSize(side, side));
        cache = reader.read();
    }
    // Without a readable logo the view stays blank, and the next paint tries the file again
    // because a null image has width 0.
    if (cache.isNull()) return;
    QPainter p(view);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // Unlike the decode size, the clip and radius are in logical pixels, as the painter of a
    // widget applies the ratio itself.
    clip.addRoundedRect(QRectF(view->rect()), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QRectF(view->rect()), cache);
}

LogoHeader::LogoHeader(const QString &title, const QString &subtitle, const QList<QWidget *> &actions,
                       QWidget *parent)
    : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(0);
    logo_ = new LogoImage;
    row_->addWidget(logo_, 0, Qt::AlignVCenter);
    row_->addSpacing(12);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new ElidedLabel(QString(), 2);
    title_->setFont(ScreenScale::pixelFont(23, 700));
    column->addWidget(title_);
    subtitleGap_ = new QWidget;
    subtitleGap_->setFixedHeight(4);
    column->addWidget(subtitleGap_);
    subtitle_ = new ElidedLabel(QString(), 2);
    subtitle_->setFont(ScreenScale::pixelFont(14));
    column->addWidget(subtitle_);
    row_->addLayout(column, 1);
    row_->setAlignment(column, Qt::AlignVCenter);
    for (QWidget *action : actions) addAction(action);

    // The setters also decide which labels are visible, so they run after the labels and the gap
    // exist.
    setTitle(title);
    setSubtitle(subtitle);
    hooks_ = new KitHooks(this, [this] { applyTheme(); });
}

QString LogoHeader::title() const { return title_->text(); }

void LogoHeader::setTitle(const QString &title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

QString LogoHeader::subtitle() const { return subtitle_->text(); }

void LogoHeader::setSubtitle(const QString &subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    // The gap goes with the subtitle; left visible, it would push a lone title off the vertical
    // centre.
    subtitleGap_->setVisible(!subtitle.isEmpty());
}

void LogoHeader::addAction(QWidget *action) {
    // Null entries are skipped. The layout makes the action a child of the header, which then
    // deletes it with itself.
    if (action) row_->addWidget(action, 0, Qt::AlignVCenter);
}

void LogoHeader::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    fillStart_ = withOpacity(orColour(s.primaryContainer, s.primary), 0.64);
    fillEnd_ = s.surface;
    border_ = orColour(s.outlineVariant, s.onSurface);
    title_->setColour(s.onSurface);
    subtitle_->setColour(orColour(s.onSurfaceVariant, s.onSurface));
    update();
}

void LogoHeader::paintEvent(QPaintEvent *) {
    // Placed under another theme since (an ancestor moved): take it before drawing.
    hooks_->refresh();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 wide border lies on whole pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = roundedCornersPath(box, kLargeCorner, kSmallCorner, kLargeCorner, kSmallCorner);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, fillStart_);
    fill.setColorAt(1, fillEnd_);
    // Filled before the border is drawn, since the fill reaches the middle of the border line and
    // would cover its inner half.
    p.fillPath(path, fill);
    p.setPen(QPen(border_, 1));
    p.drawPath(path);
}

}  // namespace orvo
