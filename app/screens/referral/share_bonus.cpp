/*
 * Fills and opens the share links of a referral bonus and draws the sheet in which the user picks
 * a target. A tile reports its index to ShareTargetSheet::select(), which stores it and restyles
 * the tiles through applyTheme(); the button leads to confirm(), which hands the sheet and that
 * index to runner_. The sheet opens no link itself. The link functions stand apart from it: a
 * template is filled with encoded values, and openShareTargetUrl() passes the result to the
 * launcher only if shareTargetUrl() accepts it.
 */
#include "app/screens/referral/share_bonus.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_cards.h"
#include "app/service/api/notice.h"
#include "app/service/storage/app_config.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/cards.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/url_launcher.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// The two brand marks of Font Awesome 4.7.
const Glyph kWhatsappGlyph{Glyph::fontAwesome, 0xF232};
const Glyph kTelegramGlyph{Glyph::fontAwesome, 0xF2C6};

const QColor kWhatsappColour(0x25, 0xD3, 0x66);
const QColor kTelegramColour(0x00, 0x88, 0xCC);

// Design sizes.
constexpr qreal kSheetRadius = 24;
constexpr qreal kTileGap = 12;

// The value is percent-encoded before it goes in, so a message containing "a&b" arrives as "a%26b"
// and cannot start a new query parameter. text is a copy, so the caller's template stays
// unchanged.
QString replaceAll(QString text, const QString &placeholder, const QString &value) {
    return text.replace(placeholder, QString::fromLatin1(encodeUriComponent(value)));
}

// One target of the sheet: its mark in a tinted circle and its name; the selected one is
// framed in primary and carries a check.
class TargetTile : public QWidget {
public:
    // The constructor builds the layout but leaves the name, circle and check blank; setLook() has
    // to run before the tile shows anything useful.
    TargetTile(int index, std::function<void(int)> onSelect, QWidget *parent)
        : QWidget(parent), index_(index), onSelect_(std::move(onSelect)) {
        setObjectName(QStringLiteral("share-target-%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        const int pad = int(ScreenScale::scale(14));
        row->setContentsMargins(pad, int(ScreenScale::scale(12)), pad, int(ScreenScale::scale(12)));
        row->setSpacing(int(ScreenScale::scale(14)));
        circleSlot_ = new QHBoxLayout;
        circleSlot_->setContentsMargins(0, 0, 0, 0);
        row->addLayout(circleSlot_);
        name_ = textLabel(QStringLiteral("share-target-name"), this);
        name_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 500));
        row->addWidget(name_, 1);
        check_ = pictureLabel(this);
        row->addWidget(check_, 0, Qt::AlignVCenter);
    }

    // Runs again on each selection, theme or language change. The circle takes its glyph and
    // colour when it is made, so it is replaced, while the labels are updated in place.
    void setLook(const QString &name, const QColor &colour, const Glyph &glyph, bool selected,
                 const ColorScheme &scheme) {
        selected_ = selected;
        scheme_ = scheme;
        name_->setText(name);
        QPalette palette = name_->palette();
        palette.setColor(QPalette::WindowText, scheme.onSurface);
        name_->setPalette(palette);
        if (circle_) {
            // Gone from the row at once: the new look may be drawn before it is deleted.
            circleSlot_->removeWidget(circle_);
            circle_->hide();
            // Deletion is deferred because this call can come from inside the tile's own mouse or
            // key handler, by way of pick() and the sheet's select().
            circle_->deleteLater();
        }
        circle_ = tintedGlyphCircle(glyph, colour, 20, 40);
        circleSlot_->addWidget(circle_);
        check_->setText(selected ? Glyph::checkCircle.text() : QString());
        // The check is a character of the icon font, so the label needs that family to show it as
        // a picture.
        QFont icon{QString(Glyph::checkCircle.family)};
        icon.setPixelSize(int(ScreenScale::icon(22)));
        check_->setFont(icon);
        QPalette checkPalette = check_->palette();
        checkPalette.setColor(QPalette::WindowText, scheme.primary);
        check_->setPalette(checkPalette);
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = selected_ ? 2 : 1;
        // A pen is centred on its path, so the box is inset by half the pen width, 1 when selected
        // and 0.5 otherwise. Without this the outer half of the frame would be cut off at the
        // widget's edge.
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        const qreal r = ScreenScale::radius(14);
        p.setBrush(selected_ ? withOpacity(scheme_.primary, 0.08) : scheme_.surface);
        p.setPen(QPen(selected_ ? scheme_.primary : withOpacity(scheme_.outline, 0.2), width));
        p.drawRoundedRect(box, r, r);
    }
    // The pick happens on release, and only inside the tile, so dragging off before letting go
    // cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pick();
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Other keys go to the base class, which ignores them so that they can reach the parent
        // widgets.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) pick();
        else QWidget::keyPressEvent(event);
    }

