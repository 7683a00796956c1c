/*
 * Builds the page once, with an unavailable notice, an error body, an empty body and a card list,
 * and afterwards switches which of them is visible. Data flows one way: the followed ApiProvider
 * changes, HolderFollower calls rebuild(), and rebuild() reads the holder and leaves the device
 * maps to rebuildCards(). User actions go the other way, as detached coroutines that call the
 * holder and recheck their QPointers after waiting, since page and holder can vanish meanwhile.
 * The first load and the card entrance wait until the page is first shown.
 */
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

const Glyph kRotate{Glyph::materialIcons, 0xE863};      // autorenew

}  // namespace

namespace devices {

Body bodyFor(bool hasError, bool isEmpty) {
    // The list is not consulted once there is an error, so a failed reload shows the error even
    // while the holder still has devices.
    if (hasError) return Body::error;
    return isEmpty ? Body::empty : Body::list;
}

QString countText(int count, int limit) { return QStringLiteral("%1 / %2").arg(count).arg(limit); }

// Card 5 gets 0.4 to 0.7. From card 9 on the window is cut short (0.72 to 1.0 instead of 1.02),
// and from card 12 on the start is capped as well (0.96 becomes 0.9), so the later cards of a long
// list move together in the last tenth.
std::pair<qreal, qreal> cardInterval(int index) {
    const qreal start = std::min(0.08 * index, 0.9);
    return {start, std::min(start + 0.3, 1.0)};
}

}  // namespace devices

// --- the screen -------------------------------------------------------------------------

DevicesScreen::DevicesScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("devices-screen"));
    // Comes before the widgets because rebuild() and the button handlers below go through
    // follower_. The two callbacks differ: the first runs on holder changes, the second once,
    // after the page is first shown.
    follower_ = new HolderFollower(this, [this] { rebuild(); });
    follower_->afterFirstFrame([this] { afterFirstFrame(); });
    ScreenScale::init(this);
    // These metrics are read once, so the sizes, margins and fonts set in this constructor stay as
    // they are for the life of the page.
    const ScreenMetrics &m = ScreenScale::current();
    const int gutter = qRound(m.pageGutter());

    // Without a holder: the one line that says so.
    unavailable_ = new QWidget;
    unavailable_->setObjectName(QStringLiteral("devices-unavailable"));
    auto *unavailableColumn = new QVBoxLayout(unavailable_);
    unavailableColumn->addStretch(1);
    unavailableIcon_ = new GlyphIcon(Glyph::errorOutline, m.icon(48));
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
    // The click handler cannot wait for a coroutine, so the reload is handed to detached() and
    // runs on by itself.
    connect(refresh_, &QToolButton::clicked, this,
            [this] { detached(QStringLiteral("DevicesScreen"), refreshDevices()); });
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *summaryRow = new QWidget;
    auto *summaryLayout = new QHBoxLayout(summaryRow);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryIcon_ = new GlyphIcon(devices::glyphOf(devices::DeviceIcon::generic), m.icon(32));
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
    errorIcon_ = new GlyphIcon(Glyph::errorOutline, m.icon(40));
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
        // The inner lambda captures nothing and takes the holder as a parameter: parameters are
        // copied into the coroutine's frame, while captures would die with the temporary lambda at
        // the first suspension. Unlike refreshDevices(), this path does not call rebuild() itself
        // and relies on the follower to report the change.
        if (QPointer<ApiProvider> holder = follower_->holder())
            detached(QStringLiteral("DevicesScreen"), [](QPointer<ApiProvider> h) -> QCoro::Task<void> {
                if (h) co_await h->loadDevices();
            }(holder));
    });
    errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    // Stretch 1 lets the error body fill the height left under the summary, so its own two
    // stretches can centre the content. The empty body is added the same way.
    column->addWidget(error_, 1);

    // The empty state.
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("devices-empty"));
    auto *emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(qRound(m.scale(12)));
    emptyColumn->addStretch(1);
    emptyDisc_ = new FilledCircle(int(m.scale(80)));
    emptyIcon_ = new GlyphIcon(devices::glyphOf(devices::DeviceIcon::phone), m.icon(40));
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
    // Takes up the spare height under a short list so the cards stay at the top. With factor 0 it
    // yields to the error or empty body, which have factor 1, when one of those is visible.
    column->addStretch(0);

    QScrollArea *scroll = seeThroughScroll(page_);
    scroll->setObjectName(QStringLiteral("devices-scroll"));
    QPointer<DevicesScreen> self(this);
    pull_ = new PullToRefresh(scroll, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshDevices();
    });

    // Both widgets were created without a parent; this puts them into the page's widget tree, one
    // above the other. rebuild() keeps exactly one of them visible.
    layOutHolderPage(this, unavailable_, pull_);

    (new EntranceAnimations(this))->setUpShort(pull_);
    // Set up here but started in afterFirstFrame(). The finished signal is connected too because
    // the state is no longer Running by then, which makes applyCardEntrance() draw the cards
    // whole.
    cardController_ = new QVariantAnimation(this);
    cardController_->setStartValue(0.0);
    cardController_->setEndValue(1.0);
    cardController_->setDuration(int(Timings::current().deviceCardEntrance.count()));
    connect(cardController_, &QVariantAnimation::valueChanged, this, [this] { applyCardEntrance(); });
    connect(cardController_, &QVariantAnimation::finished, this, [this] { applyCardEntrance(); });

    // Installed after the widgets exist, as applyTheme() and retranslate() use their pointers
    // without null checks.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    rebuild();
}

