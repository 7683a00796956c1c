#pragma once

#include "app/service/storage/preferences.h"
#include "app/service/core/shared_result.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>

class QPalette;

namespace orvo {

enum class ThemeMode { system, light, dark };

// "system", "light" or "dark".
QString themeModeName(ThemeMode mode);

// A chosen interface language: a language code and, optionally, a region code.
struct LocaleCode {
    QString language;
    QString region;  // empty: none

    bool operator==(const LocaleCode &) const = default;
};

// The service data the client keeps between runs and the user's local preferences, in
// memory and in the preferences store under "hestral.orvovpn.v1.<name>". Readers never
// wait: until the stored values are loaded (whenLoaded) they see the start values.
// Writers change memory, emit changed(), and only then write the store; they answer
// whether the store took every write. Everything runs on the UI thread.
class AppCache : public QObject {
    Q_OBJECT

public:
    // A cached service record (a JSON object) or list of records (a JSON array of
    // objects), shared without copying; null means none.
    using Json = std::shared_ptr<const nlohmann::ordered_json>;
    // Receives the routing mode for the request headers (the process's NetworkManager).
    using RouteModeSink = std::function<void(bool global)>;

    // Starts loading the stored values; the load runs on the next turn of the event loop,
    // after the creator has connected its listeners. By default over the process's store
    // and NetworkManager.
    explicit AppCache(Preferences &preferences = processPreferences(),
                      RouteModeSink routeMode = processRouteModeSink(), QObject *parent = nullptr);
    ~AppCache() override;

    // Sets the process NetworkManager's routing-mode flag.
    static RouteModeSink processRouteModeSink();

    // Completes once the load has ended, whether or not it succeeded.
    QCoro::Task<void> whenLoaded() const;
    bool isLoaded() const { return loaded_.isSettled(); }

    // Preferences and local state.
    ThemeMode themeMode() const { return themeMode_; }
    bool hasThemePreference() const { return hasThemePreference_; }
    const std::optional<LocaleCode> &chosenLocale() const { return chosenLocale_; }
    QString appVersion() const { return appVersion_; }
    // "v<version>", or empty while the version is unknown.
    QString versionLabel() const;
    int devTapCount() const { return devTapCount_; }
    bool showServiceLogs() const { return showServiceLogs_; }
    bool routeModeGlobal() const { return routeModeGlobal_; }
    // {"name", "serial", "system"} of this machine, once loaded.
    Json deviceDescriptor() const { return deviceDescriptor_; }

    // Cached service data.
    const std::optional<QString> &encodedConfig() const { return encodedConfig_; }
    const std::optional<QDateTime> &encodedConfigSavedAt() const { return encodedConfigSavedAt_; }  // UTC
    Json serverList() const { return serverList_; }
    const std::optional<QString> &savedZone() const { return savedZone_; }
    const std::optional<QString> &membershipExpiredAt() const { return membershipExpiredAt_; }
    Json cachedMembership() const { return cachedMembership_; }
    Json cachedBonuses() const { return cachedBonuses_; }
    Json cachedReferralRules() const { return cachedReferralRules_; }
    Json cachedDownline() const { return cachedDownline_; }
    Json cachedCommissionStats() const { return cachedCommissionStats_; }
    Json cachedCommissionHistory() const { return cachedCommissionHistory_; }
    Json cachedReferralStats() const { return cachedReferralStats_; }
    Json cachedSupportTickets() const { return cachedSupportTickets_; }
    // Ticket id -> the ISO time up to which the user has seen it (a copy).
    QMap<QString, QString> ticketLastSeen() const { return ticketLastSeen_; }

    bool hasCachedMembership() const { return cachedMembership_ != nullptr; }
    bool hasCachedCommissionHistory() const;
    // True without an expiry, with one that is not a time, or once it has passed.
    bool isCachedMembershipExpired() const;

    // The chosen locale, else the default locale, as "<language>_<region>" or
    // "<language>", with deprecated codes replaced by their current ones.
    QString localeTag() const;
    // Dark for dark, light for light; for system, whether the platform's palette is dark.
    bool isDark(const QPalette &platformPalette) const;

