/*
 * Turns base64 seeds into HTTPS endpoint URLs, checks candidates over the network and holds the
 * endpoint in use together with the run's flags, failure and log. A seed is decoded to one host
 * label and placed between the two configured labels; verifyInOrder then asks each acceptable host
 * for its key and picks by list order, not by speed. saveEndpoint stores the seed and
 * restoreEndpoint rebuilds the URL from it at the next start, unless a fixed endpoint is
 * configured. Call initialize first: until then no store is held, so nothing can be saved and no
 * stored seed is read.
 */
#include "app/service/discovery/endpoint_discovery.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include <atomic>

Q_LOGGING_CATEGORY(lcNetworkManager, "NetworkManager")

namespace orvo {
namespace {
// Numbers the developer log lines across the whole process. clearRunLog does not reset it, so a
// line keeps a distinct number even after the run log has been emptied.
std::atomic<qint64> developerLogSequence{0};

// Strict standard base64: the RFC 4648 alphabet, length a multiple of four, "=" only as
// the final one or two characters.
std::optional<QByteArray> decodeBase64(const QString &text) {
    // Empty text is refused here, so a decoded seed has at least one byte unless it is all
    // padding, which the count below rejects.
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    int padding = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool alphabet = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                              c == QLatin1Char('/');
        if (c == QLatin1Char('=')) {
            ++padding;
            continue;
        }
        // Once a "=" has been seen, a further ordinary character fails: "QQ==" passes, "Q=Q=" does
        // not.
        if (!alphabet || padding > 0) return std::nullopt;
    }
    if (padding > 2) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is assigned to a QString, so the explicit type
    // matters: with auto, hasError() would be read before any byte was decoded. Stateless mode
    // also makes a sequence cut off at the end count as an error.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> labelOf(const QString &seed) {
    auto bytes = decodeBase64(seed);
    if (!bytes) return std::nullopt;
    return decodeUtf8Strict(*bytes);
}
}  // namespace

EndpointSettings EndpointSettings::fromConfig() {
    const AppConfig &c = AppConfig::current();
    return {c.apiLeadingLabel, c.apiTopLevelDomain, c.fallbackSeeds, c.endpointOverride};
}

EndpointDiscovery::EndpointDiscovery(EndpointSettings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)) {}

EndpointDiscovery &EndpointDiscovery::instance() {
    // Made with new and not deleted here, so the object is not torn down during static destruction
    // while late code may still use it.
    static auto *discovery = new EndpointDiscovery(EndpointSettings::fromConfig());
    return *discovery;
}

// Both steps must pass: the seed decodes to UTF-8 text, and that text has the form of one host
// label. "YWJj" decodes to "abc" and is accepted; a seed for "a.b" decodes but is refused because
// of the dot.
bool EndpointDiscovery::isValidSeed(const QString &seed) {
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    const auto text = labelOf(seed);
    return text && label.match(*text).hasMatch();
}

// Checks only that the seed decodes, not that the text is a proper host label. Callers must apply
// isValidSeed before a request goes to the URL, as verifyOne and restoreEndpoint do.
std::optional<QString> EndpointDiscovery::seedToEndpoint(const QString &seed) const {
    const auto text = labelOf(seed);
    if (!text) return std::nullopt;
    // The three-argument form of arg() replaces all places in one pass, so a "%2" inside a label
    // is not expanded again.
    return QStringLiteral("https://%1.%2.%3/v1").arg(settings_.leadingLabel, *text, settings_.topLevelDomain);
}

// Keeps the order of the seeds, which later decides the winner. A seed that decodes to something
// other than a host label still becomes a candidate here and is turned down in verifyOne.
QList<EndpointCandidate> EndpointDiscovery::candidatesFromSeeds(const QStringList &seeds) {
    QList<EndpointCandidate> out;
    for (const QString &seed : seeds) {
        const auto url = seedToEndpoint(seed);
        if (!url) {
            log(QStringLiteral("[Step 6/7] Skipping undecodable seed"));
            continue;
        }
        out.append({seed, *url});
    }
    return out;
}

