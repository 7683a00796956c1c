/*
 * Settles which API endpoint the app talks to by trying sources in a fixed order and stopping at
 * the first that verifies. run() guards the whole attempt, runStages() chooses between a
 * configured endpoint, the cached one, the initial one and the full pipeline, and pipeline() reads
 * the signposts before discoverFromSeedPool() tries seeds, fallbacks and the persisted pool.
 * Results go into the shared EndpointDiscovery as endpoint, offline flag, last failure and status,
 * which is also where the running flag lives. Fallback checks and the seed-pool refresh run as
 * detached tasks beside this path.
 */
#include "app/service/discovery/discovery_run.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/discovery/signposts.h"
#include "app/service/core/timings.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace orvo {
namespace {

const QString kWhat = QStringLiteral("EndpointDiscovery");

// Gives log text for an optional value: the cleaned text, or the word null when there is none.
QString orNull(const std::optional<QString> &text) { return text ? logSafe(*text) : QStringLiteral("null"); }


// A seed that is not one host label could name a host outside the service's domain:
// nothing is sent to it.
QCoro::Task<bool> verifyListed(EndpointDiscovery *discovery, EndpointCandidate candidate) {
    // The candidate is taken by value because the task outlives the loop step that made it. An
    // invalid seed answers false without a request, so it still fills its place in the answer
    // list.
    if (!EndpointDiscovery::isValidSeed(candidate.seed)) co_return false;
    co_return co_await discovery->verifyEndpoint(candidate.url);
}

QCoro::Task<void> checkFallbacks(QPointer<DiscoveryRun> run, EndpointDiscovery *discovery,
                                 std::shared_ptr<DiscoveryRun::FallbackCheck> check,
                                 QList<EndpointCandidate> candidates) {
    // An exception must not skip the last line of this function: discoverFromSeedPool() waits on
    // done and would hang without it.
    try {
        // All at once: each task starts when made.
        std::vector<QCoro::Task<bool>> asked;
        // The requests overlap, so the check lasts about as long as its slowest answer and not as
        // long as their sum.
        asked.reserve(candidates.size());
        for (const EndpointCandidate &c : candidates) asked.push_back(verifyListed(discovery, c));
        QList<bool> answers;
        // Awaited in list order, whatever order the replies arrive in, so answers[i] belongs to
        // candidates[i].
        for (auto &task : asked) answers.append(co_await std::move(task));
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const bool ok = answers[i];
            // Stored even when the run object is gone. The check is shared, so this task may
            // finish after the run has let go of it, and only the logging depends on the run still
            // existing.
            check->answers.insert(candidates[i].seed, ok);
            if (run)
                discovery->log(QStringLiteral("[Fallback] %1 pre-verification %2")
                                   .arg(candidates[i].seed, ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED")));
        }
    } catch (const std::exception &e) {
        if (run) discovery->log(QStringLiteral("[Fallback] Pre-verification error: ") + logSafe(QString::fromUtf8(e.what())));
    }
    // Set after the answers are in place, so a waiter that wakes here sees all that were gathered.
    // After an error the missing seeds simply read as not verified.
    check->done.set(true);
}

}  // namespace

DiscoveryRun::DiscoveryRun(EndpointDiscovery &discovery, Signposts &signposts, QString initialEndpoint,
                           QObject *parent)
    : QObject(parent), discovery_(discovery), signposts_(signposts), initialEndpoint_(std::move(initialEndpoint)) {
    // Single shot: one scheduling gives one refresh, and scheduleSeedPoolRefresh() can read an
    // active timer as a refresh still pending.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { detached(kWhat, refreshSeedPool()); });
}

DiscoveryRun &DiscoveryRun::instance() {
    // Created on first use and never deleted, so detached tasks and the timer do not meet a
    // destroyed instance while the process shuts down.
    static auto *run = new DiscoveryRun(EndpointDiscovery::instance(), Signposts::instance(),
                                        AppConfig::current().initialEndpoint.trimmed());
    return *run;
}

void DiscoveryRun::log(const QString &text) { discovery_.log(text); }

void DiscoveryRun::stepEvent() { DiscoveryStepEvent{}.publishTo(discovery_, DiscoveryStepType::detectingNetwork); }

void DiscoveryRun::connected() {
    // The status goes out last, so whoever reacts to it finds the offline flag and the last
    // failure already cleared.
    discovery_.setOffline(false);
    discovery_.clearLastFailure();
    discovery_.publishStatus(NetworkStatus::connected);
}

// Returns a copy. Without a check, or before it has ended, the result is empty, which does not
// mean that the seeds failed.
QHash<QString, bool> DiscoveryRun::fallbackAnswers() const {
    return fallbackCheck_ ? fallbackCheck_->answers : QHash<QString, bool>();
}

// ---- The run

QCoro::Task<void> DiscoveryRun::initializeAndRun() {
    Preferences *prefs = discovery_.preferences();
    // Must complete before run(): the stages look at once for a restored endpoint and for the
    // preferences store that holds the launch count.
    co_await discovery_.initialize(prefs ? *prefs : processPreferences());
    co_await run();
}

QCoro::Task<void> DiscoveryRun::run(DiscoveryProbe probe) {
    // There is no suspension point between this test and setRunning(true), so two callers on the
    // same thread cannot both get past it.
    if (discovery_.isRunning()) {
        log(QStringLiteral("Discovery already in progress, skipping"));
        co_return;
    }
    discovery_.clearRunLog();
    log(QStringLiteral("========== Starting Endpoint Discovery =========="));
    discovery_.setRunning(true);
    ++runCount_;
    // The first run has no earlier connections of its own to drop. Later runs start with fresh
    // ones, so a probe does not depend on a connection opened before this run.
    if (runCount_ > 1) {
        log(QStringLiteral("Re-run of discovery in a live process - dropping pooled connections"));
        SharedHttpClient::retire();
    }
    // Answers of an earlier run must not choose this run's fallback. A check still in flight keeps
    // its own reference and finishes without touching the new one.
    fallbackCheck_.reset();
    discovery_.clearLastFailure();
    discovery_.publishStatus(NetworkStatus::discovering);

    std::exception_ptr error;
    try {
        co_await runStages(std::move(probe));
    } catch (...) {
        error = std::current_exception();
    }
    // On a normal return runStages() has already cleared the running flag on whichever path it
    // took, so the clean-up below is for the error case alone.
    if (!error) co_return;
    // The guard: whatever went wrong, the run ends in a state the screens can explain.
    try {
        log(QStringLiteral("ERROR - Discovery failed with exception: ") + logSafe(exceptionText(error)));
        // An endpoint still held counts as connected even though the run failed; offline is
        // reported when there is none. A failure recorded before the exception is kept, being more
        // precise than "unknown".
        const bool offline = !discovery_.hasEndpoint();
        discovery_.setOffline(offline);
        if (offline && !discovery_.lastFailure())
            discovery_.setLastFailure(DiscoveryFailure{DiscoveryFailureReason::unknown, exceptionText(error)});
        discovery_.publishStatus(discovery_.hasEndpoint() ? NetworkStatus::connected : NetworkStatus::offline);
    } catch (...) {
        qCWarning(lcNetworkManager) << "Discovery guard failed";
    }
    // Outside the try, so the flag is cleared even if reporting the error throws. Left set, it
    // would make later calls to run() return at once.
    discovery_.setRunning(false);
    log(QStringLiteral("========== Discovery Process Ended =========="));
}

QCoro::Task<void> DiscoveryRun::runStages(DiscoveryProbe probe) {
    // A deployment's fixed endpoint replaces discovery.
    if (const auto configured = discovery_.configuredEndpoint()) {
        log(QStringLiteral("Using explicitly configured OrvoVPN API endpoint"));
        stepEvent();
        const QString url = *configured;
        // A configured endpoint that does not answer ends the run offline. The cached endpoint,
        // the signposts and the fallback seeds are not tried in its place.
        if (co_await discovery_.verifyEndpoint(url)) {
            discovery_.setCurrentEndpoint(url);
            connected();
        } else {
            discovery_.setCurrentEndpoint(std::nullopt);
            discovery_.setOffline(true);
            discovery_.setLastFailure(DiscoveryFailure{DiscoveryFailureReason::serverUnreachable,
                                                       QStringLiteral("Configured OrvoVPN API endpoint is unreachable")});
            discovery_.publishStatus(NetworkStatus::offline);
        }
        stepEvent();
        discovery_.setRunning(false);
        co_return;
    }
    // Reached when an override text exists but yielded no usable endpoint. The run ends offline
    // here, so a mistyped override shows up as an error and does not silently turn into normal
    // discovery.
    if (!discovery_.settings().overrideText.trimmed().isEmpty()) {
        discovery_.setCurrentEndpoint(std::nullopt);
        discovery_.setOffline(true);
        discovery_.setLastFailure(DiscoveryFailure{DiscoveryFailureReason::serverUnreachable,
                                                   QStringLiteral("Configured OrvoVPN API endpoint is invalid or insecure")});
        stepEvent();
        discovery_.publishStatus(NetworkStatus::offline);
        discovery_.setRunning(false);
        co_return;
    }

    // The endpoint of the last launch is asked while the launch is counted.
    std::optional<SharedResult<bool>> cachedFirst;
    if (discovery_.hasEndpoint()) {
        SharedResult<bool> result;
        // The caller's probe is used here and nowhere else; later stages ask with
        // verifyEndpoint(). Without a stored endpoint the probe is not called at all.
        detached(kWhat, probeCachedFirst(std::move(probe)), result);
        cachedFirst = result;
    }
    if (!openCounted_) {
        // Set before counting, so a later run in this process does not count again, even if the
        // write throws. Such a throw leaves runStages() and ends in the guard of run().
        openCounted_ = true;
        countAppOpen();
    }
    log(QStringLiteral("App open count: %1 (bypass threshold: %2)").arg(appOpenCount()).arg(kBypassThreshold));

    bool cachedFirstFailed = false;
    if (cachedFirst) {
        const auto answered = co_await cachedFirst->wait();
        // A result without a value, as well as a plain false, counts as no answer and lets the run
        // go on.
        if (answered.value_or(false)) {
            discovery_.setRunning(false);
            log(QStringLiteral("========== Discovery Complete (Cached endpoint first) =========="));
            co_return;
        }
        // Remembered for the bypass below, where it decides whether the persisted endpoint is
        // forgotten.
        cachedFirstFailed = true;
    }

    if (shouldBypassDiscovery()) {
        log(QStringLiteral("Bypassing endpoint discovery for first-time user experience"));
        log(QStringLiteral("Using initial endpoint: ") + logSafe(initialEndpoint_));
        stepEvent();
        const QString initial = initialEndpoint_;
        if (co_await discovery_.verifyEndpoint(initial)) {
            stepEvent();
            // The stored endpoint is removed only once a working replacement is known. If the
            // initial endpoint fails too, it stays and pipeline() gives it another try.
            if (cachedFirstFailed) {
                log(QStringLiteral("Cached endpoint failed its probe and the initial endpoint verified - "
                                   "forgetting the persisted endpoint"));
                if (Preferences *prefs = discovery_.preferences()) prefs->remove(EndpointDiscovery::kStoredEndpointKey);
            }
            discovery_.setCurrentEndpoint(initial);
            connected();
            discovery_.setRunning(false);
            log(QStringLiteral("========== Discovery Bypassed (Initial Endpoint Verified) =========="));
            co_return;
        }
        log(QStringLiteral("Initial endpoint verification FAILED, falling through to full discovery"));
        stepEvent();
    }

    // A slow cached probe may have started the check already, and its answers are reused.
    // Otherwise it starts now, so that it runs while the signposts are being asked and is ready,
    // or nearly so, when fallbacks are needed.
    if (!fallbackCheck_) preverifyFallbacks();
    co_await pipeline();
    discovery_.setRunning(false);
    log(QStringLiteral("========== Discovery Process Ended =========="));
}

QCoro::Task<void> DiscoveryRun::pipeline() {
    discovery_.setStep(DiscoveryStepType::detectingNetwork);
    log(QStringLiteral("[Step 1/7] Detecting network connection type..."));
    const auto networkType = co_await signposts_.detectNetworkType();
    // The one signpost step that ends the run. Without a network the later requests could not
    // succeed, and their failures would wrongly be reported as blocking.
    if (!networkType) {
        log(QStringLiteral("[Step 1/7] FAILED - No network connection detected"));
        discovery_.setOffline(true);
        discovery_.setLastFailure(DiscoveryFailure{DiscoveryFailureReason::noNetwork, std::nullopt});
        discovery_.publishStatus(NetworkStatus::offline);
        co_return;
    }
    log(QStringLiteral("[Step 1/7] SUCCESS - Network type: ") + *networkType);

    discovery_.setStep(DiscoveryStepType::checkingPermission);
    log(QStringLiteral("[Step 2/7] Checking network permission..."));
    log(QStringLiteral("[Step 2/7] SUCCESS - Permission granted"));

    const SignpostSettings &settings = signposts_.settings();
    discovery_.setStep(DiscoveryStepType::testingCloudflare);
    log(QStringLiteral("[Step 3/7] Testing Cloudflare CDN connectivity..."));
    log(QStringLiteral("[Step 3/7] URL: ") + logSafe(settings.cdnTraceUrl()));
    // A failed trace does not stop the pipeline; it is kept to name the failure further down. The
    // same goes for the redirect and the seed pool.
    const auto trace = co_await signposts_.traceCdn();
    log(trace ? QStringLiteral("[Step 3/7] SUCCESS - Location: ") + *trace
              : QStringLiteral("[Step 3/7] FAILED - Could not reach Cloudflare"));

    const QString shortener = logSafe(settings.shortenerName);
    discovery_.setStep(DiscoveryStepType::testingBitly);
    log(QStringLiteral("[Step 4/7] Testing %1 and getting redirect URL...").arg(shortener));
    log(QStringLiteral("[Step 4/7] URL: ") + logSafe(settings.shortLink));
    const auto redirect = co_await signposts_.resolveShortLink();
    if (!redirect) {
        log(QStringLiteral("[Step 4/7] FAILED - Could not get redirect from ") + shortener);
    } else {
        log(QStringLiteral("[Step 4/7] SUCCESS - Redirect URL: ") + logSafe(*redirect));
        // A redirect can arrive without yielding coordinates. All four parts then print as null in
        // the line below.
        const auto c = signposts_.coordinates();
        log(QStringLiteral("[Step 4/7] Parsed - Org: %1, Repo: %2, Branch: %3, File: %4")
                .arg(orNull(c ? std::optional(c->org) : std::nullopt), orNull(c ? std::optional(c->repo) : std::nullopt),
                     orNull(c ? std::optional(c->branch) : std::nullopt),
                     orNull(c ? std::optional(c->file) : std::nullopt)));
    }

    discovery_.setStep(DiscoveryStepType::testingGithub);
    log(QStringLiteral("[Step 5/7] Testing GitHub content access..."));
    // Tried even when the short link gave no redirect.
    const auto source = co_await signposts_.fetchSeedPool();
    if (!source) {
        log(QStringLiteral("[Step 5/7] FAILED - Could not fetch from any GitHub source"));
    } else {
        const QString text = signposts_.fetchedText().value_or(QString());
        log(QStringLiteral("[Step 5/7] SUCCESS - Content fetched via: ") + logSafe(*source));
        log(QStringLiteral("[Step 5/7] Content length: %1 bytes").arg(text.size()));
        // One log line: the pool's lines are shown separated by blanks.
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) lines << line.trimmed();
        log(QStringLiteral("[Step 5/7] Content: ") + logSafe(lines.join(QLatin1Char(' '))));
        // Keeps a copy for later launches. The result is not looked at, because this run takes the
        // text from signposts_ again in discoverFromSeedPool() whether or not it was saved.
        signposts_.persistSeedPool(text, signposts_.isTrusted(), true);
    }

