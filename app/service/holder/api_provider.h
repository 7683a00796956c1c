#pragma once

#include "app/service/facade/api_service.h"
#include "app/service/api/notice.h"
#include "app/service/api/auth_records.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace orvo {

class AppCache;
class TunnelControl;
struct WithdrawalAccount;

// The account state holder the screens watch and call: it mirrors the signed-in user,
// keeps what the account screens show, offers one operation per user action and emits
// changed() after every change. Lists and records are held as the service's JSON forms.
class ApiProvider : public QObject {
    Q_OBJECT

public:
    explicit ApiProvider(ApiService &service, QObject *parent = nullptr);
    ~ApiProvider() override;

    ApiService &service() const { return service_; }

    // Wiring by the root view: the cache once, right after construction; then the tunnel.
    void attachCache(AppCache *cache);
    AppCache *cache() const;
    void setTunnelHolder(TunnelControl *tunnel) { tunnel_ = tunnel; }
    TunnelControl *tunnelHolder() const { return tunnel_; }

    // The holder of the nearest view above `context` that offers one (the root view
    // offers it as the "accountProvider" property), or none.
    static ApiProvider *findAccountProvider(const QObject *context);

    // Forgets everything bound to the account in this holder and in the cache. Callers
    // (sign-out, account deletion, a new sign-in) emit changed() themselves.
    void resetAccountState();

    // Loading callbacks for runWithLoading. Operations overlap: the busy state lasts
    // while any of them runs.
    void setLoading(bool loading);
    void setLoadingKeepError(bool loading);

    // Awaits the start-up sequence, then tells the listeners.
    QCoro::Task<void> ensureServiceStarted();

    // General getters.
    bool isLoggedIn() const;
    bool hasRestoredSession() const;
    bool isGuest() const;
    bool endpointUnavailable() const;
    std::optional<QString> authToken() const;
    const JsonValue &currentUser() const { return user_; }
    QString displayName() const;
    std::optional<QString> username() const;
    bool isUsernameAccount() const;
    std::optional<QString> email() const;
    QString userId() const;
    std::optional<QString> registrationDate() const;
    bool isMember() const;
    bool isAdmin() const;
    bool isLoading() const { return busyCount_ > 0; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> text);

