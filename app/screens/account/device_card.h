#pragma once

// One device of the devices page: what the page reads of the device's map, how its
// serial and system show, and the card that draws it.

#include "app/shell/glyph.h"

#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace orvo {

class AppLocalizations;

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

}  // namespace devices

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
