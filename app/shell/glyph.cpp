#include "app/shell/glyph.h"

#include "app/shell/screen_scale.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

#include <cmath>

namespace orvo {

QString Glyph::text() const {
    if (codePoint == 0) return {};
    return QString::fromUcs4(&codePoint, 1);
}

bool GlyphIcon::familyAvailable(const QString &family) {
    static QHash<QString, bool> known;
    const auto it = known.constFind(family);
    if (it != known.constEnd()) return *it;
    const bool available = QFontDatabase::hasFamily(family);
    if (!available)
        qWarning().noquote() << QStringLiteral("[Glyph] The icon font \"%1\" is not installed; its glyphs show as boxes")
                                    .arg(family);
    known.insert(family, available);
    return available;
}

GlyphIcon::GlyphIcon(const Glyph &glyph, qreal pixelSize, const QColor &colour, QWidget *parent)
    : QWidget(parent), pixelSize_(pixelSize), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGlyph(glyph);
}

void GlyphIcon::setGlyph(const Glyph &glyph) {
    glyph_ = glyph;
    if (!glyph_.family.isEmpty()) familyAvailable(glyph_.family);
    update();
}

void GlyphIcon::setPixelSize(qreal pixelSize) {
    pixelSize_ = pixelSize;
    updateGeometry();
    update();
}

void GlyphIcon::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

QSize GlyphIcon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(pixelSize_));
    return {side, side};
}

void GlyphIcon::paintEvent(QPaintEvent *) {
    if (glyph_.codePoint == 0) return;
    QFont font = ScreenScale::pixelFont(pixelSize_);
    font.setFamily(glyph_.family);
    // The private-use code points mean something only in the icon font itself.
    font.setStyleStrategy(QFont::NoFontMerging);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour_);
    painter.drawText(rect(), Qt::AlignCenter, glyph_.text());
}

QIcon glyphIcon(const Glyph &glyph, qreal size, const QColor &colour) {
    const int side = qMax(1, qRound(size));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(glyph.family);
    font.setPixelSize(side);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph.text());
    return QIcon(pixmap);
}

}  // namespace orvo
