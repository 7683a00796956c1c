// Where the tunnel exits: the dashboard's zone button and latency sweep, and the zone
// picker with its own sweep.

#include "app/screens/connect/zone_picker.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_panels.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_dialog.h"
#include "app/shell/elided_label.h"
#include "app/shell/filled_circle.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/vpn/cancel_token.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/server_ping.h"
#include "app/shell/text_label.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Dashboard");

// Material icons.
const Glyph kAutoGlyph{Glyph::materialIcons, 0xE65F};       // auto_awesome
const Glyph kWandGlyph{Glyph::materialIcons, 0xE663};       // auto_fix_high
const Glyph kExpandGlyph{Glyph::materialIcons, 0xE5CF};     // expand_more
const Glyph kDnsGlyph{Glyph::materialIcons, 0xE875};        // dns
const Glyph kCheckGlyph{Glyph::materialIcons, 0xE86C};      // check_circle
const Glyph kEmptyMarkGlyph{Glyph::materialIcons, 0xE836};  // radio_button_unchecked
const Glyph kSignalGlyph{Glyph::materialIcons, 0xE202};     // signal_cellular_alt
const Glyph kWeakGlyph{Glyph::materialIcons, 0xE1B9};       // network_cell
const Glyph kNoSignalGlyph{Glyph::materialIcons, 0xE1D0};   // signal_cellular_off

// The automatic row's green.
const QColor kAutoGreen(0x2E, 0x7D, 0x32);

// Design sizes.
constexpr qreal kBadgeRadius = 6;
constexpr qreal kBadgeFont = 11;
constexpr qreal kBadgeIcon = 12;
constexpr qreal kLeading = 40;
constexpr qreal kFlagFont = 24;
constexpr qreal kMark = 24;
constexpr qreal kDimmed = 0.4;

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QColor mutedText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

QColor badgeColour(zone_picker::BadgeKind kind) {
    return kind == zone_picker::BadgeKind::good ? ColorSwatch::green().primary() : ColorSwatch::red().primary();
}

const Glyph &badgeGlyph(zone_picker::BadgeKind kind) {
    switch (kind) {
    case zone_picker::BadgeKind::noSignal: return kNoSignalGlyph;
    case zone_picker::BadgeKind::slow: return kWeakGlyph;
    default: return kSignalGlyph;
    }
}


// A round tint holding one view in its middle; presses go through it to the row.
QWidget *leadingCircle(QWidget *content, const QColor &fill) {
    auto *circle = new FilledCircle(px(kLeading));
    circle->setContent(content);
    circle->setColour(fill);
    circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    return circle;
}

