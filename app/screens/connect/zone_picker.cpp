// Where the tunnel exits: the zone picker with its own sweep over all servers.

#include "app/screens/connect/zone_picker.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_panels.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/elided_label.h"
#include "app/shell/filled_circle.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/vpn/cancel_token.h"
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
const Glyph kWandGlyph{Glyph::materialIcons, 0xE663};       // auto_fix_high

// The automatic row's green.
const QColor kAutoGreen(0x2E, 0x7D, 0x32);

// Design sizes.
constexpr qreal kLeading = 40;
constexpr qreal kFlagFont = 24;
constexpr qreal kMark = 24;
constexpr qreal kDimmed = 0.4;

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QColor mutedText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

// A round tint holding one view in its middle; presses go through it to the row.
QWidget *leadingCircle(QWidget *content, const QColor &fill) {
    auto *circle = new FilledCircle(px(kLeading));
    circle->setContent(content);
    circle->setColour(fill);
    circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    return circle;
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
        auto *check = new GlyphIcon(Glyph::checkCircle, ScreenScale::icon(kMark), kAutoGreen);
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
        QWidget *circle = leadingCircle(zone_picker::flagLabel(code, kFlagFont), withOpacity(s.primary, 0.1));
        auto *badge = new LatencyBadge;
        if (countryStats_.contains(code)) badge->setStats(countryStats_.value(code));
        badges_.insert(code, badge);
        auto *mark = new GlyphIcon(isSelected ? Glyph::checkCircle : Glyph::radioButtonUnchecked, ScreenScale::icon(kMark),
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

}  // namespace orvo
