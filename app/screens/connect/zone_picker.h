#pragma once

#include "app/screens/connect/zone_button.h"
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

namespace orvo {

class ApiProvider;
class CancelToken;
class ElidedLabel;

namespace zone_picker {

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