QLabel *flagLabel(const QString &code, qreal size) {
    QLabel *label = pictureLabel();
    label->setText(flagEmoji(code));
    label->setFont(ScreenScale::pixelFont(ScreenScale::font(size)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A badge followed by the selection mark.
QWidget *trailingOf(LatencyBadge *badge, GlyphIcon *mark) {
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    if (badge) row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

quint16 &pingPortSetting() {
    static quint16 port = NodeProbe::kPingPort;
    return port;
}

}  // namespace

namespace zone_picker {

BadgeLook badgeLook(const std::optional<ZoneProbeStats> &stats) {
    if (!stats || (!stats->best && stats->answered < stats->total)) return {BadgeKind::pending, {}};
    if (!stats->best) return {BadgeKind::noSignal, {}};
    const QString text = QString::number(*stats->best) + QStringLiteral(" ms");
    return {*stats->best > kSlowAboveMs ? BadgeKind::slow : BadgeKind::good, text};
}

QString countryOf(const ServerRef &server) {
    if (!server || !server->is_object()) return {};
    const auto it = server->find("country");
    if (it == server->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

std::vector<CountryGroup> countryGroups(const std::vector<ServerRef> &servers) {
    std::vector<CountryGroup> groups;
    for (const ServerRef &server : servers) {
        const QString code = countryOf(server);
        if (code.isEmpty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const CountryGroup &g) { return g.code == code; });
        if (it == groups.end()) groups.push_back({code, 1});
        else ++it->servers;
    }
    return groups;
}

QStringList sortedByName(const std::vector<CountryGroup> &groups, const QString &localeName) {
    std::vector<std::pair<QString, QString>> named;
    for (const CountryGroup &g : groups) named.emplace_back(localizedCountryName(g.code, localeName), g.code);
    std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList codes;
    for (const auto &[name, code] : named) codes << code;
    return codes;
}

quint16 pingPort() { return pingPortSetting(); }
void setPingPort(quint16 port) { pingPortSetting() = port; }

}  // namespace zone_picker

// ---- LatencyBadge -----------------------------------------------------------------------

LatencyBadge::LatencyBadge(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("latency-badge"));
    spinner_ = new LoadingSpinner(ScreenScale::scale(12), 2, {}, this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    new KitHooks(this, [this] {
        spinner_->setColour(mutedText(kitTheme(this).scheme));
        update();
    });
    setStats(std::nullopt);
}

void LatencyBadge::setStats(const std::optional<ZoneProbeStats> &stats) {
    const zone_picker::BadgeLook look = zone_picker::badgeLook(stats);
    const bool resized = look.text != look_.text || (look.kind == zone_picker::BadgeKind::pending) !=
                                                        (look_.kind == zone_picker::BadgeKind::pending);
    look_ = look;
    spinner_->setVisible(look_.kind == zone_picker::BadgeKind::pending);
    setToolTip(look_.text);
    if (resized) updateGeometry();
    update();
}

QSize LatencyBadge::sizeHint() const {
    const int padH = px(6);
    const int padV = px(3);
    if (look_.kind == zone_picker::BadgeKind::pending) {
        const int side = int(std::ceil(spinner_->diameter()));
        return {side + padH * 2, side + padV * 2};
    }
    const int icon = int(std::ceil(ScreenScale::icon(kBadgeIcon)));
    int width = icon;
    if (!look_.text.isEmpty())
        width += px(4) + QFontMetrics(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600)).horizontalAdvance(look_.text);
    const int height = std::max(icon, QFontMetrics(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600)).height());
    return {width + padH * 2, height + padV * 2};
}

void LatencyBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pending = look_.kind == zone_picker::BadgeKind::pending;
    const QColor colour = pending ? mutedText(kitTheme(this).scheme) : badgeColour(look_.kind);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour, 0.1));
    const qreal radius = ScreenScale::radius(kBadgeRadius);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (pending) {
        const QSize s = spinner_->sizeHint();
        spinner_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        return;
    }
    const int padH = px(6);
    const int icon = int(std::ceil(ScreenScale::icon(kBadgeIcon)));
    QFont glyph{QString(Glyph::materialIcons)};
    glyph.setPixelSize(std::max(1, icon));
    p.setFont(glyph);
    p.setPen(colour);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect iconBox(padH, (height() - icon) / 2, icon, icon);
    if (rtl) iconBox.moveRight(width() - padH - 1);
    p.drawText(iconBox, Qt::AlignCenter, badgeGlyph(look_.kind).text());
    if (look_.text.isEmpty()) return;
    p.setFont(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600));
    QRect textBox = rect().adjusted(padH + icon + px(4), 0, -padH, 0);
    if (rtl) textBox = rect().adjusted(padH, 0, -(padH + icon + px(4)), 0);
    // The figure reads left to right in every language.
    drawReadingText(p, textBox, Qt::AlignVCenter | Qt::AlignLeading, look_.text);
}

// ---- ZoneButton -------------------------------------------------------------------------

