/*
 * Paints the referral poster and turns a widget into PNG bytes. The link becomes a module matrix
 * once, when the canvas is made; each paint then draws the text rows down from the top inset,
 * while the QR square hangs from the bottom one. The height calculation and the paint walk the
 * same rows with the same gaps, so a change to one needs the same change in the other. Canvas and
 * border are siblings, which keeps the border out of a capture of the canvas.
 */
#include "app/screens/referral/referral_poster.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvo {

namespace {

const QColor kGrey757575(0x75, 0x75, 0x75);
const QColor kGrey616161(0x61, 0x61, 0x61);
// The slogan leaves the application on the picture: it stays in English.
const QString kSlogan = QStringLiteral("Carry your privacy with you");

// The scaled size is rounded and then held at 1 or more, because setPixelSize does not accept
// zero.
QFont posterFont(qreal size, int weight, qreal spacing = 0, bool mono = false) {
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(std::max(1, int(std::lround(ScreenScale::font(size)))));
    font.setWeight(QFont::Weight(weight));
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// One line of the poster made of runs in their own fonts and colours, centred.
struct Run {
    QString text;
    QFont font;
    QColor colour;
};

// Runs are words without their separating blanks: a blank's width stands between them.
qreal gapOf(const QList<Run> &runs) { return runs.isEmpty() ? 0 : QFontMetricsF(runs.first().font).horizontalAdvance(u' '); }

// There is one gap fewer than there are runs: widths 40, 10 and 30 with a blank of 3 give 80 + 2 *
// 3 = 86.
qreal runsWidth(const QList<Run> &runs) {
    qreal w = 0;
    for (const Run &r : runs) w += QFontMetricsF(r.font).horizontalAdvance(r.text);
    return w + gapOf(runs) * std::max<qsizetype>(0, runs.size() - 1);
}

qreal runsHeight(const QList<Run> &runs) {
    qreal h = 0;
    for (const Run &r : runs) h = std::max(h, QFontMetricsF(r.font).height());
    return h;
}

// In a right-to-left language the first run stands at the right.
void drawRuns(QPainter &p, const QList<Run> &runs, qreal centreX, qreal top, bool rightToLeft) {
    const qreal height = runsHeight(runs);
    const qreal ascent = [&] {
        qreal a = 0;
        for (const Run &r : runs) a = std::max(a, QFontMetricsF(r.font).ascent());
        return a;
    }();
    // Taken from the runs in their given order, as runsWidth does; taken after the reversal it
    // could come from another font and shift the row off centre.
    const qreal gap = gapOf(runs);
    qreal x = centreX - runsWidth(runs) / 2;
    const QList<Run> ordered = [&] {
        QList<Run> list = runs;
        if (rightToLeft) std::reverse(list.begin(), list.end());
        return list;
    }();
    for (const Run &r : ordered) {
        p.setFont(r.font);
        p.setPen(r.colour);
        const QFontMetricsF m(r.font);
        p.drawText(QPointF(x, top + ascent + (height - m.height()) / 2), r.text);
        x += m.horizontalAdvance(r.text) + gap;
    }
}

}  // namespace

const QColor ReferralPoster::brandGreen(0x13, 0x79, 0x5B);

// --- QR code ------------------------------------------------------------------------------------

QrMatrix encodeQrCode(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    // The result is null when the text is empty or too long for level H. QRcode_free releases it
    // on either return path.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_H),
        QRcode_free);
    QrMatrix matrix;
    if (!code || code->width <= 0) return matrix;
    matrix.size = code->width;
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    // Each library byte holds several flags about its module; the lowest bit is the colour, 1 for
    // dark.
    for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

// The cell size comes from the square's width alone. A width of 165 with 33 modules gives cells of
// 5 and discs of radius 2.25, so neighbouring discs stay 0.5 apart.
void paintQrCode(QPainter &p, const QRectF &square, const QrMatrix &m, const QColor &colour) {
    if (m.isEmpty()) return;
    const qreal cell = square.width() / m.size;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // With 33 modules far is 26, so columns 26 to 32 belong to the right-hand eye. The
    // bottom-right corner has no eye and is drawn as data.
    auto inEye = [&](int x, int y) {
        const int far = m.size - 7;
        return (x < 7 && y < 7) || (x >= far && y < 7) || (x < 7 && y >= far);
    };
    for (int y = 0; y < m.size; ++y) {
        for (int x = 0; x < m.size; ++x) {
            if (!m.at(x, y) || inEye(x, y)) continue;
            const QPointF centre(square.left() + (x + 0.5) * cell, square.top() + (y + 0.5) * cell);
            p.drawEllipse(centre, cell * 0.45, cell * 0.45);
        }
    }
    // The finder eyes as rings around a disc.
    const QPoint corners[] = {{0, 0}, {m.size - 7, 0}, {0, m.size - 7}};
    for (const QPoint &corner : corners) {
        const QPointF centre(square.left() + (corner.x() + 3.5) * cell, square.top() + (corner.y() + 3.5) * cell);
        // The path fills by the odd-even rule, so the inner circle cuts a hole and leaves a ring
        // one cell wide. With the disc of radius 1.5, a line through the eye keeps the 1:1:3:1:1
        // proportion that QR readers search for.
        QPainterPath ring;
        ring.addEllipse(centre, 3.5 * cell, 3.5 * cell);
        ring.addEllipse(centre, 2.5 * cell, 2.5 * cell);
        p.drawPath(ring);
        p.drawEllipse(centre, 1.5 * cell, 1.5 * cell);
    }
    p.restore();
}

// The values follow the field order. A width of 300 gives 15, 165, 30 and 4.5.
PosterMetrics PosterMetrics::forWidth(qreal w) { return {0.05 * w, 0.55 * w, 0.1 * w, 0.015 * w}; }

// --- the canvas -----------------------------------------------------------------------------------

struct PosterCanvas::Lines {
    QList<Run> name, slogan, code, reward;
};

PosterCanvas::PosterCanvas(const QString &code, const QString &link, double rewardDays, QWidget *parent)
    : QWidget(parent), code_(code), link_(link), rewardDays_(rewardDays), qr_(encodeQrCode(link)) {
    setObjectName(QStringLiteral("referral-poster-capture"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The second callback also calls updateGeometry: row heights come from font metrics, so the
    // preferred height can change, and a repaint alone would keep the old one.
    new KitHooks(this, [this] { update(); }, [this] {
        updateGeometry();
        update();
    });
}

int PosterCanvas::shownDays() const { return int(std::trunc(rewardDays_)); }

PosterCanvas::Lines PosterCanvas::lines(qreal) const {
    // Without localizations the poster still draws: the name has a fixed fallback, the labels are
    // empty and the days are a bare number.
    const auto strings = AppLocalizations::of(this);
    const QColor green = ReferralPoster::brandGreen;
    Lines l;
    l.name = {{strings ? strings->appName() : QStringLiteral("OrvoVPN"), posterFont(22, 900, 1.5), green}};
    l.slogan = {{kSlogan, posterFont(10, 600, 0.8), kGrey757575}};
    l.code = {{strings ? strings->referralCode() : QString(), posterFont(13, 600), kGrey616161},
              {code_, posterFont(15, 900, 1.5, true), green}};
    l.reward = {{strings ? strings->usingCodeForExtra() : QString(), posterFont(11, 600), kGrey757575},
                {strings ? strings->extraDaysCount(shownDays()) : QString::number(shownDays()), posterFont(13, 900), green},
                {strings ? strings->daysFree() : QString(), posterFont(11, 600), kGrey757575}};
    return l;
}

// The parts that depend on the width add up to 0.728 W and the divider adds 1, so a width of 300
// gives 219.4 plus the four text rows. Rounding up keeps the last fraction from being cut off.
int PosterCanvas::heightForWidth(int width) const {
    const qreal w = width;
    const PosterMetrics m = PosterMetrics::forWidth(w);
    const Lines l = lines(w);
    const qreal h = m.inset + runsHeight(l.name) + 0.005 * w + runsHeight(l.slogan) + 0.02 * w + 1 + 0.02 * w +
                    runsHeight(l.code) + 0.008 * w + runsHeight(l.reward) + 0.025 * w + m.qr + m.inset;
    return int(std::ceil(h));
}

QSize PosterCanvas::sizeHint() const {
    const int w = width() > 0 ? width() : int(ScreenScale::scale(300));
    return {w, heightForWidth(w)};
}

QRectF PosterCanvas::qrRect() const {
    // Placed from the bottom edge, so spare height widens the gap under the reward row and not the
    // lower margin.
    const qreal w = width();
    const PosterMetrics m = PosterMetrics::forWidth(w);
    return {(w - m.qr) / 2, height() - m.inset - m.qr, m.qr, m.qr};
}

QRectF PosterCanvas::logoRect() const {
    const PosterMetrics m = PosterMetrics::forWidth(width());
    const QPointF centre = qrRect().center();
    return {centre.x() - m.logo / 2, centre.y() - m.logo / 2, m.logo, m.logo};
}

void PosterCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal w = width();
    const PosterMetrics m = PosterMetrics::forWidth(w);
    const qreal radius = ScreenScale::scale(16);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius, radius);
    // The clip is set before the white fill, so the corners outside it stay unpainted and come out
    // transparent in a capture.
    p.setClipPath(clip);
    p.fillRect(rect(), Qt::white);

    const Lines l = lines(w);
    const qreal centre = w / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal y = m.inset;
    drawRuns(p, l.name, centre, y, rtl);
    y += runsHeight(l.name) + 0.005 * w;
    drawRuns(p, l.slogan, centre, y, rtl);
    y += runsHeight(l.slogan) + 0.02 * w;
    p.fillRect(QRectF(m.inset + 0.05 * w, y, w - 2 * (m.inset + 0.05 * w), 1), withOpacity(ReferralPoster::brandGreen, 0.2));
    y += 1 + 0.02 * w;
    drawRuns(p, l.code, centre, y, rtl);
    y += runsHeight(l.code) + 0.008 * w;
    drawRuns(p, l.reward, centre, y, rtl);

    const QRectF qr = qrRect();
    paintQrCode(p, qr, qr_, ReferralPoster::brandGreen);

    // The logo on its white plate in the code's middle (level H carries the covered part).
    const QRectF logo = logoRect();
    // At a width of 300 the plate is 39 wide on a code of 165, about 5.6 percent of its area.
    // Level H restores roughly 30 percent of the codewords, so a larger logo or plate eats into
    // that reserve.
    const QRectF plate = logo.adjusted(-m.plateInset, -m.plateInset, m.plateInset, m.plateInset);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ReferralPoster::brandGreen, 0.12));
    p.drawRoundedRect(plate.translated(0, 1), 8, 8);
    p.setBrush(Qt::white);
    p.drawRoundedRect(plate, 8, 8);
    // Decoded at the first paint and kept for every later one. A failed read is kept too, and the
    // plate then stays white.
    static const QImage decoded = [] {
        QImageReader reader(StagedPicture::logo().renditionFor(512));
        pinPictureFormat(reader);
        reader.setScaledSize(QSize(512, 512));
        return reader.read();
    }();
    if (!decoded.isNull()) {
        p.save();
        QPainterPath logoClip;
        logoClip.addRoundedRect(logo, std::min<qreal>(12, logo.width() / 2), std::min<qreal>(12, logo.width() / 2));
        p.setClipPath(logoClip, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(logo, decoded);
        p.restore();
    }
}

