/*
 * Lays the dashboard's connection pieces out on and around a picture card, and restyles them when
 * the width, the window height or the theme changes. The panel's resize picks one of two
 * arrangements and rebuilds the layouts around the same widgets, while the window's height,
 * watched through an event filter, sizes the connect button's box. Colours go from the theme
 * through applyTheme into the two boxes and the card, which store them and repaint. The card
 * decodes its picture on resize, keeps the result in QPixmapCache, and paints from the decode it
 * holds.
 */
#include "app/screens/connect/brand_scene_panel.h"

#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QString kScenePicture = QStringLiteral(":/assets/brand-scene.png");
// Decode widths are rounded up to a multiple of this, in device pixels: 1067 becomes 1152.
constexpr int kDecodeStep = 128;

// Design sizes of the stage.
constexpr qreal kColumnGap = 20;
constexpr qreal kStackGap = 14;
constexpr qreal kRightColumnGap = 18;
constexpr qreal kCardInnerGap = 10;
constexpr qreal kStatusRowGap = 8;
constexpr qreal kCardPadding = 12;
constexpr qreal kBoxPadding = 16;
constexpr qreal kBoxRadius = 32;
constexpr qreal kWideRadius = 60;
constexpr qreal kWideFootRadius = 18;

// Layout margins and spacings are whole pixels, so the scaled design size is rounded to the
// nearest one.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

}  // namespace

namespace brand_scene {

bool twoColumns(qreal width) { return width >= kTwoColumnWidth; }

// A window 600 high gives 240; one 400 high would give 160 and is raised to 200, one 900 high
// would give 360 and is cut to 300.
qreal connectionBoxHeight(qreal windowHeight) { return std::clamp(0.4 * windowHeight, 200.0, 300.0); }

}  // namespace brand_scene

// --- TintedBox ---------------------------------------------------------------------------

TintedBox::TintedBox(QWidget *content, QWidget *parent) : QWidget(parent), content_(content) {
    auto *layout = new QVBoxLayout(this);
    const int pad = px(kBoxPadding);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(0);
    layout->addWidget(content_);
    content_->installEventFilter(this);
    // isHidden() tells whether the content itself was hidden. isVisible() would not do here:
    // content inside a hidden box is never visible, so the box could not come back.
    setVisible(!content_->isHidden());
}

void TintedBox::setEmphasised(bool emphasised) {
    emphasised_ = emphasised;
    update();
}

void TintedBox::setColours(const QColor &plain, const QColor &primary, const QColor &outline) {
    plain_ = plain;
    primary_ = primary;
    outline_ = outline;
    update();
}

bool TintedBox::eventFilter(QObject *watched, QEvent *event) {
    // The ToParent events arrive when the content's own shown or hidden state changes, even while
    // an ancestor is hidden, so the box follows without waiting to be on screen.
    if (watched == content_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(!content_->isHidden());
    return QWidget::eventFilter(watched, event);
}

void TintedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::radius(kBoxRadius);
    p.setPen(QPen(outline_, 1));
    p.setBrush(emphasised_ ? primary_ : plain_);
    // The half-pixel inset keeps the one-wide outline, which is centred on its path, inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// --- SceneCard -----------------------------------------------------------------------------

SceneCard::SceneCard(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("dashboard-scene-card")); }

void SceneCard::setRadii(qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft) {
    radii_[0] = topLeft;
    radii_[1] = topRight;
    radii_[2] = bottomRight;
    radii_[3] = bottomLeft;
    update();
}

void SceneCard::setOutline(const QColor &outline) {
    outline_ = outline;
    update();
}

void SceneCard::setShade(const QColor &shade) {
    shade_ = shade;
    update();
}

void SceneCard::resizeEvent(QResizeEvent *) { decode(); }

