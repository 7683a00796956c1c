#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QIcon;

namespace orvo {

// One character of an icon font. Two Debian fonts serve the kit: Font Awesome 4.7
// ("FontAwesome") for the message glyphs, and the Material icon font ("Material Icons")
// for the toolkit's named icons, which it ships in one plain style only, so an
// "outlined" name draws the plain glyph.
struct Glyph {
    QString family;
    char32_t codePoint = 0;

    QString text() const;
    bool operator==(const Glyph &) const = default;

    // Constant from compile time: glyph constants of other files are made from these
    // during static initialisation, before this file's own statics would exist.
    static constexpr QLatin1StringView fontAwesome{"FontAwesome"};
    static constexpr QLatin1StringView materialIcons{"Material Icons"};

    // Font Awesome 4.7.
    static const Glyph circleInfo;          // U+F05A
    static const Glyph circleCheckOutline;  // U+F05D; 4.7's U+F058 is the solid one
    static const Glyph triangleExclamation; // U+F071
    static const Glyph circleExclamation;   // U+F06A
    static const Glyph signIn;              // U+F090 (right to bracket)

    // Material icons, by the toolkit's names.
    static const Glyph powerSettingsNew;    // U+E8AC
    static const Glyph personOutline;       // U+E7FF
    static const Glyph infoOutline;         // U+E88F
    static const Glyph shoppingBagOutlined; // U+F1CC (shopping_bag)
    static const Glyph lockClockOutlined;   // U+EF57 (lock_clock)
    static const Glyph shieldOutlined;      // U+E9E0 (shield)
    static const Glyph refresh;             // U+E5D5 (two circling arrows)
};

// The glyph in one colour, centred in a square picture of its pixel size (at least 1),
// for a view that shows an icon.
QIcon glyphIcon(const Glyph &glyph, qreal size, const QColor &colour);

// A glyph drawn centred in a square of its pixel size, in one colour. A font family the
// system lacks is reported once per family in the log; the glyph then shows as the
// fallback font's box.
class GlyphIcon : public QWidget {
    Q_OBJECT

public:
    explicit GlyphIcon(const Glyph &glyph = {}, qreal pixelSize = 20, const QColor &colour = Qt::black,
                       QWidget *parent = nullptr);

    const Glyph &glyph() const { return glyph_; }
    void setGlyph(const Glyph &glyph);
    qreal pixelSize() const { return pixelSize_; }
    void setPixelSize(qreal pixelSize);
    const QColor &colour() const { return colour_; }
    void setColour(const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether the system has the family (checked once per family, warning when it lacks it).
    static bool familyAvailable(const QString &family);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    qreal pixelSize_;
    QColor colour_;
};

}  // namespace orvo