private:
    void pick() {
        lightHaptic();
        if (onSelect_) onSelect_(index_);
    }

    int index_;
    std::function<void(int)> onSelect_;
    QHBoxLayout *circleSlot_;
    QWidget *circle_ = nullptr;
    QLabel *name_;
    QLabel *check_;
    bool selected_ = false;
    ColorScheme scheme_ = ColorScheme::light();
};

// A thin line across the sheet.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }
    // Set from outside by applyTheme(). Assigning it does not repaint the line; that follows from
    // the update() of the sheet.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

}  // namespace

// --- the share targets ------------------------------------------------------------------------

std::optional<ShareTargetTemplate> shareTargetTemplate(ShareTarget target) {
    const AppConfig &config = AppConfig::current();
    switch (target) {
    case ShareTarget::whatsapp:
        return ShareTargetTemplate{QStringLiteral("WhatsApp"), config.shareWhatsappUrl, QStringLiteral("WhatsApp")};
    case ShareTarget::telegram:
        return ShareTargetTemplate{QStringLiteral("Telegram"), config.shareTelegramUrl, QStringLiteral("Telegram")};
    // The system target has no link template, and the empty result tells the caller so.
    case ShareTarget::system: break;
    }
    return std::nullopt;
}

QString fillShareTemplate(const QString &urlTemplate, const QString &message, const QString &url,
                          const QString &title) {
    QString filled = replaceAll(urlTemplate, QStringLiteral("{message}"), message);
    // The order of the replacements does no harm: the braces of a message that itself contains
    // "{url}" are encoded by the first step, so this one no longer matches them.
    filled = replaceAll(filled, QStringLiteral("{url}"), url);
    return replaceAll(filled, QStringLiteral("{title}"), title);
}