ZoneButton::ZoneButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("zone-button"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    autoIcon_ = new GlyphIcon(kAutoGlyph, ScreenScale::icon(24));
    autoIcon_->setObjectName(QStringLiteral("zone-button-auto-icon"));
    flag_ = flagLabel(QString(), 24);
    flag_->setObjectName(QStringLiteral("zone-button-flag"));
    caption_ = new ElidedLabel;
    caption_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    label_ = new ElidedLabel;
    label_->setObjectName(QStringLiteral("zone-button-label"));
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    badge_ = new LatencyBadge;
    expand_ = new GlyphIcon(kExpandGlyph, ScreenScale::icon(18));
    for (QWidget *w : std::initializer_list<QWidget *>{autoIcon_, flag_, caption_, label_, expand_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    const int pad = px(16);
    row->setContentsMargins(pad, px(12), pad, px(12));
    row->setSpacing(px(12));
    row->addWidget(autoIcon_, 0, Qt::AlignVCenter);
    row->addWidget(flag_, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(px(4));
    column->addWidget(caption_);
    column->addWidget(label_);
    column->addWidget(badge_, 0, Qt::AlignLeading);
    row->addLayout(column, 1);
    row->addWidget(expand_, 0, Qt::AlignVCenter);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    setZone(true, QString(), std::nullopt);
}

void ZoneButton::setZone(bool isAuto, const QString &selectedZone, const std::optional<ZoneProbeStats> &overall) {
    isAuto_ = isAuto;
    selectedZone_ = selectedZone;
    autoIcon_->setVisible(isAuto_);
    flag_->setVisible(!isAuto_);
    if (!isAuto_) flag_->setText(flagEmoji(selectedZone_));
    badge_->setVisible(isAuto_);
    if (isAuto_) badge_->setStats(overall);
    retranslate();
}

QString ZoneButton::zoneLabel() const { return label_->text(); }

void ZoneButton::retranslate() {
    const auto strings = connect_flow::stringsFor(this);
    caption_->setText(strings->serverLabel());
    label_->setText(isAuto_ ? strings->smartSelection() : localizedCountryName(selectedZone_, strings->localeName()));
    setAccessibleName(strings->serverLabel() + QStringLiteral(": ") + label_->text());
}

void ZoneButton::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    autoIcon_->setColour(s.primary);
    caption_->setColour(mutedText(s));
    label_->setColour(s.onSurface);
    expand_->setColour(mutedText(s));
    QPalette palette = flag_->palette();
    palette.setColor(QPalette::WindowText, s.onSurface);
    flag_->setPalette(palette);
    update();
}

void ZoneButton::paintEvent(QPaintEvent *) {
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(kitTheme(this).scheme.primary, isDown() ? 0.10 : 0.05));
    const qreal radius = ScreenScale::radius(24);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

// ---- ZoneRow ----------------------------------------------------------------------------

ZoneRow::ZoneRow(const QString &key, QWidget *leading, QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent) {
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    title_ = new ElidedLabel;
    title_->setObjectName(key + QStringLiteral("-title"));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_ = new ElidedLabel;
    subtitle_->setObjectName(key + QStringLiteral("-subtitle"));
    subtitle_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(px(12), px(8), px(12), px(8));
    row->setSpacing(px(16));
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(2));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    new KitHooks(this, [this] {
        const ColorScheme &s = kitTheme(this).scheme;
        title_->setColour(s.onSurface);
        subtitle_->setColour(mutedText(s));
        update();
    });
}

void ZoneRow::setTexts(const QString &title, const QString &subtitle, bool strong) {
    title_->setText(title);
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), strong ? 600 : 400));
    subtitle_->setText(subtitle);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

QString ZoneRow::title() const { return title_->text(); }
QString ZoneRow::subtitle() const { return subtitle_->text(); }

void ZoneRow::setDimmed(bool dimmed) {
    if (dimmed == dimmed_) return;
    dimmed_ = dimmed;
    if (dimmed_) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(kDimmed);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void ZoneRow::paintEvent(QPaintEvent *) {
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(kitTheme(this).scheme.primary, isDown() ? 0.10 : 0.05));
    const qreal radius = ScreenScale::radius(12);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

// ---- ZonePicker -------------------------------------------------------------------------

ZonePicker::ZonePicker(Apply onApply, QWidget *parent)
    : QWidget(parent), onApply_(std::move(onApply)), cancelToken_(std::make_shared<CancelToken>()) {
    setObjectName(QStringLiteral("zone-picker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rows_ = new QWidget(this);
    auto *rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(px(2));
    column->addWidget(rows_);
    divider_ = nullptr;
    new KitHooks(this, [this] { applyTheme(); }, [this] { rebuild(); });
    attach();
}

ZonePicker::~ZonePicker() {
    disconnect(accountConnection_);
    // Results of a sweep still running go nowhere.
    cancelToken_->cancel();
}

void ZonePicker::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) attach();
}

// The dialog places the picker below the root only after building it.
void ZonePicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
}

void ZonePicker::attach() {
    // Closing the dialog ends the sweep at once, not only when the panel has slid out.
    if (ModalPanel *panel = ModalPanel::of(this); panel && panel != panel_) {
        panel_ = panel;
        const std::shared_ptr<CancelToken> token = cancelToken_;
        connect(panel, &ModalPanel::closed, this, [token] { token->cancel(); });
    }
    ApiProvider *account = ApiProvider::findAccountProvider(this);
    if (account == account_ && account_) return;
    disconnect(accountConnection_);
    account_ = account;
    if (account_) accountConnection_ = connect(account_, &ApiProvider::changed, this, &ZonePicker::rebuild);
    rebuild();
}

