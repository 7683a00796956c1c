#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class NetworkManager;
class SessionStore;
class UserApi;
struct WithdrawalAccount;

// A JSON value held or handed on without copying; null means none. Identity matters:
// the session check asks whether the user map held is the very one restored at launch.
using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// The process-wide facade between the account state holder and the request routine.
// It owns the live session (token, user map, device id), hands the token to the
// NetworkManager, runs the start-up sequence and the session check, keeps a few
// envelopes for reuse and rate-limit fallbacks, and publishes the user map and the device
// list. Every endpoint method answers a result map {"code", "message", "data"} and never
// throws.
class ApiService : public QObject {
    Q_OBJECT

public:
    // The process's facade over the process's NetworkManager.
    static ApiService &instance();

    explicit ApiService(NetworkManager &network, QObject *parent = nullptr);
    ~ApiService() override;

    NetworkManager &network() { return network_; }

    // The stored session; none until the entry point's storage set-up gives it.
    void setSessionStore(std::shared_ptr<SessionStore> store) { sessionStore_ = std::move(store); }
    SessionStore *sessionStore() const { return sessionStore_.get(); }

    // The live session.
    const std::optional<QString> &token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    const std::optional<QString> &deviceId() const { return deviceId_; }
    void setDeviceId(std::optional<QString> id) { deviceId_ = std::move(id); }
    const JsonValue &userMap() const { return userMap_; }
    void setUserMap(JsonValue user) { userMap_ = std::move(user); }
    bool isGuest() const;
    int authFlowCount() const { return authFlowCount_; }
    void beginAuthFlow() { ++authFlowCount_; }
    void endAuthFlow() { if (authFlowCount_ > 0) --authFlowCount_; }
    // What authentication calls carry to tell the service which device signs in.
    const JsonValue &deviceDescriptor() const { return deviceDescriptor_; }
    void setDeviceDescriptor(JsonValue descriptor) { deviceDescriptor_ = std::move(descriptor); }

    // The device list, each entry an object; and the bonus-status envelope.
    const std::vector<JsonValue> &devices() const { return devices_; }
    void setDevices(std::vector<JsonValue> devices) { devices_ = std::move(devices); }
    const JsonValue &bonusStatus() const { return bonusStatus_; }
    void setBonusStatus(JsonValue envelope) { bonusStatus_ = std::move(envelope); }
    std::optional<qint64> bonusStatusTimeMs() const { return bonusStatusTimeMs_; }
    const JsonValue &membershipEnvelope() const { return membership_; }
    void setMembershipEnvelope(JsonValue envelope) { membership_ = std::move(envelope); }
    const JsonValue &launchRestoredUser() const { return launchRestoredUser_; }
    bool restoredAtLaunch() const { return restoredFlag_; }

    // Publication: delivered on a later turn of the loop, with the value of the moment of
    // publication.
    void publishUser();
    void publishDevices();

    void pushTokenToNetwork();

    // Session store operations.
    QCoro::Task<void> saveSession();
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> clearStoredSession();
    QCoro::Task<void> restoreSessionAtLaunch();
    // The launch's restore of the cached device list and bonus status.
    QCoro::Task<void> restoreCachedListsAtLaunch();

    // Marks, in a fresh copy of the cached device list, the device of this session.
    void markCurrentDevice();

    // Freshness of the account data, shared by every method that keeps an envelope.
    bool isDataFresh() const;
    void markDataFresh();
    static bool isRateLimited(int code, const QString &message);

    // The handler the root view puts into the slot; the session-expired callback calls it.
    // owner tags it, so that whoever installed it can take it out again without taking
    // out one that another installed since.
    static void setSessionExpiredHandler(std::function<void()> handler, const void *owner = nullptr);
    // Empties the slot when owner installed what it holds.
    static void clearSessionExpiredHandler(const void *owner);
    void onSessionExpired();
    // Installs onSessionExpired as the NetworkManager's unauthorized hook.
    void installUnauthorizedHook();

    // Start-up sequence: one shared run at a time; within the reuse time of a run that
    // ended with an endpoint nothing runs unless forced.
    QCoro::Task<void> ensureStarted(bool force = false);
    bool isStartupRunning() const { return startup_.has_value(); }
    // Session check and the authenticated-data load (result maps).
    QCoro::Task<nlohmann::ordered_json> checkAuth(bool quick = false);
    QCoro::Task<nlohmann::ordered_json> loadAuthenticatedData(bool quick = false);

