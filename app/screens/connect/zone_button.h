#pragma once

// The dashboard's zone button and the latency badge that it and the zone picker's rows show.

#include "app/screens/connect/zone_probe_stats.h"

#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace orvo {

class ElidedLabel;
class GlyphIcon;
class LoadingSpinner;

namespace zone_picker {

// How a latency badge looks: a spinner until the group has a latency or every probe
// answered; red without a signal when all failed; red above 2000 ms; green otherwise.
// The text is the measured milliseconds ("1234 ms").
enum class BadgeKind { pending, noSignal, slow, good };
struct BadgeLook {
    BadgeKind kind = BadgeKind::pending;
    QString text;
    bool operator==(const BadgeLook &) const = default;
};
BadgeLook badgeLook(const std::optional<ZoneProbeStats> &stats);
inline constexpr int kSlowAboveMs = 2000;

// A country's flag as a label of the design font size; presses go through it.
QLabel *flagLabel(const QString &code, qreal size);

}  // namespace zone_picker

// The latency of a group as a small pill, keyed "latency-badge".
class LatencyBadge : public QWidget {
    Q_OBJECT

public:
    explicit LatencyBadge(QWidget *parent = nullptr);
    void setStats(const std::optional<ZoneProbeStats> &stats);
    const zone_picker::BadgeLook &look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    zone_picker::BadgeLook look_;
    LoadingSpinner *spinner_;
};

// The dashboard's zone piece, keyed "zone-button": the automatic choice (an icon, "Smart
// Selection" and the latency of the dashboard's sweep) or the chosen country's flag and
// name, under the "Server" caption. A tap runs onTap.
class ZoneButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZoneButton(QWidget *parent = nullptr);
    void setZone(bool isAuto, const QString &selectedZone, const std::optional<ZoneProbeStats> &overall);
    LatencyBadge *badge() const { return badge_; }
    QString zoneLabel() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void applyTheme();

    bool isAuto_ = true;
    QString selectedZone_;
    QLabel *flag_;
    GlyphIcon *autoIcon_;
    ElidedLabel *caption_;
    ElidedLabel *label_;
    LatencyBadge *badge_;
    GlyphIcon *expand_;
};

}  // namespace orvo
