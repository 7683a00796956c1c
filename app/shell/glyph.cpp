#include "app/shell/glyph.h"

#include "app/shell/screen_scale.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace orvo {

QString Glyph::text() const {
    if (codePoint == 0) return {};
    return QString::fromUcs4(&codePoint, 1);
}

namespace {

bool isWebFont(const QString &file) {
    return file.endsWith(QLatin1String(".woff"), Qt::CaseInsensitive) ||
           file.endsWith(QLatin1String(".woff2"), Qt::CaseInsensitive);
}

// The family's file in a plain font format, when the system keeps the family in a web
// font format too; empty otherwise.
QString plainFileBesideWebFont(QLatin1StringView family) {
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(QByteArray(family.data(), family.size()).constData()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet *found = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    QString plain;
    bool web = false;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        const QString path = QString::fromUtf8(reinterpret_cast<const char *>(file));
        if (isWebFont(path)) web = true;
        else if (plain.isEmpty()) plain = path;
    }
    if (found) FcFontSetDestroy(found);
    return web ? plain : QString();
}

}  // namespace

void GlyphIcon::preferPlainFontFiles() {
    static bool done = false;
    if (done) return;
    done = true;
    // fontconfig lists a family's packagings as one family, and Qt opens one of them: on
    // Debian the Material icons' WOFF2, which FreeType must unpack (brotli) before it
    // draws the first glyph, several milliseconds of the first screen's frame. The plain
    // file registered as the application's own is the one opened; it holds the same
    // glyphs. Qt reads the system's fonts first: a file registered before that would be
    // overridden by the system's entry again.
    for (const QLatin1StringView family : {Glyph::materialIcons, Glyph::fontAwesome}) {
        const QString plain = plainFileBesideWebFont(family);
        if (plain.isEmpty()) continue;
        QFontDatabase::hasFamily(QString(family));
        if (QFontDatabase::addApplicationFont(plain) < 0)
            qWarning().noquote() << "[Glyph] The icon font file" << plain << "cannot be used";
    }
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