void ZonePicker::rebuild() {
    auto *rows = static_cast<QVBoxLayout *>(rows_->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Gone at once for anyone looking rows up by key; deleted once its events are done.
            w->hide();
            w->setObjectName(QString());
            for (QWidget *child : w->findChildren<QWidget *>()) child->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    badges_.clear();
    codes_.clear();
    divider_ = nullptr;
    ApiProvider *account = account_;
    rows_->setVisible(account != nullptr);
    if (!account) return;

    const auto strings = connect_flow::stringsFor(this);
    const std::vector<ServerRef> servers = account->servers();
    const bool isAuto = account->isAutoZone();
    const QString selected = account->selectedZone();

    // The automatic row.
    auto *wand = new GlyphIcon(kWandGlyph, ScreenScale::icon(22), kAutoGreen);
    QWidget *autoCircle = leadingCircle(wand, withOpacity(kAutoGreen, 0.12));
    QWidget *autoTrailing = nullptr;
    if (isAuto) {
        auto *check = new GlyphIcon(kCheckGlyph, ScreenScale::icon(kMark), kAutoGreen);
        check->setObjectName(QStringLiteral("zone-row-auto-mark"));
        autoTrailing = trailingOf(nullptr, check);
    }
    auto *autoRow = new ZoneRow(QStringLiteral("zone-row-auto"), autoCircle, autoTrailing, rows_);
    autoRow->setTexts(strings->smartSelection(), strings->autoSelectBestServer(), isAuto);
    autoRow->setProperty("selected", isAuto);
    connect(autoRow, &QAbstractButton::clicked, this, [this] { detached(kWhat, pickAutomatic()); });
    rows->addWidget(autoRow);

    divider_ = new QWidget(rows_);
    divider_->setObjectName(QStringLiteral("zone-picker-divider"));
    divider_->setFixedHeight(1);
    auto *dividerBox = new QWidget(rows_);
    auto *dividerRow = new QHBoxLayout(dividerBox);
    dividerRow->setContentsMargins(px(20), px(4), px(20), px(4));
    dividerRow->addWidget(divider_);
    rows->addWidget(dividerBox);

    const std::vector<zone_picker::CountryGroup> groups = zone_picker::countryGroups(servers);
    const QString locale = strings->localeName();
    const ColorScheme &s = kitTheme(this).scheme;
    for (const QString &code : zone_picker::sortedByName(groups, locale)) {
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.code == code; });
        const bool isSelected = !isAuto && selected == code;
        QWidget *circle = leadingCircle(flagLabel(code, kFlagFont), withOpacity(s.primary, 0.1));
        auto *badge = new LatencyBadge;
        if (countryStats_.contains(code)) badge->setStats(countryStats_.value(code));
        badges_.insert(code, badge);
        auto *mark = new GlyphIcon(isSelected ? kCheckGlyph : kEmptyMarkGlyph, ScreenScale::icon(kMark),
                                   isSelected ? s.primary : withOpacity(orColour(s.outline, s.onSurface), 0.4));
        mark->setObjectName(QStringLiteral("zone-row-%1-mark").arg(code));
        auto *row = new ZoneRow(QStringLiteral("zone-row-") + code, circle, trailingOf(badge, mark), rows_);
        row->setTexts(localizedCountryName(code, locale),
                      strings->serversAvailable(group->servers + account->serverCountOffset()), isSelected);
        row->setProperty("selected", isSelected);
        row->setDimmed(account->isZoneBlocked(code));
        connect(row, &QAbstractButton::clicked, this, [this, code] { detached(kWhat, pickCountry(code)); });
        rows->addWidget(row);
        codes_ << code;
    }
    applyTheme();

    // The sweep once, after the first frame that has servers.
    if (!probeStarted_ && !servers.empty()) {
        QPointer<ZonePicker> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->startSweep();
        });
    }
}

void ZonePicker::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    if (divider_) {
        QPalette palette = divider_->palette();
        palette.setColor(QPalette::Window, orColour(s.outlineVariant, s.outline));
        divider_->setAutoFillBackground(true);
        divider_->setPalette(palette);
    }
}

void ZonePicker::startSweep() {
    if (probeStarted_ || !account_) return;
    probeStarted_ = true;
    const std::vector<ServerRef> servers = account_->servers();
    for (const zone_picker::CountryGroup &group : zone_picker::countryGroups(servers))
        countryStats_.insert(group.code, ZoneProbeStats{group.servers, 0, std::nullopt});
    updateBadges();
    QPointer<ZonePicker> self(this);
    detached(kWhat, NodeProbe::pingServers(
                        servers, cancelToken_,
                        [self](const ServerRef &server, std::optional<int> latency) {
                            if (self) self->onResult(server, latency);
                        },
                        zone_picker::pingPort()));
}

void ZonePicker::onResult(const ServerRef &server, std::optional<int> latency) {
    const QString code = zone_picker::countryOf(server);
    const auto it = countryStats_.find(code);
    if (it == countryStats_.end()) return;
    it->record(latency);
    if (LatencyBadge *badge = badges_.value(code)) badge->setStats(*it);
}