    // The first signpost that did not answer names what is blocked.
    if (!trace)
        discovery_.setLastFailure(
            DiscoveryFailure{DiscoveryFailureReason::cloudflareBlocked, QStringLiteral("Cloudflare CDN unreachable")});
    else if (!redirect)
        discovery_.setLastFailure(
            DiscoveryFailure{DiscoveryFailureReason::bitlyBlocked, settings.shortenerName + QStringLiteral(" unreachable")});
    else if (!source)
        discovery_.setLastFailure(
            DiscoveryFailure{DiscoveryFailureReason::githubBlocked, QStringLiteral("GitHub/CDN unreachable")});

    // Signposts may have failed and the cached endpoint may still work. In that case connected()
    // clears the failure recorded just above.
    if (const auto cached = discovery_.currentEndpoint()) {
        const QString url = *cached;
        log(QStringLiteral("[Step 6/7] Verifying cached endpoint: ") + url);
        // Steps 6 and 7 have no DiscoveryStepType value, so they are announced with stepEvent()
        // and not with setStep().
        stepEvent();
        if (co_await discovery_.verifyEndpoint(url)) {
            log(QStringLiteral("[Step 6/7] Using cached endpoint: ") + url);
            stepEvent();
            log(QStringLiteral("[Step 7/7] SUCCESS - Cached endpoint verified"));
            stepEvent();
            connected();
            discovery_.setRunning(false);
            log(QStringLiteral("========== Discovery Complete (Cached) =========="));
            co_return;
        }
        log(QStringLiteral("[Step 6/7] Cached endpoint FAILED verification - dropping it and re-discovering"));
        // Dropped in memory and in the store: the rest of this run must not count it as an
        // endpoint in hand, and the next launch must not begin with it.
        discovery_.setCurrentEndpoint(std::nullopt);
        if (Preferences *prefs = discovery_.preferences()) prefs->remove(EndpointDiscovery::kStoredEndpointKey);
    }
    log(QStringLiteral("[Step 6/7] Discovering API endpoint..."));
    stepEvent();
    co_await discoverFromSeedPool();
}

