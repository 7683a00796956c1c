#pragma once

// The devices page ("/device"): the devices bound to the account against its device
// limit, a details dialog per device with its masked serial and a copy control, and the
// removal of any device but the one the application runs on. Everything shown comes from
// the account holder, redrawn whenever it changes.

#include "app/screens/account/device_card.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace orvo {

class ActionButton;
class ApiProvider;
class FilledCircle;
class GlyphIcon;
class HolderFollower;
class LoadingSpinner;
class ModalPanel;
class PullToRefresh;
class RoundBackButton;

namespace devices {

// The body the page shows: an error text wins over everything, then an empty list.
enum class Body { error, empty, list };
Body bodyFor(bool hasError, bool isEmpty);

// "3 / 10".
QString countText(int count, int limit);

// The part of the card entrance in which card i moves: from min(0.08 i, 0.9), 0.3 long,
// ending at 1 at the latest.
std::pair<qreal, qreal> cardInterval(int index);

}  // namespace devices

class DevicesScreen : public QWidget {
    Q_OBJECT

public:
    explicit DevicesScreen(QWidget *parent = nullptr);
    ~DevicesScreen() override;

    // Reloads the list (the pull and the header's refresh).
    QCoro::Task<void> refreshDevices();
    // Opens the details of the device (one map of the holder's list).
    ModalPanel *showDeviceDetails(const nlohmann::ordered_json &device);

    QVariantAnimation *cardController() const { return cardController_; }
    // The cards shown, in the holder's order.
    QList<DeviceCard *> cards() const;

protected:
private:
    void afterFirstFrame();
    void rebuild();
    void rebuildCards();
    void retranslate();
    void applyTheme();
    void applyCardEntrance();
    QCoro::Task<void> removeDevice(nlohmann::ordered_json device);

    HolderFollower *follower_ = nullptr;

    QWidget *unavailable_ = nullptr;
    QLabel *unavailableText_ = nullptr;
    GlyphIcon *unavailableIcon_ = nullptr;
    QWidget *page_ = nullptr;
    PullToRefresh *pull_ = nullptr;
    RoundBackButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    LoadingSpinner *spinner_ = nullptr;
    QToolButton *refresh_ = nullptr;
    QWidget *summary_ = nullptr;
    GlyphIcon *summaryIcon_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *total_ = nullptr;
    QWidget *error_ = nullptr;
    FilledCircle *errorDisc_ = nullptr;
    GlyphIcon *errorIcon_ = nullptr;
    QLabel *errorHeading_ = nullptr;
    QLabel *errorText_ = nullptr;
    ActionButton *retry_ = nullptr;
    QWidget *empty_ = nullptr;
    FilledCircle *emptyDisc_ = nullptr;
    GlyphIcon *emptyIcon_ = nullptr;
    QLabel *emptyHeading_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *listColumn_ = nullptr;
    std::vector<QPointer<DeviceCard>> cards_;
    // The holder's maps the cards were made from (kept, so a pointer is never reused).
    std::vector<std::shared_ptr<const nlohmann::ordered_json>> builtFrom_;
    QString builtLanguage_;
    QVariantAnimation *cardController_ = nullptr;
};

}  // namespace orvo
