#include "app/screens/account/devices_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/copy_with_toast.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/cards.h"
#include "app/shell/elided_label.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/filled_circle.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const Glyph kPhone{Glyph::materialIcons, 0xE32C};       // smartphone
const Glyph kAndroid{Glyph::materialIcons, 0xE859};     // android
const Glyph kLaptop{Glyph::materialIcons, 0xE31E};      // laptop
const Glyph kDesktop{Glyph::materialIcons, 0xE30C};     // desktop_windows
const Glyph kDevices{Glyph::materialIcons, 0xE326};     // devices_other
const Glyph kWarning{Glyph::materialIcons, 0xE001};     // error_outline
const Glyph kRotate{Glyph::materialIcons, 0xE863};      // autorenew
const Glyph kChevron{Glyph::materialIcons, 0xE5CC};     // chevron_right
const Glyph kChevronRtl{Glyph::materialIcons, 0xE5CB};  // chevron_left
const Glyph kInfo{Glyph::materialIcons, 0xE88E};        // info
const Glyph kHistory{Glyph::materialIcons, 0xE889};     // history
const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022");

constexpr qreal kCardRadius = 16;

QString textOf(const Json &device, const char *key) {
    const auto it = device.find(key);
    if (it == device.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

namespace devices {

DeviceFields deviceFieldsOf(const Json &device) {
    DeviceFields fields;
    if (!device.is_object()) return fields;
    fields.name = textOf(device, "name");
    fields.system = textOf(device, "system");
    if (const auto it = device.find("serial"); it != device.end() && !it->is_null())
        fields.serial = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                        : QString::fromStdString(it->dump());
    if (const auto it = device.find("is_current"); it != device.end() && it->is_boolean())
        fields.isCurrent = it->get<bool>();
    fields.createdAt = textOf(device, "created_at");
    fields.updatedAt = textOf(device, "updated_at");
    return fields;
}

QString maskSerial(const QString &serial) {
    if (serial.size() <= 8) return serial;
    return serial.left(4) + kBullets + serial.right(4);
}

QString deviceSystemLabel(const QString &system, const AppLocalizations &strings) {
    const QString lower = system.toLower();
    if (lower == QLatin1String("mobile")) return strings.mobile();
    if (lower == QLatin1String("desktop")) return strings.desktop();
    if (lower == QLatin1String("ios")) return QStringLiteral("iOS");
    if (lower == QLatin1String("android")) return QStringLiteral("Android");
    if (lower == QLatin1String("windows")) return QStringLiteral("Windows");
    if (lower == QLatin1String("macos") || lower == QLatin1String("mac")) return QStringLiteral("macOS");
    if (lower == QLatin1String("linux")) return QStringLiteral("Linux");
    return system;
}

DeviceIcon deviceSystemIcon(const QString &system) {
    const QString lower = system.toLower();
    if (lower.contains(QLatin1String("ios"))) return DeviceIcon::phone;
    if (lower.contains(QLatin1String("android"))) return DeviceIcon::android;
    if (lower.contains(QLatin1String("macos"))) return DeviceIcon::laptop;
    if (lower.contains(QLatin1String("windows")) || lower.contains(QLatin1String("linux"))) return DeviceIcon::desktop;
    return DeviceIcon::generic;
}

Glyph glyphOf(DeviceIcon icon) {
    switch (icon) {
    case DeviceIcon::phone: return kPhone;
    case DeviceIcon::android: return kAndroid;
    case DeviceIcon::laptop: return kLaptop;
    case DeviceIcon::desktop: return kDesktop;
    case DeviceIcon::generic: break;
    }
    return kDevices;
}

Body bodyFor(bool hasError, bool isEmpty) {
    if (hasError) return Body::error;
    return isEmpty ? Body::empty : Body::list;
}

QString countText(int count, int limit) { return QStringLiteral("%1 / %2").arg(count).arg(limit); }

std::pair<qreal, qreal> cardInterval(int index) {
    const qreal start = std::min(0.08 * index, 0.9);
    return {start, std::min(start + 0.3, 1.0)};
}

}  // namespace devices

// --- the card ---------------------------------------------------------------------------

DeviceCard::DeviceCard(devices::DeviceFields fields, QString label, QString currentText, std::function<void()> onTap,
                       QWidget *parent)
    : QWidget(parent), fields_(std::move(fields)), label_(std::move(label)), currentText_(std::move(currentText)),
      onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(fields_.name);
    setAccessibleDescription(label_);
    new KitHooks(this, [this] { update(); });
}

void DeviceCard::setEntrance(qreal value) {
    if (qFuzzyCompare(entrance_, value)) return;
    entrance_ = value;
    update();
}

QSize DeviceCard::sizeHint() const {
    const QFontMetricsF name(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    const QFontMetricsF small(ScreenScale::pixelFont(ScreenScale::font(13)));
    const qreal height = ScreenScale::scale(16) * 2 + name.height() + ScreenScale::scale(4) + small.height() +
                         ScreenScale::scale(10) * 2 + 1 + small.height();
    return QSize(int(ScreenScale::scale(320)), int(std::ceil(height)));
}

void DeviceCard::paintEvent(QPaintEvent *) {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(entrance_);
    p.translate(0, ScreenScale::scale(20) * (1 - entrance_));
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = ScreenScale::radius(kCardRadius);
    p.setPen(QPen(fields_.isCurrent ? withOpacity(s.primary, 0.3) : withOpacity(s.outline, 0.1), fields_.isCurrent ? 1.5 : 1));
    p.setBrush(theme.cardColour);
    p.drawRoundedRect(box, radius, radius);
    if (hovered_ || hasFocus() || pressed_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, pressed_ ? 0.08 : 0.04));
        p.drawRoundedRect(box, radius, radius);
    }

    const qreal pad = ScreenScale::scale(16);
    const qreal iconBox = ScreenScale::scale(48);
    const QRectF iconRect(rtl ? width() - pad - iconBox : pad, pad, iconBox, iconBox);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.primary, 0.12));
    p.drawRoundedRect(iconRect, ScreenScale::scale(12), ScreenScale::scale(12));
    const Glyph glyph = devices::glyphOf(icon());
    QFont glyphFont{QString(glyph.family)};
    glyphFont.setPixelSize(int(std::round(ScreenScale::icon(26))));
    p.setFont(glyphFont);
    p.setPen(s.primary);
    p.drawText(iconRect, Qt::AlignCenter, glyph.text());

    const qreal left = rtl ? pad : pad + iconBox + ScreenScale::scale(14);
    const qreal right = rtl ? width() - pad - iconBox - ScreenScale::scale(14) : width() - pad;
    const qreal textWidth = std::max<qreal>(0, right - left);
    // The painter follows the widget's direction: "left" is the leading edge.
    const Qt::Alignment lead = Qt::AlignLeft;
    const QFont nameFont = ScreenScale::pixelFont(ScreenScale::font(16), 700);
    const QFont smallFont = ScreenScale::pixelFont(ScreenScale::font(13));
    const QFont badgeFont = ScreenScale::pixelFont(ScreenScale::font(11), 700);
    const QFontMetricsF nameMetrics(nameFont), smallMetrics(smallFont), badgeMetrics(badgeFont);

    // The name, then the badge.
    qreal y = pad;
    qreal badgeWidth = 0;
    if (fields_.isCurrent) badgeWidth = badgeMetrics.horizontalAdvance(currentText_) + ScreenScale::scale(16);
    const qreal nameRoom = std::max<qreal>(0, textWidth - (badgeWidth > 0 ? badgeWidth + ScreenScale::scale(8) : 0));
    const QString name = nameMetrics.elidedText(fields_.name, Qt::ElideRight, nameRoom);
    const qreal nameWidth = nameMetrics.horizontalAdvance(name);
    p.setFont(nameFont);
    p.setPen(s.onSurface);
    p.drawText(QRectF(left, y, textWidth, nameMetrics.height()), lead | Qt::AlignVCenter, name);
    if (badgeWidth > 0) {
        const qreal badgeHeight = badgeMetrics.height() + ScreenScale::scale(4);
        const qreal bx = rtl ? right - nameWidth - ScreenScale::scale(8) - badgeWidth
                             : left + nameWidth + ScreenScale::scale(8);
        const QRectF badge(bx, y + (nameMetrics.height() - badgeHeight) / 2, badgeWidth, badgeHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, 0.12));
        p.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        p.setFont(badgeFont);
        p.setPen(s.primary);
        p.drawText(badge, Qt::AlignCenter, currentText_);
    }
    y += nameMetrics.height() + ScreenScale::scale(4);
    p.setFont(smallFont);
    p.setPen(s.onSurfaceVariant);
    p.drawText(QRectF(left, y, textWidth, smallMetrics.height()), lead | Qt::AlignVCenter,
               smallMetrics.elidedText(label_, Qt::ElideRight, textWidth));
    y += smallMetrics.height() + ScreenScale::scale(10);
    p.fillRect(QRectF(left, y, textWidth, 1), withOpacity(s.outlineVariant, 0.5));
    y += 1 + ScreenScale::scale(10);
    const qreal chevron = ScreenScale::icon(18);
    p.drawText(QRectF(rtl ? left + chevron : left, y, std::max<qreal>(0, textWidth - chevron), smallMetrics.height()),
               lead | Qt::AlignVCenter,
               smallMetrics.elidedText(label_, Qt::ElideRight, std::max<qreal>(0, textWidth - chevron - 4)));
    const Glyph &arrow = rtl ? kChevronRtl : kChevron;
    QFont arrowFont{QString(arrow.family)};
    arrowFont.setPixelSize(int(std::round(chevron)));
    p.setFont(arrowFont);
    p.drawText(QRectF(rtl ? left : right - chevron, y + (smallMetrics.height() - chevron) / 2, chevron, chevron),
               Qt::AlignCenter, arrow.text());
}

void DeviceCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        lightHaptic();
        const auto tap = onTap_;
        if (tap) tap();
    }
}

void DeviceCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        lightHaptic();
        const auto tap = onTap_;
        if (tap) tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DeviceCard::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void DeviceCard::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// --- the screen -------------------------------------------------------------------------

DevicesScreen::DevicesScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("devices-screen"));
    follower_ = new HolderFollower(this, [this] { rebuild(); });
    follower_->afterFirstFrame([this] { afterFirstFrame(); });
    ScreenScale::init(this);
    const ScreenMetrics &m = ScreenScale::current();
    const int gutter = qRound(m.pageGutter());

    // Without a holder: the one line that says so.
    unavailable_ = new QWidget;
    unavailable_->setObjectName(QStringLiteral("devices-unavailable"));
    auto *unavailableColumn = new QVBoxLayout(unavailable_);
    unavailableColumn->addStretch(1);
    unavailableIcon_ = new GlyphIcon(kWarning, m.icon(48));
    unavailableColumn->addWidget(unavailableIcon_, 0, Qt::AlignHCenter);
    unavailableText_ = plainLabel(QStringLiteral("devices-unavailable-text"));
    unavailableText_->setAlignment(Qt::AlignCenter);
    unavailableColumn->addWidget(unavailableText_);
    unavailableColumn->addStretch(1);

    // The page: header, summary and body in one scrolling column under the pull.
    page_ = new QWidget;
    auto *column = new QVBoxLayout(page_);
    column->setContentsMargins(gutter, gutter, gutter, gutter);
    column->setSpacing(qRound(m.scale(16)));

    auto *header = new QHBoxLayout;
    header->setSpacing(qRound(m.scale(12)));
    back_ = popBackButton(this);
    back_->setObjectName(QStringLiteral("devices-back"));
    header->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = plainLabel(QStringLiteral("devices-title"));
    title_->setWordWrap(false);
    title_->setFont(ScreenScale::pixelFont(m.titleFont(), 700));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    spinner_ = new LoadingSpinner(m.scale(20), m.scale(2.5));
    spinner_->setObjectName(QStringLiteral("devices-spinner"));
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    refresh_ = new QToolButton;
    refresh_->setObjectName(QStringLiteral("devices-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    QFont refreshFont{QString(Glyph::materialIcons)};
    refreshFont.setPixelSize(int(std::round(m.icon(24))));
    refresh_->setFont(refreshFont);
    refresh_->setMinimumSize(qRound(m.scale(44)), qRound(m.scale(44)));
    connect(refresh_, &QToolButton::clicked, this,
            [this] { detached(QStringLiteral("DevicesScreen"), refreshDevices()); });
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *summaryRow = new QWidget;
    auto *summaryLayout = new QHBoxLayout(summaryRow);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryIcon_ = new GlyphIcon(kDevices, m.icon(32));
    summaryLayout->addWidget(summaryIcon_, 0, Qt::AlignVCenter);
    summaryLayout->addStretch(1);
    auto *summaryTexts = new QVBoxLayout;
    summaryTexts->setSpacing(qRound(m.scale(2)));
    count_ = plainLabel(QStringLiteral("devices-count"));
    // At the right edge either way: the row's end, or a mirrored row's reading start.
    count_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    count_->setFont(ScreenScale::pixelFont(m.font(24), 700));
    total_ = plainLabel(QStringLiteral("devices-total"));
    total_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    total_->setFont(ScreenScale::pixelFont(m.font(13)));
    summaryTexts->addWidget(count_);
    summaryTexts->addWidget(total_);
    summaryLayout->addLayout(summaryTexts);
    auto *summary = new SurfaceCard(summaryRow);
    summary->setObjectName(QStringLiteral("devices-summary"));
    summary_ = summary;
    column->addWidget(summary_);

    // The error state.
    error_ = new QWidget;
    error_->setObjectName(QStringLiteral("devices-error"));
    auto *errorColumn = new QVBoxLayout(error_);
    errorColumn->setSpacing(qRound(m.scale(12)));
    errorColumn->addStretch(1);
    errorDisc_ = new FilledCircle(int(m.scale(80)));
    errorIcon_ = new GlyphIcon(kWarning, m.icon(40));
    errorDisc_->setContent(errorIcon_);
    errorColumn->addWidget(errorDisc_, 0, Qt::AlignHCenter);
    errorHeading_ = plainLabel(QStringLiteral("devices-error-heading"));
    errorHeading_->setAlignment(Qt::AlignCenter);
    errorHeading_->setFont(ScreenScale::pixelFont(m.font(18), 700));
    errorColumn->addWidget(errorHeading_);
    errorText_ = plainLabel(QStringLiteral("devices-error-text"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setFont(ScreenScale::pixelFont(m.font(14)));
    errorColumn->addWidget(errorText_);
    retry_ = new ActionButton({}, 48);
    retry_->setObjectName(QStringLiteral("devices-retry"));
    retry_->setGlyph(kRotate);
    retry_->setMaximumWidth(qRound(m.scale(220)));
    retry_->setOnPressed([this] {
        if (QPointer<ApiProvider> holder = follower_->holder())
            detached(QStringLiteral("DevicesScreen"), [](QPointer<ApiProvider> h) -> QCoro::Task<void> {
                if (h) co_await h->loadDevices();
            }(holder));
    });
    errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    column->addWidget(error_, 1);

    // The empty state.
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("devices-empty"));
    auto *emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(qRound(m.scale(12)));
    emptyColumn->addStretch(1);
    emptyDisc_ = new FilledCircle(int(m.scale(80)));
    emptyIcon_ = new GlyphIcon(kPhone, m.icon(40));
    emptyDisc_->setContent(emptyIcon_);
    emptyColumn->addWidget(emptyDisc_, 0, Qt::AlignHCenter);
    emptyHeading_ = plainLabel(QStringLiteral("devices-empty-heading"));
    emptyHeading_->setAlignment(Qt::AlignCenter);
    emptyHeading_->setFont(ScreenScale::pixelFont(m.font(18), 700));
    emptyColumn->addWidget(emptyHeading_);
    emptyText_ = plainLabel(QStringLiteral("devices-empty-text"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setFont(ScreenScale::pixelFont(m.font(14)));
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    column->addWidget(empty_, 1);

    // The cards.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("devices-list"));
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(qRound(m.scale(12)));
    column->addWidget(list_);
    column->addStretch(0);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("devices-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page_);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    QPointer<DevicesScreen> self(this);
    pull_ = new PullToRefresh(scroll, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshDevices();
    });

    layOutHolderPage(this, unavailable_, pull_);

    (new EntranceAnimations(this))->setUpShort(pull_);
    cardController_ = new QVariantAnimation(this);
    cardController_->setStartValue(0.0);
    cardController_->setEndValue(1.0);
    cardController_->setDuration(int(Timings::current().deviceCardEntrance.count()));
    connect(cardController_, &QVariantAnimation::valueChanged, this, [this] { applyCardEntrance(); });
    connect(cardController_, &QVariantAnimation::finished, this, [this] { applyCardEntrance(); });

    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    rebuild();
}

DevicesScreen::~DevicesScreen() {
    cardController_->stop();
    // First: the holder's changes must not reach a page being taken down.
    delete follower_;
}

QList<DeviceCard *> DevicesScreen::cards() const {
    QList<DeviceCard *> shown;
    for (const QPointer<DeviceCard> &card : cards_)
        if (card) shown << card;
    return shown;
}

void DevicesScreen::afterFirstFrame() {
    follower_->attach();
    if (QPointer<ApiProvider> holder = follower_->holder()) {
        detached(QStringLiteral("DevicesScreen"), [](QPointer<ApiProvider> h) -> QCoro::Task<void> {
            if (h) co_await h->loadDevices();
        }(holder));
    }
    cardController_->start();
}

QCoro::Task<void> DevicesScreen::refreshDevices() {
    QPointer<DevicesScreen> self(this);
    follower_->attach();
    QPointer<ApiProvider> holder = follower_->holder();
    if (!holder) co_return;
    co_await holder->loadDevices();
    if (self) self->rebuild();
}

void DevicesScreen::rebuild() {
    if (!follower_->current()) return;
    const bool hasHolder = follower_->holder() != nullptr;
    unavailable_->setVisible(!hasHolder);
    pull_->setVisible(hasHolder);
    if (!hasHolder) return;
    const ApiProvider &holder = *follower_->holder();
    spinner_->setVisible(holder.isLoading());
    refresh_->setVisible(!holder.isLoading());
    count_->setText(devices::countText(int(holder.devices().size()), holder.deviceLimit()));
    const std::optional<QString> &error = holder.errorMessage();
    const devices::Body body = devices::bodyFor(error.has_value(), holder.devices().empty());
    error_->setVisible(body == devices::Body::error);
    empty_->setVisible(body == devices::Body::empty);
    list_->setVisible(body == devices::Body::list);
    if (error) errorText_->setText(*error);
    rebuildCards();
}

void DevicesScreen::rebuildCards() {
    const auto strings = AppLocalizations::of(this);
    std::vector<JsonValue> shown;
    if (follower_->holder() && strings && list_->isVisibleTo(this)) shown = follower_->holder()->devices();
    // The holder announces every change of the account; the cards are made anew only
    // when its list or the language changed.
    const QString language = strings ? strings->localeName() : QString();
    const auto sameMaps = [](const std::vector<JsonValue> &a, const std::vector<JsonValue> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const JsonValue &x, const JsonValue &y) {
            return x == y || (x && y && *x == *y);
        });
    };
    if (language == builtLanguage_ && cards().size() == qsizetype(shown.size()) && sameMaps(shown, builtFrom_)) return;
    builtFrom_ = shown;
    builtLanguage_ = language;
    for (const QPointer<DeviceCard> &card : cards_) delete card.data();
    cards_.clear();
    int index = 0;
    for (const JsonValue &device : shown) {
        const Json map = device ? *device : Json::object();
        devices::DeviceFields fields = devices::deviceFieldsOf(map);
        const QString label = devices::deviceSystemLabel(fields.system, *strings);
        QPointer<DevicesScreen> self(this);
        auto *card = new DeviceCard(std::move(fields), label, strings->currentDevice(), [self, map] {
            if (self) self->showDeviceDetails(map);
        });
        card->setObjectName(QStringLiteral("device-card-%1").arg(index));
        listColumn_->addWidget(card);
        card->show();
        cards_.push_back(card);
        ++index;
    }
    applyCardEntrance();
}

void DevicesScreen::applyCardEntrance() {
    // Cards shown while the entrance does not run (after it, or before the first frame)
    // are drawn whole.
    const bool running = cardController_->state() == QAbstractAnimation::Running;
    const qreal t = running ? cardController_->currentValue().toReal() : 1.0;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (!cards_[i]) continue;
        const auto [begin, end] = devices::cardInterval(int(i));
        cards_[i]->setEntrance(running ? EntranceAnimations::easeOutCubic(EntranceAnimations::interval(t, begin, end)) : 1.0);
    }
}

ModalPanel *DevicesScreen::showDeviceDetails(const Json &device) {
    const devices::DeviceFields fields = devices::deviceFieldsOf(device);
    const auto strings = AppLocalizations::of(this);
    if (!strings) return nullptr;
    const ScreenMetrics &m = ScreenScale::current();

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("device-details"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(m.scale(12)));

    auto *information = new TitledCard(strings->deviceInformation(), kInfo);
    information->addChild(new InfoRow(strings->nameFieldLabel(), fields.name));
    information->addChild(new InfoRow(strings->systemFieldLabel(), devices::deviceSystemLabel(fields.system, *strings)));
    auto *serialLine = new QWidget;
    auto *serialRow = new QHBoxLayout(serialLine);
    serialRow->setContentsMargins(0, 0, 0, 0);
    serialRow->setSpacing(qRound(m.scale(4)));
    auto *masked = new ElidedLabel(devices::maskSerial(fields.serial), 1);
    masked->setObjectName(QStringLiteral("device-serial"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(qRound(m.font(14)));
    masked->setFont(mono);
    // At the value column's right edge, as the other values: its end in a left-to-right
    // page, its reading start (with the copy button after the serial) in a mirrored one.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    if (!mirrored) serialRow->addStretch(1);
    serialRow->addWidget(masked, 0, Qt::AlignVCenter);
    auto *copy = new CopyIconButton(int(std::round(ScreenScale::scale(28))));
    copy->setObjectName(QStringLiteral("device-copy-serial"));
    copy->setToolTip(strings->copiedToClipboard());
    const QString serial = fields.serial;
    connect(copy, &QAbstractButton::clicked, copy, [copy, serial] {
        lightHaptic();
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(serial);
        if (const auto l10n = AppLocalizations::of(copy)) DornMessenger::current().success(copy, l10n->copiedToClipboard());
    });
    serialRow->addWidget(copy, 0, Qt::AlignVCenter);
    if (mirrored) serialRow->addStretch(1);
    information->addChild(new InfoRow(strings->serialNumber(), {}, serialLine));
    column->addWidget(information);

    auto *activity = new TitledCard(strings->activityHistory(), kHistory);
    auto *created = new InfoRow(strings->createdLabel(), fields.createdAt);
    created->setObjectName(QStringLiteral("device-created"));
    activity->addChild(created);
    auto *updated = new InfoRow(strings->updated(), fields.updatedAt);
    updated->setObjectName(QStringLiteral("device-updated"));
    activity->addChild(updated);
    column->addWidget(activity);

    DialogAction action;
    QString actionKey;
    if (fields.isCurrent) {
        action = DialogAction::closing([](const AppLocalizations &l) { return l.close(); });
        actionKey = QStringLiteral("device-close");
    } else {
        QPointer<DevicesScreen> self(this);
        action.label = [](const AppLocalizations &l) { return l.removeDeviceAction(); };
        action.isDestructive = true;
        action.onPressed = [self, device](QWidget *dialogContext) {
            closePanel(dialogContext);
            if (self) detached(QStringLiteral("DevicesScreen"), self->removeDevice(device));
        };
        actionKey = QStringLiteral("device-remove");
    }
    ModalPanel *panel = openAppDialog(this, [](const AppLocalizations &l) { return l.deviceDetails(); },
                                      devices::glyphOf(devices::deviceSystemIcon(fields.system)),
                                      new DialogBody(body), std::move(action));
    if (panel)
        if (auto *dialog = qobject_cast<AppDialog *>(panel->content())) dialog->actionButton()->setObjectName(actionKey);
    return panel;
}

QCoro::Task<void> DevicesScreen::removeDevice(Json device) {
    QPointer<DevicesScreen> self(this);
    const QString serial = devices::deviceFieldsOf(device).serial;
    if (serial.isEmpty()) {
        // The one text of the page that every language shows as it is.
        DornMessenger::current().error(this, QStringLiteral("Device ID not found"));
        co_return;
    }
    QPointer<ApiProvider> holder = follower_->holder();
    if (!holder) co_return;
    bool removed = false;
    try {
        removed = co_await holder->removeDevice(serial);
    } catch (...) {
        removed = false;
    }
    if (!self) co_return;
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    if (removed) {
        DornMessenger::current().success(this, strings->deviceRemovedSuccessfully());
        co_return;
    }
    const std::optional<QString> error = holder ? holder->errorMessage() : std::nullopt;
    DornMessenger::current().error(this, error && !error->isEmpty() ? *error : strings->somethingWentWrong());
}

void DevicesScreen::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    unavailableText_->setText(strings->serviceUnavailable());
    title_->setText(strings->devicesTitle());
    refresh_->setToolTip(strings->refreshAction());
    total_->setText(strings->totalDevices());
    errorHeading_->setText(strings->somethingWentWrong());
    retry_->setText(strings->retry());
    emptyHeading_->setText(strings->noDevicesFound());
    emptyText_->setText(strings->noDevicesConnected());
    rebuild();
}

void DevicesScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    unavailableIcon_->setColour(withOpacity(s.onSurfaceVariant, 0.5));
    setTextColour(unavailableText_, s.onSurfaceVariant);
    setTextColour(title_, s.onSurface);
    setTextColour(refresh_, s.primary);
    summaryIcon_->setColour(s.primary);
    setTextColour(count_, s.primary);
    setTextColour(total_, s.onSurfaceVariant);
    errorDisc_->setColour(withOpacity(s.error, 0.12));
    errorIcon_->setColour(s.error);
    setTextColour(errorHeading_, s.onSurface);
    setTextColour(errorText_, s.onSurfaceVariant);
    emptyDisc_->setColour(withOpacity(s.primary, 0.12));
    emptyIcon_->setColour(s.primary);
    setTextColour(emptyHeading_, s.onSurface);
    setTextColour(emptyText_, s.onSurfaceVariant);
    errorDisc_->update();
    emptyDisc_->update();
}

}  // namespace orvo
