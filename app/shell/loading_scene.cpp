/*
 * Paints a full-window scene of a backdrop, a portrait and a card, and spreads the image decoding
 * over event-loop turns so that the first frame is not held up. relayout() places the pieces and
 * tells each picture view the width it needs; a view that lacks it notes the width as pending and
 * signals the scene. The scene starts a zero timer, but only once it has been painted, and
 * decodeOne() then serves the logo and one picture per turn until nothing is pending. Static
 * pictures describe the stored files, from which the smallest sufficient one is read.
 */
#include "app/shell/loading_scene.h"

#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

constexpr int kRenditionDivisors[] = {8, 4, 2, 1};  // smallest first

// Multiplies the alpha the colour already has: one at 0.5 with opacity 0.82 ends at 0.41, not at
// 0.82.
QColor withAlpha(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The card's own paint: the page colour at 96 % with a thin primary border.
class SceneCard : public QWidget {
public:
    using QWidget::QWidget;
    QColor fill;
    QColor border;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-pixel inset puts the border on whole
        // pixels and keeps its outer half from being cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 40, 40);
    }
};

}  // namespace

void pinPictureFormat(QImageReader &reader) {
    // Has to happen before the reader's first size() or read(), which is when it picks its
    // decoder.
    reader.setFormat(QFileInfo(reader.fileName()).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
}

QPixmap roundedLogo(qreal side, qreal radius, qreal dpr) {
    // Physical pixels: a side of 40 at ratio 1.5 gives 60, read from the 128 wide file and scaled
    // down. The lower bound keeps the pixmap from being empty when the side is 0.
    const int px = std::max(1, int(std::ceil(side * dpr)));
    QImageReader reader(StagedPicture::logo().renditionFor(px));
    pinPictureFormat(reader);
    reader.setScaledSize(QSize(px, px));
    const QImage logo = reader.read();
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    // A logo that cannot be read gives a fully transparent pixmap, so callers never get a null
    // one.
    if (logo.isNull()) return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, px, px), radius * dpr, radius * dpr);
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, px, px), logo);
    // The painting above is in physical pixels, which is why the radius is multiplied by the
    // ratio. Setting the ratio before it would make the painter scale everything a second time,
    // and the painter must have let go of the pixmap before it is changed.
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

// --- StagedPicture ---------------------------------------------------------------

int StagedPicture::renditionWidth(int decodeWidth) const {
    // The first width that suffices is the smallest, given the order of the divisors. For 1920 the
    // candidates are 240, 480, 960 and 1920: a request for 700 gets 960, and one for 2500 falls
    // through to the full 1920.
    for (int divisor : kRenditionDivisors) {
        const int width = storedWidth / divisor;
        if (width >= decodeWidth) return width;
    }
    return storedWidth;
}

QString StagedPicture::renditionFor(int decodeWidth) const {
    const int width = renditionWidth(decodeWidth);
    // The full picture carries no width in its name, so it must not go through the pattern below.
    if (width == storedWidth) return base + u'.' + suffix;
    return QStringLiteral("%1-%2.%3").arg(base).arg(width).arg(suffix);
}

const StagedPicture &StagedPicture::backdrop() {
    // Stored 1920 wide: a desktop window never shows more of it.
    static const StagedPicture picture{QStringLiteral(":/assets/loading-scene"), QStringLiteral("webp"), 1920,
                                       qreal(loading_scene::kBackdropWidth) / loading_scene::kBackdropHeight};
    return picture;
}

const StagedPicture &StagedPicture::portrait() {
    static const StagedPicture picture{QStringLiteral(":/assets/loading-portrait"), QStringLiteral("webp"), 1280,
                                       5016.0 / 6270.0};
    return picture;
}

const StagedPicture &StagedPicture::logo() {
    static const StagedPicture picture{QStringLiteral(":/assets/logo"), QStringLiteral("png"), 1024, 1.0};
    return picture;
}

// --- layout ----------------------------------------------------------------------