    // Feature getters over the fields below.
    int deviceLimit() const { return deviceLimit_.value_or(10); }
    const std::vector<JsonValue> &devices() const { return devices_; }
    const std::vector<JsonValue> &bonuses() const { return bonuses_; }
    bool isLoadingBonuses() const { return isLoadingBonuses_; }
    const JsonValue &membership() const { return membership_; }
    bool isCachedMembershipExpired() const;
    qint64 monthUsageGb() const { return usageBytes_ / 1'000'000'000; }
    const QString &selectedZone() const { return selectedZone_; }
    bool isAutoZone() const { return isAutoZone_; }
    int serverCountOffset() const { return serverCountOffset_; }
    int referralTierCount() const { return int(referralTiers_.size()); }
    std::optional<int> firstCommissionPercent() const;
    QStringList referralDomains() const { return referralDomains_; }
    QMap<int, int> downlineCountsByLevel() const;
    const std::vector<JsonValue> &transactions() const { return transactions_; }
    qint64 balance() const { return balance_; }
    qint64 availableBalance() const { return availableBalance_; }

    // Sign-in, registration and the guest account. Every one but the guest flow shows the
    // busy state and leaves its failure text in errorMessage.
    // Stops a running tunnel and waits (Timings::authTunnelStopPoll, at most
    // Timings::authTunnelStopMax) for it to go down, then retires the pooled HTTP client
    // so the request leaves on a fresh connection outside the tunnel.
    QCoro::Task<void> stopTunnelForAuth();
    QCoro::Task<bool> requestRegistrationCode(QString email, QString password);
    // After a registration the welcome bonus (and with a referrer the referral bonus) is
    // claimed; the claims never change the answer.
    QCoro::Task<bool> registerAccount(std::optional<QString> email, QString password,
                                      std::optional<QString> code = std::nullopt,
                                      std::optional<QString> referrer = std::nullopt,
                                      std::optional<QString> username = std::nullopt);
    QCoro::Task<bool> login(QString identifier, QString password, LoginOptions options = {});
    // The session check for screens; a valid session loads the account data.
    QCoro::Task<bool> checkAuth(bool quick = false);
    // Membership, the first bonus list and the notices of the signed-in account.
    QCoro::Task<void> loadAccountData(bool quick = false);
    // A silent guest account when nobody is signed in. True also when it stood down for
    // a session that exists; reports only through the log. flag changes nothing.
    QCoro::Task<bool> bootstrapGuestSession(bool flag = false);

    // Support tickets, ratings and the wallet.
    // The service's tickets; none when the load failed (refused or not answered in
    // time), so a screen can keep what it shows. No busy state.
    QCoro::Task<std::optional<std::vector<JsonValue>>> loadSupportTickets();
    // The created ticket (none when the service sent none). A refusal throws
    // TicketSubmitError carrying the text to show; the caller bounds the wait.
    QCoro::Task<JsonValue> submitTicket(QString subject, QString content);
    // {"success": true}, or {"success": false, "error": text}.
    QCoro::Task<nlohmann::ordered_json> replyToTicket(qint64 ticketId, QString text);
    // Only while signed in (none and false otherwise, without a request); failures stay
    // out of errorMessage.
    QCoro::Task<std::optional<int>> loadRating();
    QCoro::Task<bool> submitRating(int stars);
    // Balance, held and available amounts, wallet id and transactions; keeps the error
    // text of other operations while it runs, and clears only its own on success.
    QCoro::Task<void> loadWallet();
    // The service's {"code", "message"} for the payout account (code 0: accepted).
    QCoro::Task<nlohmann::ordered_json> saveWithdrawalAccount(WithdrawalAccount account);
    qint64 heldBalance() const { return heldBalance_; }
    const QString &walletId() const { return walletId_; }

    // Membership, usage and configuration.
    // Asks the service for the membership; only the service's own verdict clears what
    // is cached. Reports nothing.
    QCoro::Task<void> refreshMembership();
    // Takes a membership (its JSON form) into this holder, the user map and the cache,
    // and starts the over-quota configuration refetch. Does not notify. Throws
    // FormatError for an expiry that is not a time (the membership map is replaced first).
    void applyMembership(const nlohmann::ordered_json &data);
    // The account's encoded configuration from the service, or none. Without an
    // endpoint it waits for the start-up; only Timings::configWait when a configuration
    // is cached, persisted and not forced.
    QCoro::Task<std::optional<QString>> fetchConfig(bool persist = true, bool force = false);
    QCoro::Task<std::optional<QString>> refreshConfig();
    // The cached configuration, or a fresh one when it is stale or an over-quota refresh
    // waits for the tunnel to be down; the cached one when the fetch gives nothing.
    QCoro::Task<std::optional<QString>> getConfig();
    // Stores a configuration the caller obtained.
    void saveConfig(const QString &encoded);
    std::optional<QString> membershipExpiry() const;
    bool isMembershipExpired() const;
    const std::optional<QDateTime> &membershipExpiryTime() const { return membershipExpiry_; }
    qint64 monthCapGb() const { return usageCapBytes_ / 1'000'000'000; }
    qint64 monthUsageBytes() const { return usageBytes_; }
    qint64 monthCapBytes() const { return usageCapBytes_; }
    bool showQuotaWarning() const { return showQuotaWarning_; }
    bool isOverQuota() const { return isOverQuota_; }
    const QStringList &allowedCountries() const { return allowedCountries_; }
    const QString &usageResetsAt() const { return usageResetTime_; }
    bool isRefreshingMembership() const { return isRefreshingMembership_; }
    bool isConfigRefreshPending() const { return configRefreshPending_; }
    // A service time (a text, or any value in its text form) in UTC; none for none, an
    // empty text or one that is not a time.
    static std::optional<QDateTime> parseServerTime(const nlohmann::ordered_json &value);

    // Servers and zone choice.
    // The cached list first, then the service's; a failure is reported only while the
    // list is empty.
    QCoro::Task<void> loadServers();
    // "Smart" for automatic selection, else a country ("JP" or "JP_Auto"); a country the
    // quota blocks falls back to automatic.
    void selectZone(const QString &value);
    void setZoneLabel(const QString &label);
    // Over quota, a country outside a non-empty allowed list.
    bool isZoneBlocked(const QString &country) const;
    const std::vector<JsonValue> &servers() const { return servers_; }

    // Referral programme: the code and tier, the short domains, the statistics, the
    // commissions, the downline and the tier rules. Each load shows the cached copy first
    // where there is one, then the service's answer; none of them throws.
    QCoro::Task<void> loadReferralCode();
    QCoro::Task<void> loadReferralDomains();
    QCoro::Task<void> loadReferralStats();
    QCoro::Task<void> loadCommissions(bool force = false);
    QCoro::Task<void> loadDownline();
    QCoro::Task<void> loadReferralRules();
    // The loaded code; else the user map's "referral_code"; else "..." while busy (no code
    // yet), and "" otherwise.
    QString referralCode() const;
    int referralTier() const { return referralTier_; }
    const std::vector<JsonValue> &referralRecords() const { return referralRecords_; }
    const QMap<QString, QString> &referralStats() const { return referralStatsTexts_; }
    const JsonValue &commissionStats() const { return commissionStats_; }
    const std::vector<JsonValue> &commissions() const { return commissions_; }
    const JsonValue &downline() const { return downline_; }
    // Level index -> members created since 00:00 UTC on the first of the current month.
    QMap<int, int> newDownlineThisMonth() const;
    const std::vector<JsonValue> &referralTiers() const { return referralTiers_; }
    const JsonValue &payoutConfig() const { return payoutConfig_; }

    // Bonuses, notices and legal documents.
    // Shows the service's answer, or an empty list after any failure. force is accepted
    // for the callers' sake and changes nothing.
    QCoro::Task<void> loadBonuses(bool force = false);
    // True when the service took the claim; bonuses and membership reload either way.
    QCoro::Task<bool> claimBonus(QString name);
    // Shows a list as early as possible (held, else cached, else loaded) and then keeps it
    // fresh in the background.
    QCoro::Task<void> primeBonuses();
    // One background refresh at a time, at most once per Timings::bonusRefreshThrottle
    // unless forced; a caller that comes while one runs waits for it.
    QCoro::Task<void> refreshBonusesThrottled(bool force = false);
    // The first account-data load after a sign-in: the list that load just fetched when it
    // is young, else a full load; later runs leave the bonuses alone.
    QCoro::Task<void> loadFirstBonusList();
    std::vector<Notice> notices() const { return notices_; }
    int unreadNoticeCount() const { return unreadNoticeCount_; }
    bool isLoadingNotices() const { return isLoadingNotices_; }
    QCoro::Task<bool> loadNotices();
    QCoro::Task<bool> loadUnreadNoticeCount();
    QCoro::Task<bool> markNoticeRead(QString id);
    QCoro::Task<bool> markAllNoticesRead();
    QCoro::Task<bool> publishNotice(QString title, QString content);
    // The complete legal documents: fetched when the service has them, else the stored
    // copy, else none. Callers that come while a sync runs share it.
    QCoro::Task<std::vector<JsonValue>> syncLegalDocuments();

    // Devices, password reset, sign-out and account deletion.
    // The two arguments are accepted for the callers' sake and change nothing.
    QCoro::Task<void> loadDevices(int limit = 50, int offset = 0);
    QCoro::Task<bool> removeDevice(QString value);
    // {"success": boolean, "message": text or null}.
    QCoro::Task<nlohmann::ordered_json> requestPasswordReset(QString email, QString password);
    QCoro::Task<bool> resetPassword(QString email, QString code, QString password);
    // The facade's result map; the second flag is accepted and changes nothing.
    QCoro::Task<nlohmann::ordered_json> logout(bool localOnly = false, bool flag = true);
    // {"success": boolean, "message": text or null}.
    QCoro::Task<nlohmann::ordered_json> requestAccountDeletionCode(QString password);
    QCoro::Task<bool> deleteAccount(QString code, QString password);
    QCoro::Task<bool> deleteUsernameAccount(QString password);

signals:
    void changed();

protected:
    friend class ApiProviderTest;

    void onUserChanged(JsonValue user);
    void onDevicesChanged(std::vector<JsonValue> devices);
    void onCacheChanged();
    // Seams the membership and zone features fill; until then they change nothing.
    void restoreCachedMembership();
    void restoreSavedZone();

    ApiService &service_;
    QPointer<AppCache> cache_;
    TunnelControl *tunnel_ = nullptr;

    // Fields, in the order the screens meet them.
    JsonValue user_;
    int busyCount_ = 0;
    std::optional<QString> errorMessage_;
    bool configRefreshPending_ = false;
    std::vector<JsonValue> devices_;
    std::optional<int> deviceLimit_;
    qint64 balance_ = 0;
    qint64 heldBalance_ = 0;
    qint64 availableBalance_ = 0;
    QString walletId_;
    std::vector<JsonValue> transactions_;
    QString referralCode_;
    std::vector<JsonValue> referralRecords_;
    JsonValue downline_;
    JsonValue commissionStats_;
    std::vector<JsonValue> commissions_;
    int referralTier_ = 1;
    std::vector<JsonValue> referralTiers_;
    std::vector<double> firstCommissionRates_;
    QMap<QString, QString> referralStatsTexts_;
    JsonValue payoutConfig_;
    int serverCountOffset_ = 50;
    QStringList referralDomains_;
    JsonValue membership_;
    std::optional<QDateTime> membershipExpiry_;
    qint64 usageBytes_ = 0;
    qint64 usageCapBytes_ = 0;
    bool showQuotaWarning_ = false;
    bool isOverQuota_ = false;
    QStringList allowedCountries_;
    QString usageResetTime_;
    bool isRefreshingMembership_ = false;
    std::vector<JsonValue> bonuses_;
    bool isLoadingBonuses_ = false;
    std::vector<Notice> notices_;
    int unreadNoticeCount_ = 0;
    bool isLoadingNotices_ = false;
    std::vector<JsonValue> servers_;
    QString selectedZone_ = QStringLiteral("All");
    bool isAutoZone_ = true;
    bool bonusesLoadedOnce_ = false;
    std::vector<JsonValue> legalDocuments_;

    // Sign-in, registration and the guest account.
    QCoro::Task<bool> loginBody(QString identifier, QString password, LoginOptions options);
    QCoro::Task<bool> registerBody(std::optional<QString> email, QString password, std::optional<QString> code,
                                   std::optional<QString> referrer, std::optional<QString> username);
    QCoro::Task<bool> requestCodeBody(QString email, QString password);
    QCoro::Task<bool> checkAuthBody(bool quick);
    // The descriptor the next authentication call carries: the cache's, else this
    // machine's; with the application version when asked.
    QCoro::Task<void> prepareAuthDescriptor(bool withVersion);
    // After a sign-in: when the account is not the one signed in before, the previous
    // account's values go, here, in the cache and in the facade.
    QCoro::Task<void> adoptSignedInAccount(JsonValue previousUser);
    // Wallet: the two reads; true when the wallet itself was read.
    QCoro::Task<bool> loadWalletBody();

    // Membership, usage and configuration.
    void setRefreshingMembership(bool refreshing);
    QCoro::Task<void> refreshMembershipBody();
    // Sets the usage fields from a usage map (none resets them); answers the over-quota
    // flag as it was before.
    bool applyUsage(const nlohmann::ordered_json *usage);
    void resetUsage();
    void forgetMembership();
    // Copies the user map with these keys replaced (in memory only).
    void putUserKeys(const nlohmann::ordered_json &keys);
    bool tunnelRunning() const;
    // Servers and zone choice.
    QCoro::Task<void> loadServersBody();
    // Referral programme: the digest's rebuild from the service's rule document, and
    // when this holder last made one (none: a digest from the cache is of unknown age).
    QCoro::Task<bool> buildReferralRules();
    void applyReferralRules(const nlohmann::ordered_json &digest);
    std::optional<qint64> referralRulesBuiltAtMs_;

    // Bonuses, notices and legal documents.
    QCoro::Task<void> loadBonusesQuietly();
    QCoro::Task<std::vector<JsonValue>> runLegalSync();
    std::optional<qint64> lastBonusRefreshMs_;
    std::optional<SharedResult<bool>> bonusRefresh_;
    std::optional<SharedResult<std::vector<JsonValue>>> legalSync_;

    // Devices, password reset, sign-out and account deletion.
    QCoro::Task<void> loadDevicesBody();
    QCoro::Task<void> readCurrentDevice();
    QCoro::Task<bool> removeDeviceBody(QString value);
    // The cache's descriptor when it has one, else this machine's.
    QCoro::Task<JsonValue> authDescriptor() const;
    QCoro::Task<bool> finishAccountDeletion(QCoro::Task<nlohmann::ordered_json> call);
    // What a sign-in by password reset loads: the account data, the membership and the
    // bonus list, in this order.
    QCoro::Task<void> loadAfterPasswordReset();
};

}  // namespace orvo
