/*
 * Builds the service configuration in layers: the defaults compiled in as a resource come first,
 * then a deployment file that overrides single keys. Both layers go through the same reader, and
 * current keeps the result for the life of the process.
 */
#include "app/service/app_config.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace orvo {
namespace {
// Each key falls back to the value already in c, so the defaults must be read before the
// deployment file. A key that is present but blank still overrides, with an empty text.
void readInto(AppConfig &c, QSettings &s) {
    auto text = [&s](const char *key, const QString &fallback) {
        return s.contains(QLatin1String(key)) ? s.value(QLatin1String(key)).toString().trimmed() : fallback;
    };
    c.apiLeadingLabel = text("api/leading_label", c.apiLeadingLabel);
    c.apiTopLevelDomain = text("api/top_level_domain", c.apiTopLevelDomain);
    if (s.contains(QStringLiteral("api/fallback_seeds"))) {
        // QSettings reads a comma-separated value as a list already.
        QStringList seeds;
        const QVariant v = s.value(QStringLiteral("api/fallback_seeds"));
        const QStringList parts = v.typeId() == QMetaType::QStringList ? v.toStringList()
                                                                        : v.toString().split(QLatin1Char(','));
        for (const QString &p : parts)
            if (!p.trimmed().isEmpty()) seeds << p.trimmed();
        // Replaces the earlier list instead of adding to it: "a, ,b" gives a and b, and a value of
        // blanks alone leaves no seeds.
        c.fallbackSeeds = seeds;
    }
    c.endpointOverride = text("api/endpoint_override", c.endpointOverride);
    c.roomId = text("api/room_id", c.roomId);
    c.platform = text("api/platform", c.platform);
    c.extraCaFile = text("network/extra_ca_file", c.extraCaFile);
}
}  // namespace

AppConfig AppConfig::load(const QString &overridePath) {
    AppConfig c;
    QSettings defaults(QStringLiteral(":/orvo/service/defaults.conf"), QSettings::IniFormat);
    readInto(c, defaults);
    if (!overridePath.isEmpty() && QFileInfo::exists(overridePath)) {
        QSettings deployment(overridePath, QSettings::IniFormat);
        readInto(c, deployment);
    }
    return c;
}

QString AppConfig::deploymentPath() {
    // A non-empty variable wins without a check that the file exists; load skips a missing file
    // and keeps the defaults.
    const QString fromEnv = qEnvironmentVariable("ORVO_CONFIG");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoVPN/orvovpn.conf");
}

AppConfig &AppConfig::current() {
    // Loaded once, on the first call; later changes to the file or the variable go unnoticed.
    // Callers share this one modifiable object.
    static AppConfig config = load(deploymentPath());
    return config;
}

}  // namespace orvo
