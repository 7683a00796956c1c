/*
 * Builds the tappable rows of the profile page once, hands them to the slots of the page body and
 * runs what a tap starts. From then on the same widgets stay: retranslate() fills in texts,
 * applyTheme() colours, and refresh() reads the account and cache holders again to decide what is
 * visible. A row turns a mouse release or a key into its stored action, which leads to the free
 * functions at the end. Signing out takes the longest path: the row opens the dialog, its
 * confirmation starts confirmLogout(), and that coroutine signals accountChanged, waits, then
 * reports. Work that outlives a tap holds the page and rows by QPointer, since either may be
 * destroyed meanwhile.
 */
#include "app/screens/account/profile_rows.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/logout_dialog.h"
#include "app/screens/account/profile_page_body.h"
#include "app/screens/account/rate_speed_sheet.h"
#include "app/screens/account/ticket_unread.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/app_config.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/end_chevron.h"
#include "app/shell/haptics.h"
#include "app/shell/icon_badge.h"
#include "app/shell/kit_support.h"
#include "app/shell/legal_documents.h"
#include "app/shell/logo_header.h"
#include "app/shell/modal_panel.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"
#include "app/shell/settings_section.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"
#include "app/shell/url_launcher.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <stdexcept>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("Profile");

// Material icons.
const Glyph kBookGlyph{Glyph::materialIcons, 0xE865};          // book
const Glyph kSupportAgentGlyph{Glyph::materialIcons, 0xF0E2};  // support_agent

constexpr qreal kLogoSide = 40;
constexpr qreal kDot = 8;

// Layouts and fixed sizes take whole pixels, so the scaled value is rounded to the nearest one:
// 2.5 becomes 3, where a plain cast would cut it to 2.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

// The logo with rounded corners, decoded at the size it is shown.
class LogoImage : public QWidget {
public:
    // The side is worked out once, here; nothing in this class sizes the widget again if the scale
    // changes later.
    LogoImage() {
        const int side = px(kLogoSide);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedLogo(this, image_, ScreenScale::scale(10)); }

private:
    // Starts as a null image and is handed to paintRoundedLogo() at each paint; this class itself
    // never loads it.
    QImage image_;
};

}  // namespace

// --- decisions ------------------------------------------------------------------------------

namespace profile {

// The text may stand anywhere in the address and the match is case sensitive. An empty address is
// not a demo address.
bool isDemoSiteUrl(const QString &siteUrl) { return siteUrl.contains(QLatin1String(".example.invalid")); }

bool showsSupportDot(const AppCache *cache) {
    if (!cache) return false;
    // refresh() calls this halfway through, so an exception that got out would skip the version
    // line, the About state and the label alignment that come after it.
    try {
        const AppCache::Json tickets = cache->cachedSupportTickets();
        if (!tickets) return false;
        return anyTicketHasUnreadStaffReply(*tickets, cache->ticketLastSeen());
    } catch (...) {
        return false;
    }
}

LogoutOutcome logoutOutcome(const Json &result, const AppLocalizations &strings) {
    // Code 0 settles it: a message that comes along with a success is not shown.
    if (resultCode(result) == 0) return {true, strings.loggedOutSuccessfully()};
    // Trimming makes a message of blanks count as none, so a failure with the message "  " shows
    // the general logout text and not an empty notice.
    const QString message = resultMessage(result).trimmed();
    return {false, message.isEmpty() ? strings.logoutFailed() : message};
}

}  // namespace profile

// --- SettingsRow ------------------------------------------------------------------------------