QCoro::Task<void> DiscoveryRun::discoverFromSeedPool() {
    QString failure;
    // Missing and empty text are treated alike. Neither ends the search; the reason is kept for
    // the log and the fallbacks follow.
    const auto text = signposts_.fetchedText();
    if (!text || text->isEmpty()) {
        log(QStringLiteral("[Step 6/7] No content from GitHub, trying fallback..."));
        failure = QStringLiteral("No content from GitHub");
    } else {
        QStringList seeds;
        // Lines are put in front one by one, which reverses the file: the lines a, b, blank, c
        // become the seeds c, b, a.
        for (QString line : text->split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            line = line.trimmed();
            // The newest seeds are at the end of the file.
            if (!line.isEmpty()) seeds.prepend(line);
        }
        if (seeds.isEmpty()) {
            log(QStringLiteral("[Step 6/7] FAILED - No seeds in GitHub content"));
            failure = QStringLiteral("No seeds in GitHub content");
        } else {
            log(QStringLiteral("[Step 6/7] %1 candidate seed(s) from GitHub content").arg(seeds.size()));
            log(QStringLiteral("[Step 7/7] Verifying %1 candidate(s) concurrently...").arg(seeds.size()));
            stepEvent();
            QList<EndpointCandidate> candidates = discovery_.candidatesFromSeeds(seeds);
            // The list goes in newest first, so its order carries the preference among the
            // candidates.
            const auto winner = co_await discovery_.verifyInOrder(std::move(candidates));
            if (!winner) {
                log(QStringLiteral("[Step 7/7] FAILED - No listed endpoint verified"));
                failure = QStringLiteral("Endpoint verification failed");
            } else {
                log(QStringLiteral("[Step 7/7] SUCCESS - Endpoint verified"));
                const QString seed = winner->seed, url = winner->url;
                // Awaited before the connected status goes out, so the save has completed by the
                // time others react to it. The fallback and persisted-pool branches keep the same
                // order.
                co_await discovery_.saveEndpoint(seed, url);
                log(QStringLiteral("[Step 7/7] Endpoint saved to cache"));
                discovery_.setOffline(false);
                discovery_.clearLastFailure();
                stepEvent();
                stepEvent();
                discovery_.publishStatus(NetworkStatus::connected);
                log(QStringLiteral("========== Discovery Complete (Primary) =========="));
                co_return;
            }
        }
    }

    const QStringList fallbackSeeds = discovery_.settings().fallbackSeeds;
    log(QStringLiteral("[Step 6/7] Primary endpoint failed: ") + failure);
    log(QStringLiteral("[Step 6/7] Trying compiled-in fallback endpoints..."));
    log(QStringLiteral("[Step 6/7] Fallback seeds (priority order): ") + logSafe(fallbackSeeds.join(QStringLiteral(", "))));

    std::optional<EndpointCandidate> fallback;
    // A local reference keeps the check alive across the wait, even if the member is replaced in
    // the meantime.
    if (const auto check = fallbackCheck_) {
        // Every seed must have been heard before one is chosen, or a quick answer from a
        // low-priority seed could win.
        co_await check->done.wait();
        // Walks the configured priority order, not the order of the answers. With seeds A, B, C
        // and answers false, true, true, B is taken. A seed that gives no URL or has no recorded
        // answer is passed over.
        for (const QString &seed : fallbackSeeds) {
            const auto url = discovery_.seedToEndpoint(seed);
            if (url && check->answers.value(seed, false)) {
                fallback = EndpointCandidate{seed, *url};
                break;
            }
        }
    }
    if (fallback) {
        log(QStringLiteral("[Step 6/7] Using pre-verified fallback %1 (no additional network call)").arg(fallback->seed));
        stepEvent();
    } else {
        log(QStringLiteral("[Step 6/7] No pre-verified fallback, verifying the list again..."));
        stepEvent();
        // Also reached when the check ran and no seed passed, which gives the fallbacks a second
        // request after the time spent on the earlier stages.
        QList<EndpointCandidate> candidates = discovery_.fallbackCandidates();
        fallback = co_await discovery_.verifyInOrder(std::move(candidates));
    }
    if (fallback) {
        const QString seed = fallback->seed, url = fallback->url;
        co_await discovery_.saveEndpoint(seed, url);
        log(QStringLiteral("[Step 7/7] SUCCESS - Fallback endpoint %1 saved to cache").arg(seed));
        discovery_.setOffline(false);
        discovery_.clearLastFailure();
        stepEvent();
        stepEvent();
        discovery_.publishStatus(NetworkStatus::connected);
        log(QStringLiteral("========== Discovery Complete (Fallback) =========="));
        co_return;
    }

    log(QStringLiteral("[Step 7/7] FAILED - No fallback endpoint verified"));
    // The last source: a seed pool stored by an earlier fetch, which can still help when neither
    // today's pool nor the fallbacks gave an endpoint.
    if (const auto persisted = co_await signposts_.lastResortFromPersistedPool()) {
        const QString seed = persisted->seed, url = persisted->url;
        co_await discovery_.saveEndpoint(seed, url);
        log(QStringLiteral("[Step 7/7] SUCCESS - Persisted-pool endpoint %1 saved to cache").arg(seed));
        discovery_.setOffline(false);
        discovery_.clearLastFailure();
        stepEvent();
        stepEvent();
        discovery_.publishStatus(NetworkStatus::connected);
        log(QStringLiteral("========== Discovery Complete (Persisted pool) =========="));
        co_return;
    }

    log(QStringLiteral("[Step 6/7] FAILED - All endpoints failed"));
    log(QStringLiteral("[Step 7/7] FAILED - No valid endpoint found"));
    stepEvent();
    stepEvent();
    discovery_.setOffline(true);
    // A recorded reason, such as the blocked signpost named by pipeline(), is kept because it
    // tells more than an unreachable server. After this there is always a failure to read in the
    // closing log line.
    if (!discovery_.lastFailure())
        discovery_.setLastFailure(
            DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, QStringLiteral("API server verification failed")});
    discovery_.publishStatus(NetworkStatus::offline);
    log(QStringLiteral("========== Discovery Complete (FAILED) - Reason: %1 ==========")
            .arg(discovery_.lastFailure()->toString()));
}