// Chooses a decode size for the card's present size, then takes the picture from the cache or
// reads it from the resource. It returns early when the size chosen is the one already held.
void SceneCard::decode() {
    if (width() <= 0 || height() <= 0) return;
    QImageReader reader(kScenePicture);
    pinPictureFormat(reader);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        picture_ = QImage();
        return;
    }
    // Cover: the picture's smaller scale that still fills the card, in device pixels,
    // rounded up to a step so that small resizes reuse one decode.
    const qreal dpr = devicePixelRatioF();
    // For a stored picture of 1600x900 and a 400x300 card at ratio 2, the card is 800x600 device
    // pixels and the cover size about 1067x600. The width steps up to 1152 and the height follows
    // the stored proportions to 648. The width never exceeds the stored one, so the decode does
    // not enlarge the picture.
    const QSizeF cover = QSizeF(stored).scaled(QSizeF(size()) * dpr, Qt::KeepAspectRatioByExpanding);
    int w = int(std::ceil(cover.width()));
    w = std::min(stored.width(), (w + kDecodeStep - 1) / kDecodeStep * kDecodeStep);
    const QSize target(w, std::max(1, int(std::lround(qreal(stored.height()) * w / stored.width()))));
    // A null picture does not count as done, so a failed read is tried again on the next resize.
    if (target == decodedFor_ && !picture_.isNull()) return;
    // The cache keeps what is shown; a size left behind would stay decoded for nothing.
    if (decodedFor_.isValid()) QPixmapCache::remove(QStringLiteral("brand-scene@%1").arg(decodedFor_.width()));
    // The width alone is enough for the key, since the height is derived from it and the stored
    // proportions.
    const QString key = QStringLiteral("brand-scene@%1").arg(w);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        picture_ = cached.toImage();
    } else {
        // The reader delivers the picture already scaled, so no full-size image is kept here.
        reader.setScaledSize(target);
        picture_ = reader.read();
        if (picture_.isNull()) qWarning().noquote() << "[Dashboard] brand scene unreadable:" << reader.errorString();
        else QPixmapCache::insert(key, QPixmap::fromImage(picture_));
    }
    decodedFor_ = target;
    update();
}

void SceneCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    qreal radii[4];
    // The radii are held in design units and scaled at paint time.
    for (int i = 0; i < 4; ++i) radii[i] = ScreenScale::radius(radii_[i]);
    const QPainterPath path = roundedCornersPath(r, radii[0], radii[1], radii[2], radii[3]);
    if (!picture_.isNull()) {
        p.save();
        p.setClipPath(path);
        const QSizeF cover = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // The cover size is in logical pixels here, whatever the decode's size. The offset is zero
        // or negative: a 533-wide cover on a 400-wide card starts at -66.5, and the clip drops
        // both sides evenly.
        p.drawImage(QRectF(QPointF((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover), picture_);
        if (shade_.isValid()) {
            // Deepest over the sky at the top, thinning out over the waves.
            QLinearGradient shade(0, 0, 0, height());
            shade.setColorAt(0, withOpacity(shade_, 0.9));
            shade.setColorAt(0.6, withOpacity(shade_, 0.55));
            shade.setColorAt(1, withOpacity(shade_, 0.2));
            p.fillRect(rect(), shade);
        }
        // Lifts the corner clip before the outline is drawn; with it in place the outer half of
        // the line would be cut away.
        p.restore();
    }
    p.setPen(QPen(outline_, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// --- BrandScenePanel -----------------------------------------------------------------------

BrandScenePanel::BrandScenePanel(QWidget *connectButton, QWidget *statusCard, QWidget *zoneButton,
                                 QWidget *routeModeControl, QWidget *usageNote, QWidget *parent)
    : QWidget(parent), usageNote_(usageNote) {
    setObjectName(QStringLiteral("dashboard-connection-stage"));

    connectionBox_ = new QWidget(this);
    connectionBox_->setObjectName(QStringLiteral("dashboard-connection-control"));
    auto *box = new QVBoxLayout(connectionBox_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(connectButton);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName(QStringLiteral("dashboard-status-row"));
    auto *row = new QHBoxLayout(statusRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(kStatusRowGap));
    row->addWidget(statusCard, 1);
    row->addWidget(routeModeControl, 0);

    sceneCard_ = new SceneCard(this);
    statusBox_ = new TintedBox(statusRow_, this);
    statusBox_->setObjectName(QStringLiteral("dashboard-status-box"));
    zoneBox_ = new TintedBox(zoneButton, this);
    zoneBox_->setObjectName(QStringLiteral("dashboard-zone-box"));
    usageNote_->setParent(this);

    // Starts with one column so that the pieces have a layout from the beginning; resizeEvent
    // switches once the real width is known.
    arrange(false);
    updateBoxHeight();
    attach();
}

void BrandScenePanel::arrange(bool two) {
    // arranged_ lets the first call through, when the requested arrangement equals the initial
    // value of twoColumns_.
    if (arranged_ && two == twoColumns_) return;
    arranged_ = true;
    twoColumns_ = two;
    // Layouts go, the pieces stay: the new layouts take them again.
    delete layout();
    // A widget accepts a new layout only after its old one is gone, so the card's layout is
    // deleted as well as the panel's. On the first call both are null, which delete accepts.
    delete sceneCard_->layout();

    const int pad = px(kCardPadding);
    auto *card = new QVBoxLayout(sceneCard_);
    card->setContentsMargins(pad, pad, pad, pad);
    card->setSpacing(px(kCardInnerGap));
    card->addWidget(connectionBox_);

    if (two) {
        // Adding the box to this layout makes it a child of the card; the narrow branch adds it to
        // the panel's layout, which takes it back.
        card->addWidget(statusBox_);
        sceneCard_->setRadii(kWideRadius, kWideRadius, kWideRadius, kWideFootRadius);
        statusBox_->setEmphasised(false);
        zoneBox_->setEmphasised(true);
        auto *columns = new QHBoxLayout(this);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(px(kColumnGap));
        // Top alignment leaves the card at the height it asks for instead of stretching it to
        // match the right column.
        columns->addWidget(sceneCard_, 6, Qt::AlignTop);
        auto *right = new QVBoxLayout;
        right->setSpacing(px(kRightColumnGap));
        right->addWidget(zoneBox_);
        right->addWidget(usageNote_);
        right->addStretch(1);
        columns->addLayout(right, 5);
    } else {
        sceneCard_->setRadii(kBoxRadius, kBoxRadius, kBoxRadius, kBoxRadius);
        statusBox_->setEmphasised(true);
        zoneBox_->setEmphasised(false);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(px(kStackGap));
        column->addWidget(sceneCard_);
        column->addWidget(statusBox_);
        column->addWidget(zoneBox_);
        column->addWidget(usageNote_);
        // Height beyond what the pieces ask for stays below them.
        column->addStretch(1);
    }
}

void BrandScenePanel::updateBoxHeight() {
    const QWidget *top = window();
    const qreal windowHeight = top ? top->height() : height();
    connectionBox_->setFixedHeight(int(std::lround(brand_scene::connectionBoxHeight(windowHeight))));
}

void BrandScenePanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(brand_scene::twoColumns(width()));
    updateBoxHeight();
}

void BrandScenePanel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) attach();
}

void BrandScenePanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
    updateBoxHeight();
}

bool BrandScenePanel::eventFilter(QObject *watched, QEvent *event) {
    // The window can change height while the panel keeps its size, so resizeEvent alone would miss
    // it.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) updateBoxHeight();
    return QWidget::eventFilter(watched, event);
}

// Runs at construction, on reparenting and on each show. The show matters because moving an
// ancestor to another window sends no ParentChange to the panel.
void BrandScenePanel::attach() {
    QWidget *top = window();
    // A panel without a parent is its own window; its resizeEvent already updates the box height,
    // so no filter is needed.
    if (top != this && top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    if (ThemeController *controller = ThemeController::find(this)) {
        // Dropping the previous connection first keeps repeated calls from stacking up several
        // applyTheme calls per change.
        disconnect(themeConnection_);
        themeConnection_ = connect(controller, &ThemeController::changed, this, &BrandScenePanel::applyTheme);
    }
    applyTheme();
}

void BrandScenePanel::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const QColor outline = s.outlineVariant.isValid() ? s.outlineVariant : s.outline;
    const QColor plain = withOpacity(s.surface, 0.9);
    const QColor primary = withOpacity(s.primaryContainer.isValid() ? s.primaryContainer : s.primary, 0.92);
    statusBox_->setColours(plain, primary, outline);
    zoneBox_->setColours(plain, primary, outline);
    sceneCard_->setOutline(outline);
    const ThemeData &theme = kitTheme(this);
    // An invalid colour makes the card's painting skip the shade.
    sceneCard_->setShade(theme.isDark() ? theme.pageBackground : QColor());
}

}  // namespace orvo