QList<EndpointCandidate> EndpointDiscovery::fallbackCandidates() { return candidatesFromSeeds(settings_.fallbackSeeds); }

// Accepts an object whose "code" is numerically zero (0 or 0.0), whose "message" is present and
// not null, and whose "data" object has a non-null "id" and "key". Only presence is tested; the
// key itself is not examined.
bool EndpointDiscovery::isValidKeyResponse(int status, const nlohmann::ordered_json &body) {
    if (status != 200 || !body.is_object()) return false;
    const auto code = body.find("code");
    if (code == body.end() || !code->is_number() || code->get<double>() != 0) return false;
    const auto message = body.find("message");
    if (message == body.end() || message->is_null()) return false;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object()) return false;
    const auto id = data->find("id");
    const auto key = data->find("key");
    return id != data->end() && !id->is_null() && key != data->end() && !key->is_null();
}

QCoro::Task<bool> EndpointDiscovery::verifyEndpoint(QString url) {
    HttpRequest request;
    request.url = QUrl(url + QStringLiteral("/ed25519.pub"));
    if (!request.url.isValid()) co_return false;
    request.limit = Timings::current().discoveryRequest;
    request.maxBodyBytes = kMaxKeyResponseBytes;
    const HttpResult result = co_await SharedHttpClient::current()->send(std::move(request));
    if (!result.response || result.response->status != 200) co_return false;
    try {
        co_return isValidKeyResponse(result.response->status, parseOutsideJson(result.response->body));
    } catch (const FormatError &) {
        // A body that is not valid JSON counts as a failed check, so one bad host cannot end the
        // race with an exception.
        co_return false;
    }
}

namespace {
enum class Answer { Open, Verified, Failed };

struct VerificationRace {
    QList<EndpointCandidate> candidates;
    QList<Answer> answers;
    SharedResult<std::optional<EndpointCandidate>> decided;

    // The first open answer stops the scan; the first verified one wins.
    void decide() {
        // Nothing is cancelled, so answers keep arriving after the decision; they must not settle
        // it twice.
        if (decided.isSettled()) return;
        for (int i = 0; i < answers.size(); ++i) {
            // With Failed, Open, Verified the scan stops at the second entry and the third has to
            // wait. If the second then fails, the third wins; if it verifies, it wins itself.
            if (answers[i] == Answer::Open) return;
            if (answers[i] == Answer::Verified) {
                decided.set(candidates[i]);
                return;
            }
        }
        // Reached only when every answer is Failed.
        decided.set(std::nullopt);
    }
};

QCoro::Task<void> verifyOne(EndpointDiscovery *discovery, std::shared_ptr<VerificationRace> race, int i) {
    const EndpointCandidate c = race->candidates[i];
    // A seed that is not one host label could name a host outside the service's
    // domain; nothing is sent to it.
    const bool ok = EndpointDiscovery::isValidSeed(c.seed) && co_await discovery->verifyEndpoint(c.url);
    discovery->log(QStringLiteral("[Step 7/7] %1 -> %2").arg(c.seed, ok ? QStringLiteral("verified") : QStringLiteral("failed")));
    // The answer must be recorded before decide() scans the list, or this candidate would still
    // look open and the last one to finish would leave the race unsettled.
    race->answers[i] = ok ? Answer::Verified : Answer::Failed;
    race->decide();
}
}  // namespace

QCoro::Task<std::optional<EndpointCandidate>> EndpointDiscovery::verifyInOrder(QList<EndpointCandidate> candidates) {
    // With no candidates nothing would ever call decide(), and the wait below would not end.
    if (candidates.isEmpty()) co_return std::nullopt;
    auto race = std::make_shared<VerificationRace>();
    race->candidates = candidates;
    // All entries must be open before the first check starts: a candidate with an invalid seed
    // reaches decide() without waiting for the network.
    race->answers = QList<Answer>(candidates.size(), Answer::Open);
    for (int i = 0; i < candidates.size(); ++i)
        detached(QStringLiteral("EndpointDiscovery"), verifyOne(this, race, i));
    const auto winner = co_await race->decided.wait();
    co_return winner.value_or(std::nullopt);
}