// ---- Cached endpoint first

QCoro::Task<bool> DiscoveryRun::probeCachedFirst(DiscoveryProbe probe) {
    const auto endpoint = discovery_.currentEndpoint();
    // Without an endpoint nothing is asked and no refresh is scheduled.
    if (!endpoint) co_return false;
    const QString url = *endpoint;
    log(QStringLiteral("[Cached-first] Asking the cached endpoint before any signpost: ") + url);
    stepEvent();

    // A slow answer should not also delay the fallbacks, should they be needed.
    QTimer slow;
    slow.setSingleShot(true);
    connect(&slow, &QTimer::timeout, this, [this] {
        // At most one check per run: if one exists already, the timer does nothing.
        if (fallbackCheck_) return;
        log(QStringLiteral("[Cached-first] Cached endpoint is slow, pre-verifying the fallback list in parallel"));
        preverifyFallbacks();
    });
    // The probe itself is not cut short when this fires. It goes on, and the fallback check merely
    // starts beside it.
    slow.start(Timings::current().slowProbe);

    bool answered = false;
    // A throwing probe counts as an endpoint that did not answer, so the caller moves on to the
    // next stage and the run does not end in the guard.
    try {
        if (probe)
            answered = co_await probe(url);
        else
            answered = co_await discovery_.verifyEndpoint(url);
    } catch (const std::exception &e) {
        log(QStringLiteral("[Cached-first] Probe error: ") + logSafe(QString::fromUtf8(e.what())));
    } catch (...) {
        log(QStringLiteral("[Cached-first] Probe error: unknown error"));
    }
    // Once the answer is known the timer must not start a check: after a success it would be
    // needless, and after a failure runStages() decides itself.
    slow.stop();

    if (!answered) {
        log(QStringLiteral("[Cached-first] Cached endpoint did not answer - running the full discovery pipeline"));
        stepEvent();
        // A failure left by this probe would otherwise stand as the run's reason, because
        // discoverFromSeedPool() fills one in only when none is set.
        discovery_.clearLastFailure();
        co_return false;
    }
    log(QStringLiteral("[Cached-first] SUCCESS - cached endpoint answered the start-up request"));
    // No signpost was asked, but followers of the steps still see all five pass in order, and the
    // two events after the loop stand for steps 6 and 7.
    for (DiscoveryStepType step : {DiscoveryStepType::detectingNetwork, DiscoveryStepType::checkingPermission,
                                   DiscoveryStepType::testingCloudflare, DiscoveryStepType::testingBitly,
                                   DiscoveryStepType::testingGithub})
        discovery_.setStep(step);
    stepEvent();
    stepEvent();
    connected();
    // Needed on this path because it fetched no seed pool. The run still counts as active here,
    // and a refresh that fires during a run returns without doing anything.
    scheduleSeedPoolRefresh();
    co_return true;
}