// --- the poster -----------------------------------------------------------------------------------

namespace {

// The brand-green edge over the canvas; it takes no clicks.
class PosterBorder : public QWidget {
public:
    explicit PosterBorder(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the outline, so the rectangle below moves in by 1 to
        // keep the whole stroke inside the widget.
        p.setPen(QPen(withOpacity(ReferralPoster::brandGreen, 0.2), 2));
        p.setBrush(Qt::NoBrush);
        const qreal r = ScreenScale::scale(16);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
    }
};

}  // namespace

ReferralPoster::ReferralPoster(const QString &code, const QString &link, double rewardDays, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("referral-poster"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    canvas_ = new PosterCanvas(code, link, rewardDays, this);
    border_ = new PosterBorder(this);
}

int ReferralPoster::heightForWidth(int width) const { return canvas_->heightForWidth(width); }

QSize ReferralPoster::sizeHint() const {
    const int w = width() > 0 ? width() : int(ScreenScale::scale(300));
    return {w, heightForWidth(w)};
}

void ReferralPoster::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // There is no layout; both children take the full area here. Raising the border keeps the
    // canvas's white fill from covering it.
    canvas_->setGeometry(rect());
    border_->setGeometry(rect());
    border_->raise();
}

void ReferralPoster::paintEvent(QPaintEvent *) {}

QByteArray capturePng(QWidget *area, qreal pixelRatio) {
    if (!area || area->width() <= 0 || area->height() <= 0) return {};
    // The image is sized in device pixels: 300 by 420 at ratio 3 becomes 900 by 1260. Setting the
    // ratio on the image lets render work in layout units and still fill all of it.
    QImage image(QSize(int(std::lround(area->width() * pixelRatio)), int(std::lround(area->height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so unpainted corners keep the
    // transparent fill.
    area->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return png;
}

}  // namespace orvo