namespace loading_scene {

int backdropDecodeWidth(QSizeF page, qreal devicePixelRatio) {
    // The width the picture has once it covers the page, which exceeds the page's own width when
    // the page is narrower in shape. A page of 1280 by 800 needs 800 * 6688 / 3764, about 1421.5,
    // so 1422 pixels at ratio 1; requestWidth() caps larger results at the stored width.
    const qreal cover = std::max(page.width(), page.height() * kBackdropWidth / kBackdropHeight);
    return std::clamp(int(std::ceil(cover * devicePixelRatio)), 1, kBackdropWidth);
}

int portraitDecodeWidth(qreal boxWidth, qreal devicePixelRatio) {
    return std::clamp(int(std::ceil(boxWidth * devicePixelRatio)), 1, kPortraitMaxWidth);
}

Layout layoutFor(QSizeF safeArea) {
    const qreal w = safeArea.width();
    const qreal h = safeArea.height();
    Layout layout;
    // Both limits must hold: a window of 1000 by 400 is wide enough but too low, so it is stacked.
    layout.sideBySide = w >= 720 && h >= 440;
    if (layout.sideBySide) {
        // The portrait ends at 0.48 of the width and the card column starts at 0.52 or later, so
        // they cannot overlap. At 1200 by 800 the portrait spans 24 to 576 and the column, capped
        // at 560, starts at 640.
        layout.portraitBox = QRectF(24, 24, std::max<qreal>(0, 0.48 * w - 24), std::max<qreal>(0, h - 48));
        const qreal column = std::min(0.48 * w, 560.0);
        layout.cardColumn = QRectF(w - column, 0, column, h);
        layout.columnWidth = column;
    } else {
        // Leaves 16 on either side, and the outer bound keeps a window under 32 wide from giving a
        // negative width. At 400 by 600 the column is 368 wide and the portrait 276 high.
        layout.columnWidth = std::max<qreal>(0, std::min(w - 32, 520.0));
        layout.portraitBox = QRectF(0, 0, layout.columnWidth, std::min(0.46 * h, 360.0));
        layout.cardColumn = QRectF(0, 0, w, h);
    }
    return layout;
}

}  // namespace loading_scene

// --- StagedPictureView -------------------------------------------------------------

StagedPictureView::StagedPictureView(const StagedPicture &picture, Fit fit, Qt::Alignment alignment,
                                     QWidget *parent)
    : QWidget(parent), picture_(picture), fit_(fit), alignment_(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StagedPictureView::requestWidth(int decodeWidth) {
    // Never wider than the widest file: scaling up only costs memory.
    const int width = std::min(decodeWidth, picture_.storedWidth);
    // Every relayout asks again, so an unchanged width must cost nothing. This also means that a
    // failed decode is not repeated until another width is asked for.
    if (width == requestedWidth_) return;
    requestedWidth_ = width;
    // Back at the width already shown before the other decode ran: with 1422 decoded, a request
    // for 1600 followed by one for 1422 cancels the wait.
    if (width == decodedWidth_ && !image_.isNull()) {
        pendingWidth_ = 0;
        return;
    }
    // Overwrites a width still waiting, so of several sizes passed through in one drag only the
    // latest is decoded.
    pendingWidth_ = width;
    emit decodeWanted();
}

void StagedPictureView::decodeNow() {
    if (pendingWidth_ <= 0) return;
    const int width = pendingWidth_;
    // Cleared before the read, whatever its result: were it left set after a failure, decodeOne()
    // would schedule itself over and over for the same file.
    pendingWidth_ = 0;
    const QString path = picture_.renditionFor(width);
    QImageReader reader(path);
    pinPictureFormat(reader);
    // Asks for the size ahead of the pixels so that the reader can scale while decoding. A 960 by
    // 540 file wanted at 700 becomes 700 by 394; a file no wider than the request is read as it
    // is.
    const QSize stored = reader.size();
    if (stored.isValid() && stored.width() > width)
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(qreal(stored.height()) * width / stored.width())))));
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        // The old image stays; the page still shows its background.
        qWarning().noquote() << "[LoadingScene] cannot decode" << path << ":" << reader.errorString();
        return;
    }
    image_ = std::move(decoded);
    decodedFrom_ = path;
    decodedWidth_ = width;
    update();
}

void StagedPictureView::paintEvent(QPaintEvent *) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const qreal sx = qreal(width()) / image_.width();
    const qreal sy = qreal(height()) / image_.height();
    // Cover takes the larger factor and lets the picture overhang, contain the smaller and leaves
    // a margin. For an image of 1600 by 900 in 800 by 600, cover draws about 1067 by 600 and
    // contain 800 by 450.
    const qreal s = fit_ == Fit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(image_.width() * s, image_.height() * s);
    // Centred unless an alignment flag says otherwise. With cover the offset can be negative,
    // which cuts both sides equally; aligned left, the overhang is lost on the right alone.
    qreal x = (width() - size.width()) / 2;
    qreal y = (height() - size.height()) / 2;
    if (alignment_ & Qt::AlignLeft) x = 0;
    if (alignment_ & Qt::AlignRight) x = width() - size.width();
    if (alignment_ & Qt::AlignTop) y = 0;
    if (alignment_ & Qt::AlignBottom) y = height() - size.height();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(x, y), size), image_);
}