DevicesScreen::~DevicesScreen() {
    // The animation and the follower are children of the page, and QObject deletes children only
    // after cards_ and the other members are gone. Both are therefore ended here, while the
    // members their callbacks use still exist.
    cardController_->stop();
    // First: the holder's changes must not reach a page being taken down.
    delete follower_;
}

// A card deleted elsewhere leaves a null QPointer in cards_ and is skipped, so the result can be
// shorter than cards_. rebuildCards() uses that difference to notice a lost card.
QList<DeviceCard *> DevicesScreen::cards() const {
    QList<DeviceCard *> shown;
    for (const QPointer<DeviceCard> &card : cards_)
        if (card) shown << card;
    return shown;
}

// Attaches first, because holder() stays null until a provider has been followed. The entrance
// starts without waiting for the load: cards that arrive while it runs join at its current value,
// later ones appear whole.
void DevicesScreen::afterFirstFrame() {
    follower_->attach();
    if (QPointer<ApiProvider> holder = follower_->holder()) {
        detached(QStringLiteral("DevicesScreen"), [](QPointer<ApiProvider> h) -> QCoro::Task<void> {
            if (h) co_await h->loadDevices();
        }(holder));
    }
    cardController_->start();
}

// Attaches again in case the provider has changed or appeared since the last look, and ends
// quietly if there is none. The explicit rebuild() at the end covers a reload that the holder did
// not announce; self is tested first because the page may have closed during the wait.
QCoro::Task<void> DevicesScreen::refreshDevices() {
    QPointer<DevicesScreen> self(this);
    follower_->attach();
    QPointer<ApiProvider> holder = follower_->holder();
    if (!holder) co_return;
    co_await holder->loadDevices();
    if (self) self->rebuild();
}

void DevicesScreen::rebuild() {
    // False means that current() has just found and attached a holder. Attaching runs the change
    // callback, which is this method again, so the outer call leaves the drawing to that nested
    // one.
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
    // The visibility set from this value must come before rebuildCards(), which makes cards only
    // if list_ counts as visible.
    const devices::Body body = devices::bodyFor(error.has_value(), holder.devices().empty());
    error_->setVisible(body == devices::Body::error);
    empty_->setVisible(body == devices::Body::empty);
    list_->setVisible(body == devices::Body::list);
    // The old text stays in the label when there is no error, which does not show because the
    // error body is hidden then.
    if (error) errorText_->setText(*error);
    rebuildCards();
}

// Brings the cards in line with the holder's list, or removes them if the list is hidden, the
// holder is gone or no strings are found. In those cases shown stays empty, so a switch to the
// error body drops the cards and a switch back makes new ones.
void DevicesScreen::rebuildCards() {
    const auto strings = AppLocalizations::of(this);
    std::vector<JsonValue> shown;
    // isVisibleTo() asks whether the list would be visible if the page were, so cards can be made
    // before the page itself is shown. Testing strings here also protects the loop below, which
    // dereferences it for each device.
    if (follower_->holder() && strings && list_->isVisibleTo(this)) shown = follower_->holder()->devices();
    // The holder announces every change of the account; the cards are made anew only
    // when its list or the language changed.
    const QString language = strings ? strings->localeName() : QString();
    // Equal pointers settle a pair at once, two nulls included; otherwise the contents are
    // compared. A reload that delivers new objects with the same contents therefore keeps the
    // existing cards.
    const auto sameMaps = [](const std::vector<JsonValue> &a, const std::vector<JsonValue> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const JsonValue &x, const JsonValue &y) {
            return x == y || (x && y && *x == *y);
        });
    };
    // The count is taken from cards(), not cards_, so a card that was deleted elsewhere also
    // forces a new build.
    if (language == builtLanguage_ && cards().size() == qsizetype(shown.size()) && sameMaps(shown, builtFrom_)) return;
    builtFrom_ = shown;
    builtLanguage_ = language;
    // Deleting a widget also removes it from its layout, so listColumn_ needs no separate
    // clearing.
    for (const QPointer<DeviceCard> &card : cards_) delete card.data();
    cards_.clear();
    int index = 0;
    for (const JsonValue &device : shown) {
        // A null entry becomes an empty object and still gets a card, which keeps card numbers in
        // step with the holder's list. The map is a copy that the tap handler keeps, so the
        // details open with the data the card was made from even if the holder's list has changed.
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
    // New cards start with entrance 1, so during a running entrance they must be set to its
    // current value at once instead of flashing up whole until the next tick.
    applyCardEntrance();
}

