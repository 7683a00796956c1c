#pragma once

// The devices page ("/device"): the devices bound to the account against its device
// limit, a details dialog per device with its masked serial and a copy control, and the
// removal of any device but the one the application runs on. Everything shown comes from
// the account holder, redrawn whenever it changes.

#include "app/shell/glyph.h"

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
class AppLocalizations;
class ApiProvider;
class DeviceCard;
class FilledCircle;
class GlyphIcon;
class HolderFollower;
class LoadingSpinner;
class ModalPanel;
class PullToRefresh;
class RoundBackButton;

namespace devices {

// What the page reads of one device map; absent or unusable values are empty / false.
struct DeviceFields {
    QString name;
    QString system;
    QString serial;  // any value as text
    bool isCurrent = false;
    QString createdAt;  // as delivered
    QString updatedAt;
};
DeviceFields deviceFieldsOf(const nlohmann::ordered_json &device);

// A serial of up to 8 characters whole; a longer one as its first 4, "••••", its last 4.
QString maskSerial(const QString &serial);

// The system's label: the localized "Mobile" and "Desktop", the platform names, else the
// text exactly as delivered. Matched on the lower-cased text as a whole.
QString deviceSystemLabel(const QString &system, const AppLocalizations &strings);

enum class DeviceIcon { phone, android, laptop, desktop, generic };
// Matched on the lower-cased text by containment, "ios" first.
DeviceIcon deviceSystemIcon(const QString &system);
Glyph glyphOf(DeviceIcon icon);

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

// One device on the page, drawn by itself: the system icon in a tinted box, the name with
// the "Current" badge for the device the application runs on, the system label, a
// divider and a footer with the label again and a chevron. A press opens the details.
class DeviceCard : public QWidget {
    Q_OBJECT

public:
    DeviceCard(devices::DeviceFields fields, QString label, QString currentText, std::function<void()> onTap,
               QWidget *parent = nullptr);

    const devices::DeviceFields &fields() const { return fields_; }
    const QString &label() const { return label_; }
    devices::DeviceIcon icon() const { return devices::deviceSystemIcon(fields_.system); }
    // The staggered entrance: opacity v, drawn scale(20) x (1 - v) lower.
    void setEntrance(qreal value);
    qreal entrance() const { return entrance_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    devices::DeviceFields fields_;
    QString label_;
    QString currentText_;
    std::function<void()> onTap_;
    qreal entrance_ = 1;
    bool pressed_ = false;
    bool hovered_ = false;
};

}  // namespace orvo