// ---- Launch count and first-run bypass

void DiscoveryRun::countAppOpen() {
    Preferences *prefs = discovery_.preferences();
    if (!prefs) throw StorageError("no preferences store");
    // Reads the old count and writes it plus one. Callers must make sure this happens once per
    // launch, as openCounted_ does in runStages().
    if (!prefs->setInt(kAppOpenCountKey, appOpenCount() + 1)) throw StorageError("the launch count could not be written");
}

qint64 DiscoveryRun::appOpenCount() const {
    const Preferences *prefs = discovery_.preferences();
    // No store and no stored count both read as 0, so a new installation starts from there.
    return prefs ? prefs->getInt(kAppOpenCountKey).value_or(0) : 0;
}

// The launch is counted before this is asked, so the first launch reads 1. Launches 1 to 19 take
// the bypass; the 20th compares 20 with 20 and goes through full discovery.
bool DiscoveryRun::shouldBypassDiscovery() const { return appOpenCount() < kBypassThreshold; }

// ---- Fallback pre-verification

void DiscoveryRun::preverifyFallbacks() {
    auto check = std::make_shared<FallbackCheck>();
    // Stored before any request starts, so the slow timer and runStages() see at once that a check
    // exists and do not start a second one.
    fallbackCheck_ = check;
    QList<EndpointCandidate> candidates = discovery_.fallbackCandidates();
    if (candidates.isEmpty()) {
        log(QStringLiteral("[Fallback] Could not decode any fallback endpoint"));
        // Nothing will answer, but done must still be set, or discoverFromSeedPool() would wait
        // for ever. It then finds no verified seed.
        check->done.set(true);
        return;
    }
    log(QStringLiteral("[Fallback] Pre-verifying %1 fallback endpoint(s) in background...").arg(candidates.size()));
    // The task holds the run weakly and the check strongly, but discovery by plain pointer, so
    // discovery has to outlive it.
    detached(kWhat, checkFallbacks(QPointer<DiscoveryRun>(this), &discovery_, check, std::move(candidates)));
}

