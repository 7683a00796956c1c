#pragma once

#include "app/service/discovery/discovery_state.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcNetworkManager)

namespace orvo {

class Preferences;

class EndpointDiscovery;

// A progress event at a stage boundary of a run. It carries nothing of its own: the step
// stream hears again the step the run is in (`beforeFirst` when no step has started yet).
struct DiscoveryStepEvent {
    void publishTo(EndpointDiscovery &discovery, DiscoveryStepType beforeFirst) const;
};

// A candidate endpoint: a seed (standard base64 of one host label) and its URL.
struct EndpointCandidate {
    QString seed;
    QString url;
    bool operator==(const EndpointCandidate &) const = default;
};

// The parts of the endpoint form and the fixed endpoints a deployment sets.
struct EndpointSettings {
    QString leadingLabel;
    QString topLevelDomain;
    QStringList fallbackSeeds;
    QString overrideText;

    static EndpointSettings fromConfig();
};

// Finds, verifies and remembers the API endpoint, and keeps the discovery state that the
// rest of the client reads: current endpoint, running and offline flags, the last
// failure, and a bounded run log mirrored to the developer log ("NetworkManager").
class EndpointDiscovery : public QObject {
    Q_OBJECT
public:
    static inline const QString kStoredEndpointKey = QStringLiteral("hestral.orvovpn.v1.api_endpoint_encoded");
    static constexpr int kRunLogLimit = 500;
    // A key answer is small; a longer body is not read to its end.
    static constexpr qint64 kMaxKeyResponseBytes = 64 * 1024;

    explicit EndpointDiscovery(EndpointSettings settings, QObject *parent = nullptr);

    // The process's instance (made on first use, from the application's settings).
    static EndpointDiscovery &instance();

    // Seeds and candidates.
    static bool isValidSeed(const QString &seed);
    std::optional<QString> seedToEndpoint(const QString &seed) const;
    QList<EndpointCandidate> candidatesFromSeeds(const QStringList &seeds);
    QList<EndpointCandidate> fallbackCandidates();

    // Verification.
    static bool isValidKeyResponse(int status, const nlohmann::ordered_json &body);
    QCoro::Task<bool> verifyEndpoint(QString url);
    // All candidates at once; the earliest listed that verifies wins, decided as soon as
    // every candidate before it has failed. Nothing is cancelled.
    QCoro::Task<std::optional<EndpointCandidate>> verifyInOrder(QList<EndpointCandidate> candidates);

    // The deployment's fixed endpoint, validated (https, no query, fragment or user).
    std::optional<QString> configuredEndpoint();
    // Stores the seed (throws StorageError when it cannot), then uses url.
    QCoro::Task<void> saveEndpoint(QString seed, QString url);
    void restoreEndpoint();
    // Takes the preferences store (the first time) and restores the endpoint.
    QCoro::Task<void> initialize(Preferences &preferences);

    // State.
    std::optional<QString> currentEndpoint() const { return endpoint_; }
    void setCurrentEndpoint(std::optional<QString> url) { endpoint_ = std::move(url); }
    bool hasEndpoint() const { return endpoint_.has_value(); }
    bool needsStartup() const { return !(endpoint_ && !offline_); }
    bool isRunning() const { return running_; }
    void setRunning(bool running) { running_ = running; }
    bool isOffline() const { return offline_; }
    void setOffline(bool offline) { offline_ = offline; }
    std::optional<DiscoveryStepType> currentStep() const { return step_; }
    void setStep(DiscoveryStepType step);
    void publishStatus(NetworkStatus status);
    Preferences *preferences() const { return prefs_; }
    const EndpointSettings &settings() const { return settings_; }

    std::optional<DiscoveryFailure> lastFailure() const { return failure_; }
    void recordFailure(DiscoveryFailureReason reason, std::optional<QString> detail);
    void clearLastFailure() { failure_.reset(); }
    // The run's own verdict: replaced without the line that API-call failures log.
    void setLastFailure(std::optional<DiscoveryFailure> failure) { failure_ = std::move(failure); }

    // Run log.
    void log(const QString &text);
    const QStringList &runLog() const { return runLog_; }
    void clearRunLog() { runLog_.clear(); }

signals:
    void statusChanged(orvo::NetworkStatus status);
    void stepStarted(orvo::DiscoveryStepType step);

private:
    EndpointSettings settings_;
    Preferences *prefs_ = nullptr;
    std::optional<QString> endpoint_;
    bool running_ = false;
    bool offline_ = false;
    std::optional<DiscoveryStepType> step_;
    std::optional<DiscoveryFailure> failure_;
    QStringList runLog_;
};

}  // namespace orvo
