/*
 * Shows one picture for the connection state above a scene layer and cross-fades when the state
 * changes. setVisualState sends the current PosePicture out and brings a new one in, so several
 * can overlap during quick changes. The animations keep a linear position in controllerValue and
 * pass an eased value to setProgress, which drives opacity and scale. Layout drives loading: the
 * view gives its pictures the inset area, and their resize decodes the file at a stepped size and
 * shares the pixels through QPixmapCache.
 */
#include "app/screens/connect/connection_pose_view.h"

#include "app/service/core/timings.h"
#include "app/shell/connection_scene_layer.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using State = OrvoConnectionVisualState;

// The pose area's insets inside the view.
constexpr int kInsetSide = 12;
constexpr int kInsetTop = 7;
// Deeper than the top inset, so the picture sits above the view's centre: a view 300 high leaves
// an area 263 high, from 7 to 270.
constexpr int kInsetBottom = 30;
constexpr qreal kFallbackIconSize = 76;
constexpr qreal kEnterScale = 0.94;

// The four numbers are the two control points of a CSS-style cubic curve. The start at (0, 0) is
// implied, and the single segment has to end at (1, 1) to make a valid easing curve.
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Comes in with a slight overshoot, goes out accelerating.
const QEasingCurve &inCurve() {
    // The control point at height 1.275 carries the curve above 1 before it settles, so the eased
    // progress can exceed 1.
    static const QEasingCurve curve = cubic(0.175, 0.885, 0.32, 1.275);
    return curve;
}
const QEasingCurve &outCurve() {
    static const QEasingCurve curve = cubic(0.55, 0.055, 0.675, 0.19);
    return curve;
}

// A configured duration of zero or less becomes 1 ms, so there is still an animation to run.
int durationOf(std::chrono::milliseconds d) { return int(std::max<qint64>(1, d.count())); }

}  // namespace

namespace connection_pose {

QString defaultAssetFolder() { return QStringLiteral(":/assets/orvovpn"); }

QString picturePath(const QString &folder, OrvoConnectionVisualState state) {
    return folder + QStringLiteral("/pose_") + stateName(state) + QStringLiteral(".png");
}

// Sizes are rounded up to a step so that small changes of the area keep the same decode size and
// need no new read. If the step were 64, 201 pixels would become (201 + 63) / 64 * 64 = 256. An
// area that is empty or not finite gives none, which means the picture's own size.
std::optional<int> decodeSize(qreal maxWidth, qreal maxHeight, qreal devicePixelRatio) {
    const qreal side = std::max(maxWidth, maxHeight);
    if (!std::isfinite(side) || !(side > 0)) return std::nullopt;
    const qreal pixels = side * devicePixelRatio;
    if (!std::isfinite(pixels) || !(pixels > 0)) return std::nullopt;
    // Tested before the cast, because a value beyond the range of int must not be converted. The
    // final min is still needed, since rounding up can pass the maximum.
    if (pixels >= kMaxDecodeSize) return kMaxDecodeSize;
    const int whole = int(std::ceil(pixels));
    const int stepped = (whole + kDecodeStep - 1) / kDecodeStep * kDecodeStep;
    return std::min(stepped, kMaxDecodeSize);
}

}  // namespace connection_pose

// --- PosePicture -------------------------------------------------------------------------

PosePicture::PosePicture(const QString &folder, OrvoConnectionVisualState state, QWidget *parent)
    : QWidget(parent), path_(connection_pose::picturePath(folder, state)), state_(state) {
    setObjectName(QStringLiteral("connection-pose-") + stateName(state));
    // Mouse events pass through to what lies beneath, so a picture does not swallow taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Takes the eased value as it is, overshoot included. paintEvent clamps it for the opacity but not
// for the scale.
void PosePicture::setProgress(qreal progress) {
    progress_ = progress;
    update();
}

void PosePicture::resizeEvent(QResizeEvent *) { decode(); }

void PosePicture::decode() {
    if (width() <= 0 || height() <= 0) return;
    const std::optional<int> size = connection_pose::decodeSize(width(), height(), devicePixelRatioF());
    // decoded_ is needed beside the size because none is a valid decode size too. A failed read
    // also counts as decoded, so an unreadable file is not tried again until the size changes.
    if (decoded_ && size == decodedAt_) return;
    // The key joins path and size, so one picture can be cached at several sizes. Zero stands for
    // none, and decodeSize does not return zero itself.
    const auto keyAt = [this](std::optional<int> at) { return QStringLiteral("pose:%1@%2").arg(path_).arg(at.value_or(0)); };
    // The cache keeps what is shown; a size left behind would stay decoded for nothing.
    if (decoded_) QPixmapCache::remove(keyAt(decodedAt_));
    decoded_ = true;
    decodedAt_ = size;
    const QString key = keyAt(size);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        image_ = cached.toImage();
        fallback_ = false;
        update();
        return;
    }
    QImageReader reader(path_);
    pinPictureFormat(reader);
    if (size) {
        // Both sides at most the decode size; the poses are square, so both are that size.
        QSize scaled = reader.size();
        // An 800 by 400 picture at size 256 becomes 256 by 128. A reader that cannot tell the size
        // beforehand gets the full square.
        if (scaled.isValid() && !scaled.isEmpty()) scaled.scale(*size, *size, Qt::KeepAspectRatio);
        else scaled = QSize(*size, *size);
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        // fallback_ is still false at the first failure, so repeated failures at other sizes are
        // not logged again.
        if (!fallback_) qWarning().noquote() << "[Dashboard] pose picture unreadable:" << path_ << reader.errorString();
        image_ = QImage();
        fallback_ = true;
        update();
        return;
    }
    fallback_ = false;
    // In the pixmap's own format the cache and this view share one copy of the pixels.
    image_ = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPixmapCache::insert(key, QPixmap::fromImage(image_));
    update();
}