std::optional<QString> EndpointDiscovery::configuredEndpoint() {
    const QString text = settings_.overrideText.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty()) {
        log(QStringLiteral("Rejected malformed OrvoVPN API endpoint"));
        return std::nullopt;
    }
    if (url.scheme() != QLatin1String("https")) {
        log(QStringLiteral("Rejected insecure OrvoVPN API endpoint; HTTPS is required outside local debug development"));
        return std::nullopt;
    }
    // One trailing slash is dropped before the suffix test, so an endpoint ending in "/v1/"
    // becomes "/v1" and not "/v1/v1".
    QString out = text;
    if (out.endsWith(QLatin1Char('/'))) out.chop(1);
    if (!out.endsWith(QLatin1String("/v1"))) out += QStringLiteral("/v1");
    return out;
}

QCoro::Task<void> EndpointDiscovery::saveEndpoint(QString seed, QString url) {
    // The store is written first; when that fails the endpoint in use stays as it was.
    if (!prefs_ || !prefs_->setString(kStoredEndpointKey, seed))
        throw StorageError("Could not store the API endpoint");
    endpoint_ = url;
    co_return;
}

void EndpointDiscovery::restoreEndpoint() {
    if (const auto configured = configuredEndpoint()) {
        endpoint_ = configured;
        offline_ = false;
        publishStatus(NetworkStatus::connected);
        return;
    }
    // An override that is set but was rejected takes the client offline. It does not fall back to
    // the stored seed, which could lead to a different service than the one configured.
    if (!settings_.overrideText.trimmed().isEmpty()) {
        endpoint_.reset();
        offline_ = true;
        publishStatus(NetworkStatus::offline);
        return;
    }
    if (!prefs_) return;
    const auto seed = prefs_->getString(kStoredEndpointKey);
    if (!seed || seed->isEmpty()) return;
    // The stored seed is checked as a fetched one is: an altered label ("x@evil.test#")
    // would otherwise choose the host that gets every request and its token.
    if (!isValidSeed(*seed)) {
        prefs_->remove(kStoredEndpointKey);
        log(QStringLiteral("Stored endpoint seed is not a valid host label; discarded"));
        return;
    }
    const auto url = seedToEndpoint(*seed);
    if (!url) return;
    endpoint_ = url;
    publishStatus(NetworkStatus::connected);
}

QCoro::Task<void> EndpointDiscovery::initialize(Preferences &preferences) {
    // Only the pointer is kept, so the store must outlive this object. Later calls keep the first
    // store but run the restore again.
    if (!prefs_) prefs_ = &preferences;
    restoreEndpoint();
    co_return;
}

void EndpointDiscovery::setStep(DiscoveryStepType step) {
    // Set before the signal, so a slot that reads currentStep() sees the new step. The signal goes
    // out even when the step is unchanged, which DiscoveryStepEvent relies on.
    step_ = step;
    emit stepStarted(step);
}

void DiscoveryStepEvent::publishTo(EndpointDiscovery &discovery, DiscoveryStepType beforeFirst) const {
    discovery.setStep(discovery.currentStep().value_or(beforeFirst));
}

void EndpointDiscovery::publishStatus(NetworkStatus status) { emit statusChanged(status); }

void EndpointDiscovery::recordFailure(DiscoveryFailureReason reason, std::optional<QString> detail) {
    failure_ = DiscoveryFailure{reason, detail};
    log(QStringLiteral("API call failure recorded: %1 - %2").arg(textForm(reason), detail.value_or(QStringLiteral("null"))));
}

void EndpointDiscovery::log(const QString &text) {
    runLog_.append(QStringLiteral("[%1] %2").arg(Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), text));
    // Drops the oldest lines first: at 501 lines, one is removed.
    if (runLog_.size() > kRunLogLimit) runLog_.remove(0, runLog_.size() - kRunLogLimit);
    const qint64 sequence = ++developerLogSequence;
    // The number is filled in before the text, so a "%1" within the text stays as written.
    qCInfo(lcNetworkManager).noquote() << QStringLiteral("#%1 %2").arg(sequence).arg(text);
}

}  // namespace orvo
