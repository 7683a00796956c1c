#pragma once

#include "app/screens/connect/zone_probe_stats.h"
#include "app/vpn/zones.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace orvo {

class ApiProvider;
class CancelToken;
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

// The countries of the servers with their server counts, in the order each first
// appears; servers without a country are left out.
struct CountryGroup {
    QString code;
    int servers = 0;
};
std::vector<CountryGroup> countryGroups(const std::vector<ServerRef> &servers);
// The codes sorted by their names in the language of the locale, compared as plain text.
QStringList sortedByName(const std::vector<CountryGroup> &groups, const QString &localeName);
// A server's "country" text (empty when missing).
QString countryOf(const ServerRef &server);

// The port the zone pings connect to (443; tests point it at a loopback listener).
quint16 pingPort();
void setPingPort(quint16 port);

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

// One row of the picker: a leading circle, title and subtitle, and a trailing view.
class ZoneRow : public QAbstractButton {
    Q_OBJECT

public:
    ZoneRow(const QString &key, QWidget *leading, QWidget *trailing, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle, bool strong);
    QString title() const;
    QString subtitle() const;
    // Drawn at 40 % opacity; still tappable.
    void setDimmed(bool dimmed);
    bool isDimmed() const { return dimmed_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *title_;
    ElidedLabel *subtitle_;
    bool dimmed_ = false;
};

// The zone list shown in the picker dialog: the automatic row, a divider, and one row per
// country with its server count, latency and selection mark. It pings every server once,
// after the first build that has servers; closing the dialog cancels that.
class ZonePicker : public QWidget {
    Q_OBJECT

public:
    using Apply = std::function<QCoro::Task<void>(std::optional<QString> zone, bool forceFresh, bool useStoredZone,
                                                  bool restartIfRunning)>;

    explicit ZonePicker(Apply onApply, QWidget *parent = nullptr);
    ~ZonePicker() override;

    bool probeStarted() const { return probeStarted_; }
    const QMap<QString, ZoneProbeStats> &countryStats() const { return countryStats_; }
    // The country codes of the rows, top to bottom.
    QStringList rowCodes() const { return codes_; }

    QCoro::Task<void> pickCountry(QString code);
    QCoro::Task<void> pickAutomatic();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void attach();
    void rebuild();
    void startSweep();
    void onResult(const ServerRef &server, std::optional<int> latency);
    void updateBadges();
    void applyTheme();

    Apply onApply_;
    QPointer<ApiProvider> account_;
    QPointer<QWidget> panel_;
    QMetaObject::Connection accountConnection_;
    QMap<QString, ZoneProbeStats> countryStats_;
    bool probeStarted_ = false;
    std::shared_ptr<CancelToken> cancelToken_;
    QStringList codes_;
    QMap<QString, LatencyBadge *> badges_;
    QWidget *rows_;
    QWidget *divider_;
};

}  // namespace orvo