SettingsRow::SettingsRow(const QString &key, const Glyph &icon, std::function<void()> onTap, QWidget *trailing,
                         QWidget *parent)
    : QWidget(parent), onTap_(std::move(onTap)), trailing_(trailing) {
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    // Lets the row take focus by Tab and by click; without focus keyPressEvent() would never see
    // Space or Return.
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt send the HoverEnter and HoverLeave events on which event() repaints the row.
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ScreenScale::all(16).toMargins());
    row->setSpacing(px(12));
    badge_ = new IconBadge(icon);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    title_ = new ElidedLabel({}, 1);
    // The label's name derives from the row's key: "profile-terms-entry" gives
    // "profile-terms-entry-title".
    title_->setObjectName(key + QStringLiteral("-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont(), 500));
    // The stretch of 1 gives the title all the width that the badge and the end view leave, so a
    // long title is cut within its own space and does not push the end view out.
    row->addWidget(title_, 1, Qt::AlignVCenter);
    // Made even when a trailing view takes its place, because applyTheme() colours it without
    // asking. The grey lasts until that first call.
    chevron_ = new EndChevron(20, Qt::gray);
    if (trailing_) {
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
        // Not shown beside a trailing view, but the row owns it all the same.
        chevron_->setParent(this);
        chevron_->hide();
    } else {
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    new KitHooks(this, [this] { applyTheme(); });
}

void SettingsRow::setTitle(const QString &title) {
    title_->setText(title);
    // The row itself has no text, the title being a child label, so assistive tools need the name
    // set here as well. Both must change together.
    setAccessibleName(title);
}

QString SettingsRow::title() const { return title_->text(); }

void SettingsRow::setAccent(const QColor &colour) {
    // An invalid QColor takes the accent away again, since applyTheme() tests isValid() to choose
    // between accent and theme.
    accent_ = colour;
    applyTheme();
}

void SettingsRow::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // With an accent, the badge's three colours and the title all derive from that one colour.
    // Without one, the tint is the primary colour, the badge's second colour comes from the
    // secondary one, and the title uses the normal text colour. The chevron ignores the accent in
    // both cases.
    const QColor tint = accent_.isValid() ? accent_ : s.primary;
    badge_->setColours(withOpacity(tint, 0.10),
                       accent_.isValid() ? withOpacity(tint, 0.28) : withOpacity(s.secondary, 0.28), tint);
    title_->setColour(accent_.isValid() ? accent_ : s.onSurface);
    chevron_->setColour(withOpacity(s.onSurface, 0.3));
    update();
}

void SettingsRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = kitTheme(this).scheme;
    const qreal radius = ScreenScale::radius(14);
    // A pen 1 wide is centred on the path, so the box is drawn in by half a pixel to keep the
    // whole line inside the widget. In a row 300 wide the path runs from 0.5 to 299.5 and the line
    // covers 0 to 1 and 299 to 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(s.surface);
    p.setPen(QPen(withOpacity(s.outline, 0.10), 1));
    p.drawRoundedRect(box, radius, radius);
    // The highlight is a second, translucent fill over the finished card: 4 % for hover or focus,
    // 8 % while pressed.
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.onSurface, pressed_ ? 0.08 : 0.04));
        p.drawRoundedRect(box, radius, radius);
    }
}

void SettingsRow::mousePressEvent(QMouseEvent *event) {
    // Only the left button arms the row, but every press is accepted below, so none travels on to
    // the parent widget.
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    event->accept();
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event) {
    // The flag is cleared before anything else runs. tap() has to stay the last step, because the
    // action may destroy this row and no member may be touched afterwards.
    const bool wasPressed = std::exchange(pressed_, false);
    event->accept();
    update();
    // A release outside the row cancels the tap, so a press can be withdrawn by dragging away.
    if (wasPressed && rect().contains(event->position().toPoint())) tap();
}

void SettingsRow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        tap();
        return;
    }
    // Other keys must reach the base class, which leaves them unhandled so that the parent can
    // take them, such as for scrolling.
    QWidget::keyPressEvent(event);
}