    // Sign-in, registration and the guest account. Each raises the sign-in flow count
    // while it runs (the guest flow does not) and answers a result map; a session is held
    // and stored only once its profile has arrived.
    // A user name replaces the e-mail address. Without a code, the service's request for
    // verification answers code 0 "Verification code sent".
    QCoro::Task<nlohmann::ordered_json> registerAccount(std::optional<QString> email, std::optional<QString> password,
                                                        std::optional<QString> code = std::nullopt,
                                                        std::optional<QString> referrer = std::nullopt,
                                                        std::optional<QString> username = std::nullopt);
    // An identifier with an at sign is an e-mail address, else a user name.
    QCoro::Task<nlohmann::ordered_json> login(QString identifier, QString password);
    // Stands down ("guarded": true) whenever another session exists or comes into being.
    QCoro::Task<nlohmann::ordered_json> createGuestSession();
    // Drops what the facade holds and stores for the previous account (envelopes, device
    // list, data freshness) when another account signs in.
    QCoro::Task<void> forgetAccountData();

    // Support tickets, ratings and the wallet. The ticket methods send with whatever token
    // is held (the request routine answers 401 without one); the rating and wallet reads
    // answer 401 without a request when no session is held. None keeps an envelope.
    QCoro::Task<nlohmann::ordered_json> getSupportTickets();
    QCoro::Task<nlohmann::ordered_json> submitSupportTicket(QString subject, QString content);
    QCoro::Task<nlohmann::ordered_json> replyToTicket(qint64 ticketId, QString text);
    // Rating answers also carry "status": "success" or "error".
    QCoro::Task<nlohmann::ordered_json> getRating();
    QCoro::Task<nlohmann::ordered_json> submitRating(int stars);
    QCoro::Task<nlohmann::ordered_json> getWalletInfo();
    QCoro::Task<nlohmann::ordered_json> getWalletTransactions();
    // PUT /wallet over this session (finding an endpoint first when none is known); the
    // service's code and message as they came. Sent at most once: never again after a
    // time-out.
    QCoro::Task<nlohmann::ordered_json> saveWithdrawalAccount(WithdrawalAccount account);

    // Membership, usage and configuration; servers.
    // What GET /member answered, and whether that was the service's own verdict rather
    // than a transport, time-out, local or rate-limit failure: only a verdict may clear
    // what is cached.
    struct MembershipAnswer {
        JsonValue result;  // {"code", "message", "data"}
        bool definitive = false;
    };
    QCoro::Task<MembershipAnswer> fetchMembership();
    // {"code", "message", "data": the membership's JSON form or null}.
    QCoro::Task<nlohmann::ordered_json> getMembership();
    // {"status", "code", "message", "servers": the servers' JSON forms or null}.
    QCoro::Task<nlohmann::ordered_json> getServers();

    // Referral programme: the affiliate record, commissions, downline and the rule
    // document. The envelopes of the first four are reused while the data is fresh and
    // answer rate limits and errors; the rule envelope is kept for an hour.
    QCoro::Task<nlohmann::ordered_json> fetchAffiliateInfo();
    QCoro::Task<nlohmann::ordered_json> getReferralCode();
    QCoro::Task<nlohmann::ordered_json> getReferralStats();
    QCoro::Task<nlohmann::ordered_json> fetchCommissionStats(bool force = false);
    QCoro::Task<nlohmann::ordered_json> getCommissionStats(bool force = false);
    QCoro::Task<nlohmann::ordered_json> fetchCommissionHistory(bool force = false);
    QCoro::Task<nlohmann::ordered_json> getCommissionHistory(bool force = false);
    // The slot is reused only without a depth; every answer fills the one slot.
    QCoro::Task<nlohmann::ordered_json> fetchDownline(std::optional<int> depth = std::nullopt);
    QCoro::Task<nlohmann::ordered_json> getDownline(std::optional<int> depth = std::nullopt);
    QCoro::Task<nlohmann::ordered_json> getRule();
    const JsonValue &affiliateEnvelope() const { return affiliateEnvelope_; }
    const JsonValue &ruleEnvelope() const { return ruleEnvelope_; }
    // For sign-out: drops the affiliate, commission and downline envelopes (the rule
    // envelope is not the account's and stays).
    void clearReferralEnvelopes();