std::optional<QUrl> shareTargetUrl(const QString &filled) {
    // Strict parsing keeps the percent-encoded message exactly as it was put in.
    const QUrl url(filled, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

bool openShareTargetUrl(const QString &filled) {
    const std::optional<QUrl> url = shareTargetUrl(filled);
    if (!url) {
        // The link is left out of the log line, since it carries the message text.
        qWarning().noquote() << "[ShareBonus] A share link that is not https is not opened";
        return false;
    }
    return openExternalUrl(*url);
}

// --- the target sheet -------------------------------------------------------------------------

ShareTargetSheet::ShareTargetSheet(JsonValue bonus, QWidget *parent) : QWidget(parent), bonus_(std::move(bonus)) {
    setObjectName(QStringLiteral("share-target-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *handle = new PanelHandle(this);
    handle_ = handle;
    column->addWidget(handle);

    header_ = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, int(ScreenScale::scale(16)));
    headerRow->setSpacing(int(ScreenScale::scale(8)));
    headerRow->addStretch(1);
    QLabel *headerIcon = pictureLabel(header_);
    headerIcon->setObjectName(QStringLiteral("share-target-header-icon"));
    headerRow->addWidget(headerIcon);
    TextLabel *headerText = textLabel(QStringLiteral("share-target-title"), header_);
    headerText->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 700));
    headerRow->addWidget(headerText);
    headerRow->addStretch(1);
    column->addWidget(header_);

    const ScrollColumn scroll = transparentScrollColumn(this);
    scroll.layout->setContentsMargins(int(ScreenScale::scale(20)), 0, int(ScreenScale::scale(20)),
                                      int(ScreenScale::scale(12)));
    scroll.layout->setSpacing(int(ScreenScale::scale(kTileGap)));
    // The loop index becomes the tile's identity: it is what select() receives, what applyTheme()
    // uses to look up name, colour and glyph, and what runner_ is given.
    for (int i = 0; i < kShareTargetCount; ++i) {
        auto *tile = new TargetTile(i, [this](int index) { select(index); }, scroll.column);
        scroll.layout->addWidget(tile);
        tiles_.append(tile);
    }
    scroll.layout->addStretch(1);
    // Only the list has a stretch, so it takes the spare height and scrolls, while the header and
    // the button stay in view.
    column->addWidget(scroll.scroll, 1);

    auto *divider = new Divider(this);
    divider->setObjectName(QStringLiteral("share-target-divider"));
    column->addWidget(divider);
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    const int pad = int(ScreenScale::scale(20));
    barRow->setContentsMargins(pad, int(ScreenScale::scale(12)), pad, int(ScreenScale::scale(16)));
    confirm_ = new ActionButton({}, 52, bar);
    confirm_->setObjectName(QStringLiteral("share-target-confirm"));
    confirm_->setOnPressed([this] { confirm(); });
    barRow->addWidget(confirm_);
    column->addWidget(bar);

    // Comes last because applyTheme() and retranslate() use the header, tiles, divider and button
    // without null checks, so these have to exist before either can run.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

// An index out of range leaves the selection as it was. Otherwise all tiles are restyled, which
// takes the frame off the old one and puts it on the new one.
void ShareTargetSheet::select(int index) {
    if (index < 0 || index >= kShareTargetCount) return;
    selectedIndex_ = index;
    applyTheme();
}

// confirm() reads this flag but does not set it. Whoever carries out the share has to pass true at
// the start and false at the end, or the button stays blocked.
void ShareTargetSheet::setRunning(bool running) {
    running_ = running;
    confirm_->setLoading(running);
}

void ShareTargetSheet::confirm() {
    // A run that waits for the code and the links keeps the sheet open; a second one would
    // share twice.
    if (running_) return;
    mediumHaptic();
    if (runner_) runner_(this, selectedIndex_);
}

// The width plays no part: the sheet takes three quarters of its parent's height. Multiplying
// first keeps the precision, so 801 gives 2403 / 4 = 600.
int ShareTargetSheet::heightForWidth(int) const {
    const QWidget *area = parentWidget() ? parentWidget() : window();
    return area->height() * 3 / 4;
}

QSize ShareTargetSheet::sizeHint() const { return {ModalPanel::kMaxWidth, heightForWidth(ModalPanel::kMaxWidth)}; }

void ShareTargetSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const qreal r = ScreenScale::radius(kSheetRadius);
    p.fillPath(roundedCornersPath(box, r, r, 0, 0), kitTheme(this).scheme.surface);
}

void ShareTargetSheet::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const auto l = AppLocalizations::of(this);
    static_cast<PanelHandle *>(handle_)->setColour(withOpacity(s.primary, 0.3));
    auto *icon = header_->findChild<QLabel *>(QStringLiteral("share-target-header-icon"));
    icon->setText(Glyph::share.text());
    QFont iconFont{QString(Glyph::share.family)};
    iconFont.setPixelSize(int(ScreenScale::icon(22)));
    icon->setFont(iconFont);
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, s.primary);
    icon->setPalette(iconPalette);
    auto *title = header_->findChild<QLabel *>(QStringLiteral("share-target-title"));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, s.onSurface);
    title->setPalette(titlePalette);
    findChild<Divider *>(QStringLiteral("share-target-divider"))->colour = withOpacity(s.outline, 0.2);

    // These three arrays run parallel to tiles_, so a further target needs an entry in each, or
    // the loop below reads past their end. Without localizations the first name is empty; the two
    // brand names are not translated.
    const QString names[] = {l ? l->system() : QString(), QStringLiteral("WhatsApp"), QStringLiteral("Telegram")};
    const QColor colours[] = {s.primary, kWhatsappColour, kTelegramColour};
    const Glyph glyphs[] = {Glyph::share, kWhatsappGlyph, kTelegramGlyph};
    for (int i = 0; i < tiles_.size(); ++i)
        static_cast<TargetTile *>(tiles_[i])->setLook(names[i], colours[i], glyphs[i], i == selectedIndex_, s);
    update();
}

void ShareTargetSheet::retranslate() {
    const auto l = AppLocalizations::of(this);
    if (!l) return;
    header_->findChild<QLabel *>(QStringLiteral("share-target-title"))->setText(l->shareVia());
    confirm_->setText(l->shareAction());
    // The name of the system tile is translated but set in applyTheme(), so a language change has
    // to go through it as well.
    applyTheme();
}

}  // namespace orvo