// --- LoadingScene ------------------------------------------------------------------

LoadingScene::LoadingScene(const QString &title, const QString &subtitle, const QString &version, QWidget *content,
                           QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("loading-scene"));
    backdrop_ = new StagedPictureView(StagedPicture::backdrop(), StagedPictureView::Fit::cover,
                                      Qt::AlignLeft | Qt::AlignVCenter, this);
    backdrop_->setObjectName(QStringLiteral("landing-scene-image"));
    portrait_ = new StagedPictureView(StagedPicture::portrait(), StagedPictureView::Fit::contain,
                                      Qt::AlignHCenter | Qt::AlignBottom, this);
    portrait_->setObjectName(QStringLiteral("landing-hero-image"));
    for (StagedPictureView *view : {backdrop_, portrait_})
        connect(view, &StagedPictureView::decodeWanted, this, &LoadingScene::scheduleDecode);

    const ScrollColumn scroll = transparentScrollColumn(this);
    scroll_ = scroll.scroll;
    column_ = scroll.column;
    QVBoxLayout *columnLayout = scroll.layout;
    columnLayout->setSpacing(0);
    // Together with the stretch added after the card, this centres the column's content vertically
    // when the window is higher than it needs.
    columnLayout->addStretch(1);
    // The stacked layout's portrait sits in the scrolled column above the card.
    portraitSlot_ = new QWidget;
    auto *slotLayout = new QVBoxLayout(portraitSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(portraitSlot_);
    portraitGap_ = new QWidget;
    portraitGap_->setFixedHeight(16);
    columnLayout->addWidget(portraitGap_);

    auto *card = new SceneCard;
    card_ = card;
    card_->setObjectName(QStringLiteral("landing-card"));
    auto *cardLayout = new QVBoxLayout(card_);
    cardLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    logo_ = pictureLabel();
    logo_->setFixedSize(40, 40);
    title_ = wrappedLabel();
    header->addWidget(logo_, 0, Qt::AlignVCenter);
    header->addWidget(title_, 1);
    cardLayout->addLayout(header);
    cardLayout->addSpacing(14);
    subtitle_ = wrappedLabel();
    subtitle_->setTextFormat(Qt::RichText);
    subtitle_->setFont(ScreenScale::pixelFont(13));
    cardLayout->addWidget(subtitle_);
    cardLayout->addSpacing(18);
    if (content) cardLayout->addWidget(content);
    // A widget rather than layout spacing, so that setTexts() can hide the gap along with the
    // version line.
    versionGap_ = new QWidget;
    versionGap_->setFixedHeight(14);
    cardLayout->addWidget(versionGap_);
    version_ = textLabel(QStringLiteral("landing-version"));
    version_->setFont(ScreenScale::pixelFont(11));
    cardLayout->addWidget(version_);

    columnLayout->addWidget(card_);
    columnLayout->addStretch(1);

    // These three reach into the labels, the card and the column, so they come after everything is
    // built. The widths relayout() asks for here stay pending until the first paint.
    setTexts(title, subtitle, version);
    applyColours();
    relayout();
}