void ZonePicker::updateBadges() {
    for (auto it = badges_.cbegin(); it != badges_.cend(); ++it)
        if (countryStats_.contains(it.key())) it.value()->setStats(countryStats_.value(it.key()));
}

QCoro::Task<void> ZonePicker::pickCountry(QString code) {
    lightHaptic();
    const QPointer<ApiProvider> account = account_;
    if (!account) co_return;
    if (account->isZoneBlocked(code)) {
        co_await showQuotaInfo(this);
        co_return;
    }
    account->setZoneLabel(code);
    account->selectZone(code);
    // The picker goes with its dialog; what follows runs on the dashboard's state.
    const Apply apply = onApply_;
    closePanel(this);
    std::optional<QString> zone = code;
    if (apply) co_await apply(std::move(zone), false, false, true);
}

QCoro::Task<void> ZonePicker::pickAutomatic() {
    lightHaptic();
    const QPointer<ApiProvider> account = account_;
    if (account) {
        account->selectZone(QStringLiteral("Smart"));
        account->setZoneLabel(QStringLiteral("Auto"));
    }
    const Apply apply = onApply_;
    closePanel(this);
    std::optional<QString> zone;
    if (apply) co_await apply(std::move(zone), false, false, true);
}

// ---- The dashboard's part ---------------------------------------------------------------

void DashboardScreen::startLatencySweep() { detached(kWhat, probeServers(false)); }

void DashboardScreen::refreshLatencySweep() {
    overallProbeStats_.reset();
    probeStarted_ = false;
    updateZoneButton();
    detached(kWhat, probeServers(true));
}

void DashboardScreen::cancelLatencySweep() {
    if (probeCancelToken_) probeCancelToken_->cancel();
}

QCoro::Task<void> DashboardScreen::refreshServerList() {
    const QPointer<ApiProvider> account = accountProvider();
    if (account) co_await account->loadServers();
}

QCoro::Task<void> DashboardScreen::probeServers(bool force) {
    if (probeStarted_ && !force) co_return;
    probeStarted_ = true;
    QPointer<DashboardScreen> self(this);
    co_await refreshServerList();
    if (!self) co_return;
    ApiProvider *account = accountProvider();
    if (!account) co_return;
    const std::vector<ServerRef> servers = account->servers();
    if (servers.empty()) co_return;
    overallProbeStats_ = ZoneProbeStats{int(servers.size()), 0, std::nullopt};
    updateZoneButton();
    if (probeCancelToken_) probeCancelToken_->cancel();
    auto token = std::make_shared<CancelToken>();
    probeCancelToken_ = token;
    detached(kWhat, NodeProbe::pingServers(
                        servers, token,
                        [self](const ServerRef &, std::optional<int> latency) {
                            if (!self || !self->overallProbeStats_) return;
                            self->overallProbeStats_->record(latency);
                            self->updateZoneButton();
                        },
                        zone_picker::pingPort()));
}

void DashboardScreen::updateZoneButton() {
    ApiProvider *account = account_;
    zoneButton_->setVisible(account != nullptr);
    if (!account) return;
    zoneButton_->setZone(account->isAutoZone(), account->selectedZone(), overallProbeStats_);
}

QCoro::Task<void> DashboardScreen::showZonePicker(QPointer<QWidget> context) {
    QPointer<DashboardScreen> self(this);
    const QPointer<ApiProvider> account = accountProvider();
    if (account && !account->servers().empty()) {
        // What is held shows at once; a newer list follows into the open picker.
        detached(kWhat, refreshServerList());
    } else {
        co_await refreshServerList();
    }
    if (!self || !context) co_return;
    auto *picker = new ZonePicker([self](std::optional<QString> zone, bool forceFresh, bool useStoredZone,
                                         bool restartIfRunning) -> QCoro::Task<void> {
        if (self) co_await self->applyConfig(std::move(zone), forceFresh, useStoredZone, restartIfRunning);
    });
    // Named before the await: g++ 12 destroys lambda temporaries of an awaited call twice.
    LocalizedText title = LocalizedText::Lookup([](const AppLocalizations &l) { return l.selectServerLocationTitle(); });
    DialogAction close = DialogAction::closing(LocalizedText::Lookup([](const AppLocalizations &l) { return l.close(); }));
    QWidget *where = context.data();
    co_await showAppDialog(where, std::move(title), kDnsGlyph, new DialogBody(picker), std::move(close));
}

}  // namespace orvo