bool SettingsRow::event(QEvent *event) {
    // paintEvent() derives the highlight from underMouse() and hasFocus(), which change without a
    // repaint being asked for by this class elsewhere.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave ||
        event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

void SettingsRow::tap() {
    selectionHaptic();
    // The action may take the row down (a rebuild after a sign-out): run a copy.
    const auto run = onTap_;
    // An empty action is allowed: the row then gives the haptic and nothing more.
    if (run) run();
}

// --- ProfileRows ------------------------------------------------------------------------------

ProfileRows::ProfileRows(QWidget *page, ProfilePageBody *body) : QObject(page), page_(page) {
    // The actions of most rows capture this guarded pointer, which turns null once the page is
    // destroyed. Logout and About capture this instead, as they need the ProfileRows object, which
    // is a child of the page.
    QPointer<QWidget> self(page);
    // Has to come before the first row: the margins, fonts and px() values below are computed once
    // from the scale.
    ScreenScale::init(page);

    // Privacy and Support.
    terms_ = new SettingsRow(QStringLiteral("profile-terms-entry"), kBookGlyph, [self] {
        if (!self) return;
        detached(kWhat, showTermsOfUse(self, ApiProvider::findAccountProvider(self), findAppCache(self)));
    });
    privacy_ = new SettingsRow(QStringLiteral("profile-privacy-entry"), Glyph::shieldOutlined, [self] {
        if (!self) return;
        detached(kWhat, showPrivacyPolicy(self, ApiProvider::findAccountProvider(self), findAppCache(self)));
    });
    // A row with a trailing view hides its own chevron, so this view brings a chevron of its own,
    // with the dot before it.
    auto *supportEnd = new QWidget;
    supportEnd->setObjectName(QStringLiteral("profile-support-trailing"));
    auto *endRow = new QHBoxLayout(supportEnd);
    endRow->setContentsMargins(0, 0, 0, 0);
    endRow->setSpacing(px(8));
    supportDot_ = new FilledCircle(px(kDot));
    supportDot_->setObjectName(QStringLiteral("profile-support-dot"));
    // Stays hidden until refresh() finds an unread reply. The layout leaves out a hidden widget,
    // so the chevron does not move aside for it.
    supportDot_->hide();
    endRow->addWidget(supportDot_, 0, Qt::AlignVCenter);
    supportChevron_ = new EndChevron(20, Qt::gray);
    endRow->addWidget(supportChevron_, 0, Qt::AlignVCenter);
    support_ = new SettingsRow(QStringLiteral("profile-support-entry"), kSupportAgentGlyph, [self] {
        if (self) openSupport(self);
    }, supportEnd);
    for (SettingsRow *row : {terms_, privacy_, support_}) body->privacySupportSlot()->addSection(row);

    // About.
    rate_ = new SettingsRow(QStringLiteral("profile-rate-speed-entry"), Glyph::speed, [self] {
        if (!self) return;
        const std::function<QWidget *()> builder = [] { return new RateSpeedSheet; };
        // The lambda captures nothing and takes the page and builder as parameters on purpose.
        // Parameters are copied into the coroutine's frame, while captures would live in the
        // temporary lambda, which is gone at the end of this statement although the panel is still
        // open.
        detached(kWhat, [](QPointer<QWidget> page, std::function<QWidget *()> build) -> QCoro::Task<void> {
            if (page) co_await showModalPanel(page, build);
        }(self, builder));
    });
    homepage_ = new SettingsRow(QStringLiteral("profile-homepage-entry"), Glyph::language, [self] {
        if (self) openHomepage(self);
    });

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("profile-about-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, px(16), 0, 0);
    column->setSpacing(px(16));
    auto *identity = new QHBoxLayout;
    identity->setSpacing(px(12));
    aboutLogo_ = new LogoImage;
    aboutLogo_->setObjectName(QStringLiteral("profile-about-logo"));
    identity->addWidget(aboutLogo_, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(px(2));
    aboutName_ = textLabel(QStringLiteral("profile-about-name"));
    aboutName_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    aboutVersion_ = textLabel(QStringLiteral("profile-about-version"));
    aboutVersion_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    names->addWidget(aboutName_);
    names->addWidget(aboutVersion_);
    identity->addLayout(names, 1);
    column->addLayout(identity);
    aboutStatement_ = new ParagraphText;
    aboutStatement_->setObjectName(QStringLiteral("profile-about-statement"));
    aboutStatement_->setLineHeight(1.5);
    aboutStatement_->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    column->addWidget(aboutStatement_);
    about_ = new SettingsSection(Glyph::shieldOutlined, {}, content, nullptr, true,
                                 QStringLiteral("profile-about-icon-box"));
    about_->setObjectName(QStringLiteral("profile-about-entry"));
    // aboutOpen_ holds the state of the block: the tap ends in toggleAbout(), which flips it, and
    // refresh() passes it on to the section.
    about_->setOnTap([this] { onAboutTap(this); });
    // The casts are needed because a braced list must have one element type, and these are two
    // different widget classes.
    for (QWidget *row : {static_cast<QWidget *>(rate_), static_cast<QWidget *>(homepage_), static_cast<QWidget *>(about_)})
        body->aboutSlot()->addSection(row);

    // Logout.
    logout_ = new SettingsRow(QStringLiteral("profile-logout-entry"), Glyph::logout, [this] {
        // This key differs from the one in confirmLogout(), so opening the dialog and confirming
        // it are debounced apart from each other.
        if (allowTap(QStringLiteral("logout_button"))) showLogoutDialog(this);
    });
    // A fixed colour kept as the row's accent, so it stays through theme changes.
    logout_->setAccent(LogoutDialog::logoutRed());
    body->logoutSlot()->addSection(logout_);

    new KitHooks(body->aboutSlot(), [this] { applyTheme(); }, [this] { retranslate(); });
    // retranslate() gives up before its own refresh when there are no strings yet, so the
    // visibility of the rows is settled here in any case.
    refresh();
}

void ProfileRows::refresh() {
    const ApiProvider *account = ApiProvider::findAccountProvider(page_);
    // A missing account holder counts as signed out, which hides the rating and logout rows; the
    // others stay.
    const bool signedIn = account && account->isLoggedIn();
    rate_->setVisible(signedIn);
    logout_->setVisible(signedIn);
    const AppCache *cache = findAppCache(page_);
    supportDot_->setVisible(profile::showsSupportDot(cache));
    const QString version = cache ? cache->appVersion() : QString();
    // The caption alone would say nothing, so without a known version the whole line is hidden,
    // although its text is still set below.
    aboutVersion_->setVisible(!version.isEmpty());
    if (const auto strings = AppLocalizations::of(page_))
        aboutVersion_->setText(strings->versionCaption() + QLatin1Char(' ') + version);
    about_->setExpanded(aboutOpen_);
    // A Latin name would otherwise align by its own direction, not the page's.
    const Qt::Alignment start =
        Qt::AlignAbsolute | (page_->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // With AlignAbsolute, right means right: in a right-to-left layout Qt would otherwise mirror
    // AlignRight to the left edge. The direction is read at each refresh, so a language change
    // that turns the layout is followed.
    aboutName_->setAlignment(start | Qt::AlignVCenter);
    aboutVersion_->setAlignment(start | Qt::AlignVCenter);
}

void ProfileRows::toggleAbout() {
    aboutOpen_ = !aboutOpen_;
    refresh();
}

void ProfileRows::retranslate() {
    const auto strings = AppLocalizations::of(page_);
    // Without strings the texts stay as they were.
    if (!strings) return;
    const QString app = strings->appName();
    terms_->setTitle(strings->termsOfUse());
    privacy_->setTitle(strings->privacyPolicy());
    support_->setTitle(strings->support());
    rate_->setTitle(strings->rateTheSpeed());
    homepage_->setTitle(strings->homepageLabel());
    about_->setTitle(strings->aboutApp(app));
    aboutName_->setText(app);
    aboutStatement_->setText(strings->aboutAppStatement(app));
    logout_->setTitle(strings->logoutAction());
    // Last, because the version line joins a translated caption with a value from the cache and is
    // put together only in refresh().
    refresh();
}

void ProfileRows::applyTheme() {
    // The rows colour themselves through their own hooks. What is left here is what they do not
    // know: the dot and chevron inside the support row's trailing view, and the contents of the
    // About block.
    const ColorScheme &s = kitTheme(page_).scheme;
    supportDot_->setColour(s.error);
    supportChevron_->setColour(withOpacity(s.onSurface, 0.3));
    for (const auto &[label, colour] : {std::pair{aboutName_, s.onSurface},
                                        std::pair{aboutVersion_, orColour(s.onSurfaceVariant, s.onSurface)}}) {
        // The two names are plain QLabels, which draw their text in the palette's WindowText. The
        // palette is copied, changed in that one role and set back, so the other roles keep their
        // values.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    aboutStatement_->setColour(withOpacity(s.onSurface, 0.85));
}

// --- actions ----------------------------------------------------------------------------------

void openSupport(QWidget *context) {
    const auto strings = AppLocalizations::of(context);
    // Without strings no message could be worded, so the tap ends here.
    if (!strings) return;
    ApiProvider *account = ApiProvider::findAccountProvider(context);
    if (!account) {
        DornMessenger::current().error(context, strings->serviceUnavailable());
        return;
    }
    if (account->isLoggedIn()) {
        pushRoute(context, QStringLiteral("/support"), kWhat);
        return;
    }
    DornMessenger::current().warning(context, strings->pleaseLoginToContinue());
    // ProfileScreen::build() compares the parameter with exactly "true"; another value would open
    // the profile without the guide.
    if (AppRouter *router = AppRouter::of(context)) router->go(QStringLiteral("/profile?showLoginGuide=true"));
}

void openHomepage(QWidget *context) {
    selectionHaptic();
    const auto strings = AppLocalizations::of(context);
    if (!strings) return;
    const QString site = AppConfig::current().siteUrl;
    if (profile::isDemoSiteUrl(site)) {
        DornMessenger::current().info(context, strings->localDemoNoWebsite());
        return;
    }
    QPointer<QWidget> self(context);
    try {
        // Strict parsing rejects a malformed address, where the default mode would try to repair
        // it.
        const QUrl url(site, QUrl::StrictMode);
        // A host name without a scheme parses as a valid but relative URL, hence the second test;
        // an empty address is caught by the first. The exception leads to the handler below, so a
        // bad address and a failing launcher are reported in the same way.
        if (!url.isValid() || url.isRelative()) throw std::invalid_argument("the site address is not a URL");
        // A link the launcher refuses or cannot open answers false: nothing to say then.
        openExternalUrl(url);
    } catch (...) {
        // The cause goes to the log alone; the user gets the general message.
        qWarning().noquote() << QStringLiteral("[Profile] Homepage not opened: ") +
                                    exceptionText(std::current_exception());
        if (self) DornMessenger::current().error(self, strings->serviceUnavailable());
    }
}

void onAboutTap(ProfileRows *rows) {
    selectionHaptic();
    QWidget *page = rows->page();
    // Counting the tap or showing the notice may set off work that removes the rows, so this is
    // tested again after each. The rows are the page's child, so while this is set the page lives
    // too.
    QPointer<ProfileRows> self(rows);
    if (AppCache *cache = findAppCache(page)) {
        // Counts at once; the flag's store write follows on its own.
        cache->registerDevTap();
        // Testing for exactly 5 greets the fifth tap and not the sixth or later ones, and then
        // only if the service logs are switched on.
        if (self && cache->devTapCount() == 5 && cache->showServiceLogs()) {
            if (const auto strings = AppLocalizations::of(page)) {
                // The notice's button may be pressed after this page has gone, so the router is
                // held weakly and the root navigator stands in for it.
                QPointer<AppRouter> router = AppRouter::of(page);
                MessengerAction toDashboard{strings->goToDashboard(), [router] {
                                                lightHaptic();
                                                AppRouter *to = router ? router.data() : AppRouter::rootNavigator();
                                                if (to) to->go(QStringLiteral("/dashboard"));
                                            }};
                DornMessenger::current().info(page, strings->developerModeActivated(), std::move(toDashboard),
                                              Timings::current().devModeNoticeShow);
            }
        }
    }
    // Counted taps open and close the block as well: starting closed, it is open after taps 1, 3
    // and 5.
    if (self) self->toggleAbout();
}

void showLogoutDialog(ProfileRows *rows) {
    QWidget *page = rows->page();
    ApiProvider *account = ApiProvider::findAccountProvider(page);
    // Read when the dialog opens and carried through to confirmLogout(), so the sign-out matches
    // the question the user was asked. Without an account holder it is false.
    const bool guest = account && account->isGuest();
    QPointer<ProfileRows> self(rows);
    // The callback needs the dialog, but open() returns it only after the callback has been passed
    // in. Both share this slot, which is filled on return. It holds a QPointer, so it does not
    // keep the dialog alive.
    auto dialog = std::make_shared<QPointer<QWidget>>();
    *dialog = LogoutDialog::open(page, guest, [self, guest, dialog] {
        detached(kWhat, confirmLogout(self, guest, *dialog));
    });
}

QCoro::Task<void> confirmLogout(QPointer<ProfileRows> rows, bool isGuest, QPointer<QWidget> dialog) {
    // Comes before the dialog is closed, so a rejected second press changes nothing at all.
    if (!allowTap(QStringLiteral("logout_confirm_button"), std::chrono::seconds(1))) co_return;
    // QWidget::close() is not virtual, so the cast is needed to reach a close() that LogoutDialog
    // declares itself.
    if (auto *logoutDialog = qobject_cast<LogoutDialog *>(dialog.data())) logoutDialog->close();
    else if (dialog) dialog->close();
    if (!rows) co_return;
    // Everything needed for the report is fetched before the first wait. Page and account are held
    // weakly, as either may go while the coroutine is suspended.
    QPointer<QWidget> page = rows->page();
    QPointer<ApiProvider> account = ApiProvider::findAccountProvider(page);
    const auto strings = AppLocalizations::of(page);
    // A sign-out that could not run reports as one that failed without a message.
    Json result;
    if (account) {
        try {
            result = co_await account->logout(isGuest);
        } catch (...) {
            // The exception stops here so that the steps below still run: the page is told and the
            // failure is reported from the null result.
            qWarning().noquote() << QStringLiteral("[Profile] Logout failed: ") + exceptionText(std::current_exception());
        }
    }
    // Sent after a failure too, and before the wait, so the page has rebuilt itself by the time
    // the message appears.
    if (rows) emit rows->accountChanged();
    {
        // The timer lives in the coroutine's frame and is destroyed at the end of this block.
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(Timings::current().logoutSettle);
        co_await settle;
    }
    // If the page has gone during the waits there is nowhere to report, but the sign-out itself
    // has already run.
    if (!page || !strings) co_return;
    const profile::LogoutOutcome outcome = profile::logoutOutcome(result, *strings);
    if (outcome.success) {
        DornMessenger::current().success(page, outcome.text);
        if (AppRouter *router = AppRouter::of(page)) router->go(QStringLiteral("/profile"));
        co_return;
    }
    // A failure leaves the user where they are; only a success moves to the profile.
    DornMessenger::current().error(page, outcome.text);
}

}  // namespace orvo