// The subtitle is escaped before its newlines become break tags; the other way round the tags
// themselves would be escaped and shown as text.
void LoadingScene::setTexts(const QString &title, const QString &subtitle, const QString &version) {
    title_->setText(title);
    // Rich text only for the line height; the text itself stays plain.
    subtitle_->setText(QStringLiteral("<div style=\"line-height:160%\">%1</div>")
                           .arg(subtitle.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
    version_->setText(version);
    version_->setVisible(!version.isEmpty());
    versionGap_->setVisible(!version.isEmpty());
}

bool LoadingScene::isDark() const { return palette().color(QPalette::Base).lightness() < 128; }

QColor LoadingScene::pageBackground() const {
    return isDark() ? QColor(0x15, 0x1B, 0x20) : palette().color(QPalette::Base);
}

QColor LoadingScene::textColour() const {
    return isDark() ? QColor(0xF8, 0xEE, 0xE3) : palette().color(QPalette::Text);
}

void LoadingScene::applyColours() {
    const QColor text = textColour();
    const auto setColour = [](QLabel *label, const QColor &colour) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    };
    setColour(title_, text);
    setColour(subtitle_, withAlpha(text, 0.82));
    setColour(version_, withAlpha(text, 0.72));
    // The cast holds because the constructor puts nothing but a SceneCard into card_.
    auto *card = static_cast<SceneCard *>(card_);
    card->fill = withAlpha(pageBackground(), 0.96);
    card->border = withAlpha(palette().color(QPalette::Highlight), 0.40);
    card_->update();
    update();
}

void LoadingScene::applyCardForm(bool wide) {
    const int padding = wide ? 22 : 18;
    card_->layout()->setContentsMargins(padding, padding, padding, padding);
    title_->setFont(ScreenScale::pixelFont(wide ? 25 : 22, 700));
}

void LoadingScene::relayout() {
    const QSizeF area = size();
    layout_ = loading_scene::layoutFor(area);
    backdrop_->setGeometry(rect());
    backdrop_->lower();
    auto *columnLayout = static_cast<QVBoxLayout *>(column_->layout());
    const qreal dpr = devicePixelRatioF();
    if (layout_.sideBySide) {
        if (portrait_->parentWidget() != this) {
            // setParent() hides the widget it moves, hence the show() after it.
            portrait_->setParent(this);
            portrait_->show();
        }
        // Lifts the fixed size the stacked form sets; otherwise setGeometry() would be held to
        // that old size.
        portrait_->setMinimumSize(0, 0);
        portrait_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        portrait_->setGeometry(layout_.portraitBox.toAlignedRect());
        portraitSlot_->hide();
        portraitGap_->hide();
        scroll_->setGeometry(layout_.cardColumn.toAlignedRect());
        columnLayout->setContentsMargins(24, 24, 24, 24);
        applyCardForm(true);
    } else {
        if (portrait_->parentWidget() != portraitSlot_) {
            portraitSlot_->layout()->addWidget(portrait_);
            portrait_->show();
        }
        // The fixed size is what makes the scrolled column reserve room for the portrait, which
        // has no size hint of its own.
        portrait_->setFixedSize(layout_.portraitBox.size().toSize());
        portraitSlot_->show();
        portraitGap_->show();
        scroll_->setGeometry(rect());
        // Centres the column: a width of 1000 with a column of 520 gives margins of 240, and
        // narrow windows get 16.
        const int side = int(std::max<qreal>(16, (area.width() - layout_.columnWidth) / 2));
        columnLayout->setContentsMargins(side, 16, side, 16);
        applyCardForm(false);
    }
    columnLayout->invalidate();
    // Every resize lays the scene out again; the logo, decoded from its file, depends
    // only on the pixel ratio.
    if (dpr != logoRatio_) {
        // Starts at 0, which no real ratio equals, so the first relayout marks the logo as
        // pending.
        logoRatio_ = dpr;
        logoPending_ = true;
        scheduleDecode();
    }
    backdrop_->requestWidth(loading_scene::backdropDecodeWidth(area, dpr));
    portrait_->requestWidth(loading_scene::portraitDecodeWidth(layout_.portraitBox.width(), dpr));
}

void LoadingScene::scheduleDecode() {
    // Before the first frame the background comes first; the paint schedules it then.
    if (!painted_ || decodeScheduled_) return;
    // Requests made before the timer fires share it, so the logo and both pictures do not start
    // one each.
    decodeScheduled_ = true;
    QTimer::singleShot(0, this, &LoadingScene::decodeOne);
}

void LoadingScene::decodeOne() {
    decodeScheduled_ = false;
    // The logo comes with the first picture: its file is small, but the first image read
    // looks through every image plugin, which the first frame need not wait for.
    if (logoPending_) {
        logoPending_ = false;
        logo_->setPixmap(roundedLogo(40, 12, logoRatio_));
    }
    // One picture per turn, the backdrop first.
    for (StagedPictureView *view : {backdrop_, portrait_}) {
        if (view->hasPendingDecode()) {
            view->decodeNow();
            break;
        }
    }
    // Goes through the timer again instead of looping, so that input and painting get their turn
    // between two decodes.
    if (backdrop_->hasPendingDecode() || portrait_->hasPendingDecode()) scheduleDecode();
}

void LoadingScene::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), pageBackground());
    // The portrait moves between the scene and its column as the layout changes, and a
    // widget moved in while its new parent's updates are held keeps them off after the
    // parent's come back: drawn here, the scene's are on, so the portrait's are too.
    if (!portrait_->updatesEnabled()) {
        portrait_->setUpdatesEnabled(true);
        portrait_->update();
    }
    if (!painted_) {
        // Set before the call, since scheduleDecode() does nothing while it is false. The timer
        // fires only after this paint has returned, and picks up what the layouts so far left
        // pending.
        painted_ = true;
        scheduleDecode();
    }
}

void LoadingScene::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void LoadingScene::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace orvo
