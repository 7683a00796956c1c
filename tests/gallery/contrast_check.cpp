/*
 * Finds the texts and icons in a picture of a widget tree that stand out too little from what is
 * behind them. lowContrastViews walks the widgets under the root. For each one, shownBy decides
 * whether it is judged and as what, shownBox and covered decide whether enough of it shows, and
 * only then are the pixels in its box measured. A view that fails is named by viewName, and that
 * name is matched against the patterns of fixedColours, so a change to how names are built also
 * changes which views are exempt.
 */
#include "tests/gallery/contrast_check.h"

#include "app/shell/colour_contrast.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/paragraph_text.h"
#include "tests/gallery/text_contrast.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <optional>

namespace orvo::gallery {

// Patterns are searched for anywhere in the name, so each entry sets its own anchors: "(^| in
// )guest-card" also takes longer keys that begin so, while " in wallet-row-\d+$" takes only
// keyless views whose nearest keyed parent is such a row. A view with a key of its own inside that
// row needs a pattern for that key. The check reads only the views column.
const QList<FixedColour> &fixedColours() {
    // Patterns match a view's key, or "Class in key" for a view without one.
    static const QList<FixedColour> fixed = {
        // Brand gradients and the white drawn on them.
        {"white on the teal gradient #0AA89D to #075F59", "(^| in )guest-card",
         "the guest card's row is white on its fixed gradient in both themes"},
        {"white, and white at 70 % to 95 %, on the teal balance card", "(^| in )wallet-(id|currency|card|breakdown)",
         "the wallet's balance card and its breakdown panel are white on teal in both themes"},
        {"white, at 80 % and 90 % and on a white tint, over the gradient #159E9A to #13795B",
         " in referral-stats$|^referral-stats-period$",
         "the earnings card's figures and its period picker are white on their fixed gradient"},
        // Status and money colours.
        {"green #4CAF50 and orange #FF9800 under white", "^floating-message-(glyph|text)$",
         "the success and warning messages are white on their fixed colours"},
        {"credit green #4CAF50 and debit red #F44336", " in wallet-row-\\d+$|GlyphIcon in app-dialog$",
         "a transaction's amount, and the icon of its details, are green or red whatever the theme"},
        {"red #F44336 at 80 %, white on it", "(^| in )profile-logout-entry|^logout-confirm$|GlyphIcon in logout-dialog-card$",
         "the logout row, its dialog's icon and its button are in the fixed logout red"},
        {"error colour at 80 %", "^withdraw-summary-(fee|conversion)$",
         "the withdrawal's fees are in the error colour at 80 %, as its summary fixes them"},
        {"ticket status colours #4CAF50, #2196F3, #FF9800, #E57373, #9E9E9E", " in ticket-(card-\\w+|status)$",
         "a ticket's status chip and icon show the status by its fixed colour"},
        // The referral and bonus palette.
        {"earnings green #4CAF50 and #388E3C, level colours #075A4C to #79D7CC, tier colours",
         "^referral-(history-count|commission-box-value|members-box-value|next-tier|level-\\d+-rate|"
         "downline-position-\\d+)$| in referral-(downline-row|history-row|level)-\\d+$| in referral-tier-progress$",
         "earnings, levels and tiers are told apart by their fixed colours"},
        {"bonus colours #13795B, #159E9A, #3BBFB2, #075A4C, white on them, content opacities",
         "^bonus-card-| in bonus-card-|GlyphIcon in share-bonus-dialog$",
         "a bonus card, and the share dialog's icon, take the bonus's fixed colour"},
        {"WhatsApp #25D366 and Telegram #0088CC", " in share-target-[12]$",
         "a share target shows its brand's own colour"},
        {"tints #13795B, #3BBFB2, #075A4C of the signed-out profile tiles", "^profile-(wallet|devices|referral)-entry-",
         "the signed-out profile's tiles carry fixed tints of their own"},
        // On-surface text at an opacity the design gives.
        {"on surface at 42 % to 72 %",
         "^(icon-text-row-subtitle|account-row-\\w+-label|notice-heading-subtitle|notice-card-content|"
         "notice-popup-item-date|shop-membership-(status-label|expiry|signed-out-prompt)|referral-tab-\\w+|"
         "landing-version)$|TextLabel in delete-code-step$",
         "row subtitles, account labels and tab labels at 60 %, expiry dates at 50 %, the sign-in prompt at 58 %, "
         "notice texts at 62 % and 78 %, notice dates at 42 %, the version at 72 %, the deletion code note at 50 %"},
        {"the outline colour, faint", "^zone-row-.+-mark$",
         "an unselected zone's ring is drawn faint on purpose; the selected one is the check"},
    };
    return fixed;
}

// A keyless TextLabel showing "+12.00" inside wallet-row-2 becomes TextLabel in wallet-row-2
// "+12.00", while a keyed view gives its key alone, without text.
QString viewName(const QWidget *view) {
    if (!view->objectName().isEmpty()) return view->objectName();
    QString name = QString::fromLatin1(view->metaObject()->className());
    for (const QWidget *above = view->parentWidget(); above; above = above->parentWidget()) {
        // Only the nearest keyed parent is named; with none up to the top, the class stands alone.
        if (above->objectName().isEmpty()) continue;
        name += QStringLiteral(" in ") + above->objectName();
        break;
    }
    // Read as Qt properties, so no cast to each text class is needed; a view lacking the property
    // yields an empty string.
    QString text = view->property("text").toString();
    if (text.isEmpty()) text = view->property("plainText").toString();
    // Line breaks collapse to spaces, which keeps a failure on one line. The space and quote put
    // before the text are also where lowContrastViews cuts it off again.
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text.left(24).simplified());
    return name;
}