    // Writers. Lists must be JSON arrays of objects, records JSON objects; a value of
    // another shape is refused (false, nothing changes).
    bool setSupportTickets(const nlohmann::ordered_json &tickets);
    bool setReferralStats(const nlohmann::ordered_json &stats);
    bool setCommissionHistory(const nlohmann::ordered_json &history);
    bool setCommissionStats(const nlohmann::ordered_json &stats);
    bool setDownline(const nlohmann::ordered_json &downline);
    bool setReferralRules(const nlohmann::ordered_json &rules);
    bool setBonuses(const nlohmann::ordered_json &bonuses);
    bool setServerList(const nlohmann::ordered_json &servers);
    // Keeps the previous expiry when the record has none.
    bool setMembership(const nlohmann::ordered_json &membership);
    bool clearMembership();
    // None forgets the zone.
    bool saveZone(const std::optional<QString> &zone);
    // The same text again keeps its save time.
    bool setEncodedConfig(const QString &encoded);
    // A configuration the service has just delivered: its save time moves even when the
    // text is unchanged, since the fetch confirmed it is current.
    bool storeFetchedConfig(const QString &encoded);
    // No configuration, no save time, or saved more than Timings::configStale before
    // `now` (exactly that long is still fresh).
    bool isEncodedConfigStale() const;
    bool isEncodedConfigStale(const QDateTime &now) const;
    // A failing store write is logged and otherwise ignored.
    void setRouteModeGlobal(bool global);
    bool setThemeMode(ThemeMode mode);
    // Dark becomes light; light and system become dark.
    void toggleTheme();
    // A tag as "<language>" or "<language>_<region>"; none or empty follows the platform.
    // The store is written first: memory changes only when it took the tag.
    bool setLanguage(const std::optional<QString> &tag);
    // Moves the ticket's mark forward only, never back; a failing write is ignored.
    void markTicketSeen(const QString &ticketId, const QString &seenAt);
    // Five taps, each within Timings::devTapWindow of the previous one, switch the
    // service-log views on. The count stays at the tap that switched them on (a sign-out
    // keeps it too); while they are on, taps count nothing.
    void registerDevTap();

    // The legal documents live only in the store. Neither ever throws.
    bool saveLegalDocuments(const nlohmann::ordered_json &documents);
    Json loadLegalDocuments() const;

    // Forgets everything bound to the account (after sign-out or account deletion):
    // configuration, servers, zone, membership, bonuses, referral, commission and downline
    // data, tickets, legal documents and the service-log switch. The ticket marks and the
    // device's preferences (theme, language, routing mode) stay. Memory is cleared even
    // when the store refuses a removal; the answer tells whether every removal was made.
    bool clearAll();

    // "pt_BR" -> pt, BR; "zh_Hant_TW" -> zh, Hant; "de" -> de. None for an empty language.
    static std::optional<LocaleCode> parseLocaleTag(const QString &tag);

signals:
    void changed();

private:
    // What a writer has set since start: the load leaves those values alone.
    enum Slot {
        ThemeSlot, LanguageSlot, ServiceLogsSlot, RouteModeSlot, ConfigSlot, ServersSlot, ZoneSlot,
        MembershipExpirySlot, MembershipSlot, BonusesSlot, ReferralRulesSlot, DownlineSlot,
        CommissionStatsSlot, CommissionHistorySlot, ReferralStatsSlot, SupportTicketsSlot, TicketMarksSlot,
        SlotCount
    };

    QCoro::Task<void> loadAll();
    void loadStored();
    bool writeJson(Slot slot, Json &field, const nlohmann::ordered_json &value, const char *key, bool list);

    Preferences &prefs_;
    RouteModeSink routeModeSink_;
    std::bitset<SlotCount> written_;

    ThemeMode themeMode_ = ThemeMode::system;
    bool hasThemePreference_ = false;
    std::optional<LocaleCode> chosenLocale_;
    QString appVersion_;
    int devTapCount_ = 0;
    bool showServiceLogs_ = false;
    bool routeModeGlobal_ = false;
    std::unique_ptr<QTimer> tapResetTimer_;
    qint64 lastTapMs_ = 0;
    Json deviceDescriptor_;
    SharedResult<bool> loaded_;

    std::optional<QString> encodedConfig_;
    std::optional<QDateTime> encodedConfigSavedAt_;
    Json serverList_;
    std::optional<QString> savedZone_;
    std::optional<QString> membershipExpiredAt_;
    Json cachedMembership_;
    Json cachedBonuses_;
    Json cachedReferralRules_;
    Json cachedDownline_;
    Json cachedCommissionStats_;
    Json cachedCommissionHistory_;
    Json cachedReferralStats_;
    Json cachedSupportTickets_;
    QMap<QString, QString> ticketLastSeen_;
};

}  // namespace orvo
