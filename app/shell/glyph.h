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
    // during static initialisation.
    static constexpr QLatin1StringView fontAwesome{"FontAwesome"};
    static constexpr QLatin1StringView materialIcons{"Material Icons"};

    // Font Awesome 4.7.
    static const Glyph circleInfo, circleCheckOutline, triangleExclamation, circleExclamation, signIn;

    // Material icons, by the toolkit's names. A glyph that one file alone draws is a
    // constant of that file.
    static const Glyph errorOutline, warning, email, contentCopy, send, devices, headsetMic, arrowBack,
        arrowDropDown, check, close, expandMore, refresh, autoAwesome, workspacePremium, groupAdd, notifications,
        notificationsNone, person, personOutline, share, radioButtonUnchecked, star, accountBalanceWallet,
        checkCircle, history, info, infoOutline, language, lock, lockOutline, powerSettingsNew, receipt, redeem,
        schedule, cardGiftcard, deleteOutline, logout, shieldOutlined, speed, campaign, lockClockOutlined, verified,
        warningAmber, markEmailRead, shoppingBagOutlined;
};

// Defined inline, so that a file's own glyph constants and tables may be made from them
// during static initialisation, whichever file the linker puts first.
inline const Glyph Glyph::circleInfo{Glyph::fontAwesome, 0xF05A};
inline const Glyph Glyph::circleCheckOutline{Glyph::fontAwesome, 0xF05D};  // 4.7's U+F058 is the solid one
inline const Glyph Glyph::triangleExclamation{Glyph::fontAwesome, 0xF071};
inline const Glyph Glyph::circleExclamation{Glyph::fontAwesome, 0xF06A};
inline const Glyph Glyph::signIn{Glyph::fontAwesome, 0xF090};  // right to bracket
inline const Glyph Glyph::errorOutline{Glyph::materialIcons, 0xE001};
inline const Glyph Glyph::warning{Glyph::materialIcons, 0xE002};
inline const Glyph Glyph::email{Glyph::materialIcons, 0xE0BE};
inline const Glyph Glyph::contentCopy{Glyph::materialIcons, 0xE14D};
inline const Glyph Glyph::send{Glyph::materialIcons, 0xE163};
inline const Glyph Glyph::devices{Glyph::materialIcons, 0xE1B1};
inline const Glyph Glyph::headsetMic{Glyph::materialIcons, 0xE311};
inline const Glyph Glyph::arrowBack{Glyph::materialIcons, 0xE5C4};
inline const Glyph Glyph::arrowDropDown{Glyph::materialIcons, 0xE5C5};
inline const Glyph Glyph::check{Glyph::materialIcons, 0xE5CA};
inline const Glyph Glyph::close{Glyph::materialIcons, 0xE5CD};
inline const Glyph Glyph::expandMore{Glyph::materialIcons, 0xE5CF};
inline const Glyph Glyph::refresh{Glyph::materialIcons, 0xE5D5};  // two circling arrows
inline const Glyph Glyph::autoAwesome{Glyph::materialIcons, 0xE65F};
inline const Glyph Glyph::workspacePremium{Glyph::materialIcons, 0xE7AF};
inline const Glyph Glyph::groupAdd{Glyph::materialIcons, 0xE7F0};
inline const Glyph Glyph::notifications{Glyph::materialIcons, 0xE7F4};
inline const Glyph Glyph::notificationsNone{Glyph::materialIcons, 0xE7F5};
inline const Glyph Glyph::person{Glyph::materialIcons, 0xE7FD};
inline const Glyph Glyph::personOutline{Glyph::materialIcons, 0xE7FF};
inline const Glyph Glyph::share{Glyph::materialIcons, 0xE80D};
inline const Glyph Glyph::radioButtonUnchecked{Glyph::materialIcons, 0xE836};
inline const Glyph Glyph::star{Glyph::materialIcons, 0xE838};
inline const Glyph Glyph::accountBalanceWallet{Glyph::materialIcons, 0xE850};
inline const Glyph Glyph::checkCircle{Glyph::materialIcons, 0xE86C};
inline const Glyph Glyph::history{Glyph::materialIcons, 0xE889};
inline const Glyph Glyph::info{Glyph::materialIcons, 0xE88E};
inline const Glyph Glyph::infoOutline{Glyph::materialIcons, 0xE88F};
inline const Glyph Glyph::language{Glyph::materialIcons, 0xE894};
inline const Glyph Glyph::lock{Glyph::materialIcons, 0xE897};
inline const Glyph Glyph::lockOutline{Glyph::materialIcons, 0xE899};
inline const Glyph Glyph::powerSettingsNew{Glyph::materialIcons, 0xE8AC};
inline const Glyph Glyph::receipt{Glyph::materialIcons, 0xE8B0};
inline const Glyph Glyph::redeem{Glyph::materialIcons, 0xE8B1};
inline const Glyph Glyph::schedule{Glyph::materialIcons, 0xE8B5};
inline const Glyph Glyph::cardGiftcard{Glyph::materialIcons, 0xE8F6};
inline const Glyph Glyph::deleteOutline{Glyph::materialIcons, 0xE92E};
inline const Glyph Glyph::logout{Glyph::materialIcons, 0xE9BA};
inline const Glyph Glyph::shieldOutlined{Glyph::materialIcons, 0xE9E0};  // shield
inline const Glyph Glyph::speed{Glyph::materialIcons, 0xE9E4};
inline const Glyph Glyph::campaign{Glyph::materialIcons, 0xEF49};
inline const Glyph Glyph::lockClockOutlined{Glyph::materialIcons, 0xEF57};  // lock_clock
inline const Glyph Glyph::verified{Glyph::materialIcons, 0xEF76};
inline const Glyph Glyph::warningAmber{Glyph::materialIcons, 0xF083};
inline const Glyph Glyph::markEmailRead{Glyph::materialIcons, 0xF18C};
inline const Glyph Glyph::shoppingBagOutlined{Glyph::materialIcons, 0xF1CC};  // shopping_bag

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

    // Makes the icon fonts draw from their plain font files where the system also has
    // them packed as web fonts. Once per process, before the first glyph is drawn.
    static void preferPlainFontFiles();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    qreal pixelSize_;
    QColor colour_;
};

}  // namespace orvo