namespace {

// What a view shows that must read: a text of some size and weight, or an icon.
struct Shown {
    // When set, size and weight play no part in the contrast needed.
    bool icon = false;
    qreal pixelSize = 0;
    bool bold = false;
};

bool isIconFont(const QFont &font) {
    // QFontInfo gives the family really in use, not the one asked for, so a label whose icon font
    // is not available is judged as text.
    const QString family = QFontInfo(font).family();
    return family == Glyph::materialIcons || family == Glyph::fontAwesome;
}

Shown textIn(const QWidget *view) {
    const QFontInfo info(view->font());
    // A label drawn in an icon font is thus held to the icon limit. Weights under Bold, such as
    // DemiBold, count as regular.
    return {isIconFont(view->font()), static_cast<qreal>(info.pixelSize()), info.weight() >= QFont::Bold};
}

// Returns nothing for a view that is not judged, such as a plain container, whose children are
// visited on their own. The first class that matches decides.
std::optional<Shown> shownBy(const QWidget *view) {
    if (qobject_cast<const GlyphIcon *>(view)) return Shown{true};
    if (const auto *label = qobject_cast<const QLabel *>(view)) {
        // A picture in a label (a flag, an illustration) is no text.
        if (label->text().trimmed().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *label = qobject_cast<const ElidedLabel *>(view)) {
        if (label->text().trimmed().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *paragraph = qobject_cast<const ParagraphText *>(view)) {
        if (paragraph->text().trimmed().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(view)) {
        // A placeholder is text to be read too, so an empty field that has one is still judged.
        if (field->text().isEmpty() && field->placeholderText().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *box = qobject_cast<const QPlainTextEdit *>(view)) {
        if (box->toPlainText().trimmed().isEmpty() && box->placeholderText().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *box = qobject_cast<const QTextEdit *>(view)) {
        if (box->toPlainText().trimmed().isEmpty() && box->placeholderText().isEmpty()) return std::nullopt;
        return textIn(view);
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(view)) {
        // A button with both text and icon is judged by its text; the icon counts only when it
        // stands alone.
        if (!button->text().trimmed().isEmpty()) return textIn(view);
        if (!button->icon().isNull()) return Shown{true};
    }
    return std::nullopt;
}

// The part of the view inside the root and every view above it, in the root's
// coordinates.
QRect shownBox(const QWidget *view, const QWidget *root) {
    QRect box(view->mapTo(root, QPoint(0, 0)), view->size());
    for (const QWidget *above = view->parentWidget(); above && above != root; above = above->parentWidget())
        box &= QRect(above->mapTo(root, QPoint(0, 0)), above->size());
    // The loop stops before the root, so the root's own edge is applied here: a view 40 high at y
    // 580 in a root 600 high keeps 20.
    return box & root->rect();
}

// Whether a view stacked above the view or one of its parents, below the root, covers
// the middle of its box: what shows there is that layer (a dialog over its page, a
// message over a screen), judged on its own.
bool covered(const QWidget *view, const QWidget *root, const QRect &box) {
    const QPoint middle = box.center();
    for (const QWidget *own = view; own && own != root; own = own->parentWidget()) {
        const QWidget *parent = own->parentWidget();
        if (!parent) break;
        const QObjectList &siblings = parent->children();
        // Qt keeps child widgets in stacking order, later ones on top, so only the siblings after
        // this one can cover it. Climbing the parents finds layers that lie over a whole page.
        for (qsizetype i = siblings.indexOf(own) + 1; i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings[i]);
            if (!above || above->isWindow() || !above->isVisible()) continue;
            // Only rectangles are compared, so a see-through layer counts as much as an opaque
            // one, and a layer over just a corner does not count.
            if (QRect(above->mapTo(root, QPoint(0, 0)), above->size()).contains(middle)) return true;
        }
    }
    return false;
}

bool exempt(const QString &name) {
    // Compiled once, on the first call, since the table does not change while running.
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> all;
        for (const FixedColour &entry : fixedColours()) all << QRegularExpression(QString::fromLatin1(entry.views));
        return all;
    }();
    for (const QRegularExpression &pattern : patterns)
        if (pattern.match(name).hasMatch()) return true;
    return false;
}

}  // namespace

// Boxes come from the live widgets and colours from the picture, so nothing may move between the
// grab and this call; takeAll therefore runs it before taking a dialog down.
QString lowContrastViews(const QImage &picture, const QWidget *root) {
    const QImage pixels = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ||
                                  picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_RGB32);
    QStringList low;
    for (const QWidget *view : root->findChildren<QWidget *>()) {
        if (!view->isVisible() || !view->isEnabled()) continue;
        const std::optional<Shown> shown = shownBy(view);
        if (!shown) continue;
        const QRect box = shownBox(view, root);
        // A view cut to less than a line (or than its own height, when smaller) shows no
        // readable text: a row scrolled nearly out of sight.
        const int line = QFontMetrics(view->font()).height();
        // With a line of 20, a row 48 high showing 12 is skipped, while a label 10 high shown
        // whole is judged, as its limit is its own 10.
        if (box.height() < std::min(view->height(), line) || box.width() < std::min(view->width(), line)) continue;
        if (covered(view, root, box)) continue;
        const double needed = shown->icon ? kIconContrast : requiredTextContrast(shown->pixelSize, shown->bold);
        const PixelContrast read = measurePixelContrast(pixels, box);
        if (read.ratio >= needed) continue;
        const QString name = viewName(view);
        // Judged by key and class only: the text that follows differs with the language.
        if (exempt(name.section(QStringLiteral(" \""), 0, 0))) continue;
        // The comparison uses the unrounded ratio, so a failing 4.497 is printed as 4.50.
        low << QStringLiteral("%1 %2:1 (%3 on %4, needs %5:1)")
                   .arg(name)
                   .arg(read.ratio, 0, 'f', 2)
                   .arg(read.text.name(), read.background.name())
                   .arg(needed, 0, 'f', 1);
    }
    // takeAll stores this string as the shot's failure, so an empty one means the shot passed.
    if (low.isEmpty()) return {};
    return QStringLiteral("low contrast: ") + low.join(QStringLiteral(", "));
}

}  // namespace orvo::gallery