void DevicesScreen::applyCardEntrance() {
    // Cards shown while the entrance does not run (after it, or before the first frame)
    // are drawn whole.
    const bool running = cardController_->state() == QAbstractAnimation::Running;
    const qreal t = running ? cardController_->currentValue().toReal() : 1.0;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (!cards_[i]) continue;
        // With t at 0.5, card 5 (0.4 to 0.7) is a third of the way through its window before
        // easing, while card 7 (from 0.56) has not started.
        const auto [begin, end] = devices::cardInterval(int(i));
        cards_[i]->setEntrance(running ? EntranceAnimations::easeOutCubic(EntranceAnimations::interval(t, begin, end)) : 1.0);
    }
}

// Opens a snapshot: the rows are filled once from the given map and do not follow later changes of
// the holder. Returns null if no strings are found, and passes on a null from openAppDialog(), so
// callers must check the result.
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

    auto *information = new TitledCard(strings->deviceInformation(), Glyph::info);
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
    // The label shows the masked form, but the whole serial goes to the clipboard: "ABCD12346789"
    // reads "ABCD••••6789" and is copied in full. The button is the connection's context, so the
    // handler goes away with it.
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

    auto *activity = new TitledCard(strings->activityHistory(), Glyph::history);
    auto *created = new InfoRow(strings->createdLabel(), fields.createdAt);
    created->setObjectName(QStringLiteral("device-created"));
    activity->addChild(created);
    auto *updated = new InfoRow(strings->updated(), fields.updatedAt);
    updated->setObjectName(QStringLiteral("device-updated"));
    activity->addChild(updated);
    column->addWidget(activity);

    DialogAction action;
    QString actionKey;
    // The device the application runs on gets a plain close action, so the dialog offers no way to
    // remove it.
    if (fields.isCurrent) {
        action = DialogAction::closing([](const AppLocalizations &l) { return l.close(); });
        actionKey = QStringLiteral("device-close");
    } else {
        QPointer<DevicesScreen> self(this);
        action.label = [](const AppLocalizations &l) { return l.removeDeviceAction(); };
        action.isDestructive = true;
        // The device is captured by value because the caller's reference may be gone by the time
        // of the press. The dialog closes before the removal starts, so the outcome is reported on
        // the page; self is tested because the page may be gone too.
        action.onPressed = [self, device](QWidget *dialogContext) {
            closePanel(dialogContext);
            if (self) detached(QStringLiteral("DevicesScreen"), self->removeDevice(device));
        };
        actionKey = QStringLiteral("device-remove");
    }
    ModalPanel *panel = openAppDialog(this, [](const AppLocalizations &l) { return l.deviceDetails(); },
                                      devices::glyphOf(devices::deviceSystemIcon(fields.system)),
                                      new DialogBody(body), std::move(action));
    // The button exists only once the dialog is open, so its object name is set afterwards, and
    // skipped if no panel came back or its content is no AppDialog.
    if (panel)
        if (auto *dialog = qobject_cast<AppDialog *>(panel->content())) dialog->actionButton()->setObjectName(actionKey);
    return panel;
}

// Takes the map by value so that it lives in the coroutine's frame. The serial is what identifies
// the device to the holder, so a map without a usable one is refused before any request. The list
// is not redrawn here; that is left to the holder's change reaching rebuild().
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
    // An exception counts as a refused removal and ends in the same error message below, instead
    // of escaping into the detached task.
    try {
        removed = co_await holder->removeDevice(serial);
    } catch (...) {
        removed = false;
    }
    // After the wait neither this nor the members may be touched until self is known to be alive.
    // If the page has closed, the outcome goes unreported.
    if (!self) co_return;
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    if (removed) {
        DornMessenger::current().success(this, strings->deviceRemovedSuccessfully());
        co_return;
    }
    // The holder may also have gone during the wait. Without it, or with a missing or empty error
    // text, the general message is shown.
    const std::optional<QString> error = holder ? holder->errorMessage() : std::nullopt;
    DornMessenger::current().error(this, error && !error->isEmpty() ? *error : strings->somethingWentWrong());
}

// Changes nothing while no strings are found. The closing rebuild() is needed for the cards, whose
// labels are fixed when they are made: the new locale name differs from builtLanguage_, so they
// are made anew. errorText_ is left out because its text comes from the holder.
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

// Colours the fixed widgets; the device cards are not touched here. Each disc gets the colour of
// its icon at 0.12 opacity, so the two must be changed together.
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