void PosePicture::paintEvent(QPaintEvent *) {
    const qreal opacity = std::clamp(progress_, 0.0, 1.0);
    if (opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity);
    // Progress 0 draws at 0.94, 0.5 at 0.97 and 1 at full size. An overshoot to 1.05 gives 1.003,
    // which makes the slight bounce. The translations around the scaling keep the centre fixed.
    const qreal scale = kEnterScale + (1 - kEnterScale) * progress_;
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    if (fallback_ || image_.isNull()) {
        // Without a fallback, a missing image means that nothing has been decoded yet, so nothing
        // is drawn.
        if (!fallback_) return;
        const qreal side = ScreenScale::icon(kFallbackIconSize);
        const Glyph &glyph = state_ == State::connected ? Glyph::verified : Glyph::shieldOutlined;
        QFont font(glyph.family);
        font.setPixelSize(std::max(1, int(std::lround(side))));
        p.setFont(font);
        p.setPen(connect_button::lookOf(state_).accent);
        p.drawText(QRectF(rect()), Qt::AlignCenter, glyph.text());
        return;
    }
    // Whole and centred in the area.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                        fitted.height());
    p.drawImage(target, image_);
}

// --- ConnectionPoseView -----------------------------------------------------------------

ConnectionPoseView::ConnectionPoseView(QWidget *parent, const QString &assetFolder)
    : QWidget(parent), folder_(assetFolder) {
    setObjectName(QStringLiteral("connection-pose-view"));
    // The scene is created first because later siblings stack above earlier ones, which keeps the
    // pictures on top of it.
    scene_ = new ConnectionSceneLayer(false, this);
    scene_->setObjectName(QStringLiteral("connection-shared-scene"));
    // The first pose shows at once, without a switch.
    current_ = new PosePicture(folder_, state_, this);
    current_->setProgress(1);
    new KitHooks(this, [this] { applyTheme(); });
}

// The guards turn null when their pictures are deleted, so this counts the ones still alive. The
// null entries themselves stay in the list until the next sendOut.
int ConnectionPoseView::leavingCount() const {
    return int(std::count_if(leaving_.begin(), leaving_.end(), [](const auto &p) { return !p.isNull(); }));
}

// Returning to an earlier state builds a new picture even while the old one for that state is
// still leaving.
void ConnectionPoseView::setVisualState(OrvoConnectionVisualState state) {
    if (state == state_ && current_) return;
    state_ = state;
    if (current_) sendOut(current_);
    auto *picture = new PosePicture(folder_, state, this);
    picture->setGeometry(pictureArea());
    // A child added to a visible parent stays hidden until it is shown. Raising it then puts it
    // above the pictures on their way out.
    picture->show();
    picture->raise();
    current_ = picture;
    bringIn(picture);
}

void ConnectionPoseView::bringIn(PosePicture *picture) {
    auto *animation = new QVariantAnimation(picture);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationOf(Timings::current().poseSwitchIn));
    QPointer<PosePicture> target(picture);
    connect(animation, &QVariantAnimation::valueChanged, picture, [target](const QVariant &v) {
        if (!target) return;
        // The linear position is kept apart from the eased progress so that sendOut can turn back
        // from it.
        target->controllerValue = v.toReal();
        target->setProgress(inCurve().valueForProgress(v.toReal()));
    });
    picture->controllerValue = 0;
    picture->setProgress(0);
    animation->setObjectName(QStringLiteral("pose-switch"));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ConnectionPoseView::sendOut(PosePicture *picture) {
    // A picture still coming in turns back from where it is.
    for (QVariantAnimation *running : picture->findChildren<QVariantAnimation *>(QStringLiteral("pose-switch")))
        running->stop();
    const qreal from = std::clamp(picture->controllerValue, 0.0, 1.0);
    leaving_.removeAll(nullptr);
    leaving_ << picture;
    // A picture that had not begun to appear has nothing to fade, so it goes without an animation.
    if (from <= 0) {
        picture->deleteLater();
        return;
    }
    auto *animation = new QVariantAnimation(picture);
    animation->setStartValue(from);
    animation->setEndValue(0.0);
    // The duration shrinks with the distance left: with 200 ms for the full way, a picture turned
    // back at 0.25 leaves in 50 ms.
    animation->setDuration(std::max(1, int(std::lround(durationOf(Timings::current().poseSwitchOut) * from))));
    QPointer<PosePicture> target(picture);
    connect(animation, &QVariantAnimation::valueChanged, picture, [target](const QVariant &v) {
        if (!target) return;
        target->controllerValue = v.toReal();
        target->setProgress(outCurve().valueForProgress(v.toReal()));
    });
    connect(animation, &QAbstractAnimation::finished, picture, [target] {
        if (target) target->deleteLater();
    });
    animation->setObjectName(QStringLiteral("pose-switch"));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QRect ConnectionPoseView::pictureArea() const {
    return rect().adjusted(kInsetSide, kInsetTop, -kInsetSide, -kInsetBottom);
}

// Leaving pictures are resized as well, so both sides of a cross-fade stay aligned while the
// button changes size.
void ConnectionPoseView::resizeEvent(QResizeEvent *) {
    scene_->setGeometry(rect());
    const QRect area = pictureArea();
    if (current_) current_->setGeometry(area);
    for (const auto &picture : leaving_)
        if (picture) picture->setGeometry(area);
}

// Without a theme controller the scene is set to its light form.
void ConnectionPoseView::applyTheme() {
    const ThemeController *controller = ThemeController::find(this);
    scene_->setDark(controller && controller->isDark());
}

}  // namespace orvo