    // Bonuses: the account's own list with a session, the public one without; claims;
    // and the list the authenticated-data load fetched, while it is young.
    QCoro::Task<nlohmann::ordered_json> getBonuses();
    QCoro::Task<nlohmann::ordered_json> claimBonus(QString name);
    std::optional<std::vector<JsonValue>> cachedBonusList() const;
    // Notices (each answers the service's envelope as a result map).
    QCoro::Task<nlohmann::ordered_json> getNotices();
    QCoro::Task<nlohmann::ordered_json> getUnreadNoticeCount();
    QCoro::Task<nlohmann::ordered_json> markNoticeRead(QString id);
    QCoro::Task<nlohmann::ordered_json> markAllNoticesRead();
    QCoro::Task<nlohmann::ordered_json> publishNotice(QString title, QString content);
    // Legal documents: {"legals": [the document]} on success; needs no session.
    QCoro::Task<nlohmann::ordered_json> getLegalDocuments();

    // Devices, password reset, sign-out and account deletion.
    // The listing falls back to the held list, then the stored one; a failed listing keeps
    // its failing code.
    QCoro::Task<nlohmann::ordered_json> getDevices();
    QCoro::Task<nlohmann::ordered_json> getCurrentDevice();
    // By id or serial; the current device is refused without a request.
    QCoro::Task<nlohmann::ordered_json> removeDevice(QString value);
    std::optional<int> deviceLimit() const { return deviceLimit_; }
    QCoro::Task<nlohmann::ordered_json> requestPasswordReset(JsonValue descriptor, QString email, QString password);
    QCoro::Task<nlohmann::ordered_json> resetPassword(JsonValue descriptor, QString email, QString password,
                                                      QString code);
    // Always ends the session on this device (code 0); the revoke of the device at the
    // service is best effort within Timings::logoutRevoke, and its failure only changes
    // the message.
    QCoro::Task<nlohmann::ordered_json> logout(bool localOnly = false);
    QCoro::Task<nlohmann::ordered_json> requestAccountDeletionCode(JsonValue descriptor, QString email,
                                                                   QString password);
    QCoro::Task<nlohmann::ordered_json> deleteAccount(JsonValue descriptor, QString email, QString password,
                                                      QString code);
    QCoro::Task<nlohmann::ordered_json> deleteUsernameAccount(JsonValue descriptor, QString username,
                                                              QString password);

signals:
    void userPublished(orvo::JsonValue user);
    void devicesPublished(std::vector<orvo::JsonValue> devices);

private:
    QCoro::Task<void> runStartupSequence();
    QCoro::Task<nlohmann::ordered_json> runCheckAuth(bool quick);
    QCoro::Task<nlohmann::ordered_json> runLoadAuthenticatedData(bool quick);
    QCoro::Task<nlohmann::ordered_json> changedDuringCheck();
    // The stored current_user as an object; an unreadable one is removed.
    QCoro::Task<JsonValue> storedUserOrRemove();

    NetworkManager &network_;
    std::unique_ptr<UserApi> userApi_;
    std::shared_ptr<SessionStore> sessionStore_;
    std::optional<QString> token_;
    std::optional<QString> deviceId_;
    JsonValue userMap_;
    JsonValue deviceDescriptor_;
    JsonValue launchRestoredUser_;
    bool restoredFlag_ = false;
    int authFlowCount_ = 0;
    std::vector<JsonValue> devices_;
    JsonValue bonusStatus_;
    std::optional<qint64> bonusStatusTimeMs_;
    JsonValue membership_;
    std::optional<qint64> freshSinceMs_;
    bool authDataLoading_ = false;
    bool authDataLoaded_ = false;
    std::optional<SharedResult<bool>> startup_;
    std::optional<qint64> lastStartupEndMs_;
    std::optional<SharedResult<nlohmann::ordered_json>> checkAuthRun_;
    // Referral programme envelopes.
    JsonValue affiliateEnvelope_;
    JsonValue commissionStatsEnvelope_;
    JsonValue commissionHistoryEnvelope_;
    JsonValue downlineEnvelope_;
    JsonValue ruleEnvelope_;
    std::optional<qint64> ruleFetchedAtMs_;
    // Devices: the limit the last listing named.
    std::optional<int> deviceLimit_;
};

}  // namespace orvo