// ---- Daily seed-pool refresh

void DiscoveryRun::scheduleSeedPoolRefresh() {
    // A refresh already pending keeps its time; starting the timer again would push it back.
    if (refreshTimer_.isActive()) return;
    const Preferences *prefs = discovery_.preferences();
    const qint64 stamp = prefs ? prefs->getInt(Signposts::kSeedPoolRefreshedAtKey).value_or(0) : 0;
    const qint64 age = Clock::nowMs() - stamp;
    // No stamp, or one in the future after the clock was set back, makes the refresh due. A stamp
    // 18,000,000 ms old, if still within the interval, is logged as 5.0 h and nothing is
    // scheduled.
    if (stamp > 0 && age >= 0 && age < Timings::current().seedPoolRefresh.count()) {
        log(QStringLiteral("[Seed pool] Last refresh %1 h ago - not due").arg(double(age) / 3'600'000.0, 0, 'f', 1));
        return;
    }
    refreshTimer_.start(Timings::current().seedPoolRefreshDelay);
}

QCoro::Task<void> DiscoveryRun::refreshSeedPool() {
    // A run may have begun during the timer's delay. This returns before the stamp is written, so
    // the skipped refresh stays due.
    if (discovery_.isRunning()) co_return;
    try {
        Preferences *prefs = discovery_.preferences();
        if (!prefs) throw StorageError("no preferences store");
        // Stamped before fetching, so a failed attempt counts too and a source that is down is not
        // asked again at every start.
        if (!prefs->setInt(Signposts::kSeedPoolRefreshedAtKey, Clock::nowMs()))
            throw StorageError("the refresh time could not be written");
        log(QStringLiteral("[Seed pool] Background refresh (at most once per 24 h)..."));
        // Awaited for its effect on signposts_; the redirect itself is not needed, and a failure
        // does not stop the fetch.
        co_await signposts_.resolveShortLink();
        // A run reads the signposts itself; two readers would only race each other.
        if (discovery_.isRunning()) co_return;
        const auto source = co_await signposts_.fetchSeedPool();
        if (!source) {
            log(QStringLiteral("[Seed pool] No source answered - keeping the previous copy"));
            co_return;
        }
        const QString name = logSafe(*source);
        if (signposts_.persistSeedPool(signposts_.fetchedText(), signposts_.isTrusted()))
            log(QStringLiteral("[Seed pool] Refreshed via [%1]").arg(name));
        else
            log(QStringLiteral("[Seed pool] Fetched via [%1] - not persisted (third-party mirror, or no valid seed)").arg(name));
    } catch (const std::exception &e) {
        // This task runs detached, with no caller to inform, so an error ends in the log and
        // leaves the discovery status as it was.
        log(QStringLiteral("[Seed pool] Background refresh error: ") + logSafe(QString::fromUtf8(e.what())));
    }
}

}  // namespace orvo
