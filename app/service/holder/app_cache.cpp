/*
 * Keeps the app's settings and the last fetched account data in memory, backed by the preferences
 * store. The constructor starts a detached load that migrates old data, reads the stored keys slot
 * by slot and announces them once through changed(). A setter that runs earlier marks its slot in
 * written_, and the load then skips that slot, so a fresh value is not replaced by a stored one.
 * Most setters change memory first, emit changed() and then write, so a false result can mean that
 * memory is new but the store is not. Legal documents have no field in memory and are read from
 * the store on demand.
 */
#include "app/service/holder/app_cache.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/holder/cache_migration.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/storage/session_store.h"
#include "app/service/core/timings.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QPalette>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace orvo {

using json = nlohmann::ordered_json;

namespace {

// The loaders and the setters both build their keys here. With another prefix the loaders would no
// longer find values that are already stored.
QString key(const char *name) { return QStringLiteral("hestral.orvovpn.v1.") + QLatin1String(name); }

const char *const kTicketMarks = "support_ticket_last_seen";
const char *const kSupportTickets = "cached_support_tickets";
const char *const kReferralStats = "cached_referral_stats";
const char *const kCommissionHistory = "cached_commission_history";
const char *const kCommissionStats = "cached_commission_stats";
const char *const kDownline = "cached_downline_data";
const char *const kReferralRules = "cached_referral_rules";
const char *const kBonuses = "cached_bonuses";
const char *const kMembership = "cached_membership";
const char *const kMembershipExpiry = "membership_expired_at";
const char *const kZone = "selected_zone";
const char *const kServers = "server_list";
const char *const kConfig = "encoded_config";
const char *const kConfigSavedAt = "encoded_config_saved_at";
const char *const kRouteMode = "route_mode_global";
const char *const kServiceLogs = "show_service_logs";
const char *const kLanguage = "app_language";
const char *const kHasTheme = "has_theme_preference";
const char *const kTheme = "theme_mode";
const char *const kLegal = "legal_documents";
const char *const kLegalHash = "legal_documents_hash";
const char *const kLegalSyncedAt = "legal_documents_synced_at";
// Used only by clearAll, which removes it; the marks themselves are read and written under
// kTicketMarks.
const char *const kOldTicketMarks = "ticket_last_seen_at";

QString dumpJson(const json &value) {
    // The replace handler swaps invalid UTF-8 for the replacement character where the default
    // handler would throw. The setters dump after they have changed memory and emitted changed(),
    // so a throw here would leave them halfway.
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool isListOfObjects(const json &value) {
    if (!value.is_array()) return false;
    // One entry that is not an object rejects the whole list, while an empty array passes and can
    // be cached as "no entries".
    for (const auto &entry : value)
        if (!entry.is_object()) return false;
    return true;
}

// A JSON value's text: a string as it is, anything else in its JSON form, null as empty.
QString textOf(const json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return dumpJson(value);
}

// Stored booleans are "true" or "false"; anything else is not a boolean.
std::optional<bool> readBool(const Preferences &prefs, const char *name) {
    const auto text = prefs.getString(key(name));
    if (!text) return std::nullopt;
    if (*text == QLatin1String("true")) return true;
    if (*text == QLatin1String("false")) return false;
    // The throw lets loadStored treat a damaged flag as a failed read, where nullopt would mean
    // that the flag was never stored.
    throw FormatError(QStringLiteral("%1 is not a boolean").arg(QLatin1String(name)));
}

bool writeBool(Preferences &prefs, const char *name, bool value) {
    return prefs.setString(key(name), value ? QStringLiteral("true") : QStringLiteral("false"));
}

// None for an absent key or the empty text; throws FormatError for text that is not JSON.
std::optional<json> readJson(const Preferences &prefs, const char *name) {
    const auto text = prefs.getString(key(name));
    if (!text || text->isEmpty()) return std::nullopt;
    return parseOutsideJson(text->toUtf8());
}

AppCache::Json readRecord(const Preferences &prefs, const char *name) {
    auto value = readJson(prefs, name);
    // A null pointer means nothing stored; a wrong shape throws instead. The value is shared as
    // const, so a reader that holds the pointer keeps its snapshot when a setter later puts a new
    // one in the field.
    if (!value) return nullptr;
    if (!value->is_object()) throw FormatError(QStringLiteral("%1 is not an object").arg(QLatin1String(name)));
    return std::make_shared<const json>(std::move(*value));
}

AppCache::Json readList(const Preferences &prefs, const char *name) {
    auto value = readJson(prefs, name);
    if (!value) return nullptr;
    if (!isListOfObjects(*value))
        throw FormatError(QStringLiteral("%1 is not a list of objects").arg(QLatin1String(name)));
    return std::make_shared<const json>(std::move(*value));
}

// Deprecated codes that locales still arrive with, and their current ones.
QString currentLanguageCode(const QString &code) {
    static const QMap<QString, QString> replaced = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    return replaced.value(code, code);
}

QString currentRegionCode(const QString &code) {
    // The match is exact and case-sensitive: "DD" becomes "DE", while "dd" or a code not in the
    // table comes back as it was.
    static const QMap<QString, QString> replaced = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    return replaced.value(code, code);
}

bool isBlankText(const json &object, const char *member) {
    const auto it = object.find(member);
    // Missing, not a string and only whitespace all count as blank, so the type is tested before
    // get<std::string>() can throw.
    return it == object.end() || !it->is_string() || QString::fromStdString(it->get<std::string>()).trimmed().isEmpty();
}

// Takes the shared result by value: the coroutine frame holds its own copy, so a waiter does not
// touch the cache object, which may be destroyed in the meantime.
QCoro::Task<void> awaitLoaded(SharedResult<bool> loaded) { co_await loaded.wait(); }

const QString kRefusedWrite = QStringLiteral("the preferences store refused the write");

}  // namespace

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    // Reached for system and for a number outside the enum, so the function returns a usable name
    // in either case.
    return QStringLiteral("system");
}

AppCache::AppCache(Preferences &preferences, RouteModeSink routeMode, QObject *parent)
    : QObject(parent), prefs_(preferences), routeModeSink_(std::move(routeMode)),
      tapResetTimer_(std::make_unique<QTimer>()) {
    tapResetTimer_->setSingleShot(true);
    connect(tapResetTimer_.get(), &QTimer::timeout, this, [this] { devTapCount_ = 0; });
    // Comes last, when the timer and its connection are in place. Until the load has run, the
    // getters answer with the start values, so code that needs stored ones awaits whenLoaded() or
    // listens to changed().
    detached(QStringLiteral("AppCache"), loadAll());
}

AppCache::~AppCache() {
    // Whoever still waits for the load must not wait for ever.
    loaded_.release();
}

AppCache::RouteModeSink AppCache::processRouteModeSink() {
    return [](bool global) { NetworkManager::instance().setRouteModeGlobal(global); };
}

QCoro::Task<void> AppCache::whenLoaded() const { return awaitLoaded(loaded_); }

QCoro::Task<void> AppCache::loadAll() {
    // The cache can be destroyed during any co_await below, so self is tested after each before a
    // member is used. The local copy of loaded_ can still be set when the object is gone.
    const QPointer<AppCache> self(this);
    SharedResult<bool> loaded = loaded_;
    try {
        co_await CacheMigration::instance().migrate();
        if (!self) co_return;
        // On the next turn of the loop: the creator connects its listeners before the
        // loaded values are announced, and whatever a writer sets before then stays.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) co_return;
        // Begun before the stored values are read but awaited after them, so changed() goes out
        // without waiting for the descriptor. The waiters of whenLoaded() do wait for it, whether
        // it succeeds or fails.
        auto device = buildDeviceDescriptor();
        loadStored();
        std::optional<json> descriptor;
        try {
            descriptor = co_await std::move(device);
        } catch (...) {
            // A failed descriptor is logged and leaves deviceDescriptor_ unset; the stored values
            // that were read before it stay in force.
            detail::logDetachedFailure(QStringLiteral("AppCache"), std::current_exception());
        }
        if (self && descriptor) deviceDescriptor_ = std::make_shared<const json>(std::move(*descriptor));
    } catch (...) {
        // The result says that the load is over, not that it succeeded. When the migration throws,
        // loadStored never runs, and without this line the waiters would hang; with it they go on
        // with the start values.
        loaded.set(true);
        throw;
    }
    loaded.set(true);
}

void AppCache::loadStored() {
    // Every loader leaves its fields at their start values on any error, and leaves
    // alone what a writer has set since start.
    auto load = [this](Slot slot, auto &&read, auto &&onError) {
        if (written_.test(slot)) return;
        // Each slot has its own try block, so one damaged value costs only that slot: broken text
        // under cached_bonuses still lets selected_zone and the rest load.
        try {
            read();
        } catch (...) {
            onError();
        }
    };

    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) appVersion_ = version;

    load(ThemeSlot, [this] {
        hasThemePreference_ = readBool(prefs_, kHasTheme).value_or(false);
        themeMode_ = ThemeMode::system;
        // Without the flag a stored theme is ignored and the mode stays system. With it, the text
        // is searched for a word, so both "ThemeMode.dark" and "dark" give the dark mode.
        if (!hasThemePreference_) return;
        const auto text = prefs_.getString(key(kTheme));
        if (!text) return;
        if (text->contains(QLatin1String("light"))) themeMode_ = ThemeMode::light;
        else if (text->contains(QLatin1String("dark"))) themeMode_ = ThemeMode::dark;
    }, [this] { themeMode_ = ThemeMode::system; });

    load(LanguageSlot, [this] {
        // A tag that does not parse gives no locale, and localeTag then follows the platform.
        if (const auto tag = prefs_.getString(key(kLanguage))) chosenLocale_ = parseLocaleTag(*tag);
    }, [] {});

    load(ServiceLogsSlot, [this] { showServiceLogs_ = readBool(prefs_, kServiceLogs).value_or(false); },
         [this] { showServiceLogs_ = false; });

    load(RouteModeSlot, [this] { routeModeGlobal_ = readBool(prefs_, kRouteMode).value_or(false); },
         [this] { routeModeGlobal_ = false; });
    // Runs also when nothing was stored, so the sink learns the starting mode, false. It is
    // skipped when setRouteModeGlobal came first, because that call has already told the sink.
    if (!written_.test(RouteModeSlot) && routeModeSink_) routeModeSink_(routeModeGlobal_);

    load(ConfigSlot, [this] {
        // Text and time are read into locals and assigned together, so a time that is not an
        // integer cannot leave the text with a wrong age: the throw resets both. A missing time is
        // accepted, and isEncodedConfigStale then reports the text as stale.
        const auto text = prefs_.getString(key(kConfig));
        std::optional<QDateTime> savedAt;
        if (prefs_.contains(key(kConfigSavedAt))) {
            const auto ms = prefs_.getInt(key(kConfigSavedAt));
            if (!ms) throw FormatError(QStringLiteral("encoded_config_saved_at is not an integer"));
            savedAt = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
        }
        encodedConfig_ = text;
        encodedConfigSavedAt_ = savedAt;
    }, [this] {
        encodedConfig_.reset();
        encodedConfigSavedAt_.reset();
    });

    load(ServersSlot, [this] { serverList_ = readList(prefs_, kServers); }, [this] { serverList_.reset(); });
    load(ZoneSlot, [this] { savedZone_ = prefs_.getString(key(kZone)); }, [this] { savedZone_.reset(); });
    load(MembershipExpirySlot, [this] { membershipExpiredAt_ = prefs_.getString(key(kMembershipExpiry)); },
         [this] { membershipExpiredAt_.reset(); });
    load(MembershipSlot, [this] { cachedMembership_ = readRecord(prefs_, kMembership); },
         [this] { cachedMembership_.reset(); });
    load(BonusesSlot, [this] { cachedBonuses_ = readList(prefs_, kBonuses); }, [this] { cachedBonuses_.reset(); });
    load(ReferralRulesSlot, [this] { cachedReferralRules_ = readRecord(prefs_, kReferralRules); },
         [this] { cachedReferralRules_.reset(); });
    load(DownlineSlot, [this] { cachedDownline_ = readRecord(prefs_, kDownline); },
         [this] { cachedDownline_.reset(); });
    load(CommissionStatsSlot, [this] { cachedCommissionStats_ = readRecord(prefs_, kCommissionStats); },
         [this] { cachedCommissionStats_.reset(); });
    load(CommissionHistorySlot, [this] { cachedCommissionHistory_ = readList(prefs_, kCommissionHistory); },
         [this] { cachedCommissionHistory_.reset(); });
    load(ReferralStatsSlot, [this] { cachedReferralStats_ = readRecord(prefs_, kReferralStats); },
         [this] { cachedReferralStats_.reset(); });
    load(SupportTicketsSlot, [this] { cachedSupportTickets_ = readList(prefs_, kSupportTickets); },
         [this] { cachedSupportTickets_.reset(); });

    load(TicketMarksSlot, [this] {
        // Filled aside and assigned at the end, so a failure halfway leaves no partial map. A
        // value that is not text is kept in its JSON form, 5 as "5".
        QMap<QString, QString> marks;
        if (const auto value = readJson(prefs_, kTicketMarks)) {
            if (!value->is_object()) throw FormatError(QStringLiteral("support_ticket_last_seen is not an object"));
            for (auto it = value->begin(); it != value->end(); ++it)
                marks.insert(QString::fromStdString(it.key()), textOf(it.value()));
        }
        ticketLastSeen_ = marks;
    }, [this] { ticketLastSeen_.clear(); });

    // The version, theme, language and zone change what every screen shows.
    emit changed();
}

QString AppCache::versionLabel() const {
    return appVersion_.isEmpty() ? QString() : QStringLiteral("v") + appVersion_;
}

bool AppCache::hasCachedCommissionHistory() const {
    return cachedCommissionHistory_ && !cachedCommissionHistory_->empty();
}

bool AppCache::isCachedMembershipExpired() const {
    // A time without zone is UTC, like every other time of the service.
    const auto expiry = parseServerTimeUtc(membershipExpiredAt_);
    // A missing or unreadable expiry counts as expired. At the exact moment of expiry the
    // membership still holds, since the comparison is strict.
    if (!expiry) return true;
    return nowUtc() > *expiry;
}

QString AppCache::localeTag() const {
    QString language;
    QString region;
    // A chosen "iw_IL" comes out as "he_IL", and a chosen "iw" as "he" without an underscore. Only
    // the chosen locale goes through the replacement tables; the platform's codes are used as Qt
    // gives them.
    if (chosenLocale_) {
        language = currentLanguageCode(chosenLocale_->language);
        region = currentRegionCode(chosenLocale_->region);
    } else {
        const QLocale platform;
        language = QLocale::languageToCode(platform.language());
        if (platform.territory() != QLocale::AnyTerritory) region = QLocale::territoryToCode(platform.territory());
    }
    return region.isEmpty() ? language : language + QLatin1Char('_') + region;
}

bool AppCache::isDark(const QPalette &platformPalette) const {
    switch (themeMode_) {
    case ThemeMode::dark: return true;
    case ThemeMode::light: return false;
    case ThemeMode::system: break;
    }
    // A dark scheme draws light text on a dark window.
    return platformPalette.color(QPalette::Window).lightness() <
           platformPalette.color(QPalette::WindowText).lightness();
}

std::optional<LocaleCode> AppCache::parseLocaleTag(const QString &tag) {
    const QStringList parts = tag.split(QLatin1Char('_'));
    // Splitting an empty text yields one empty part, so "" and "_US" both end here as no locale.
    // "pt_BR" gives language "pt" and region "BR"; "pt" alone gives an empty region.
    if (parts.isEmpty() || parts[0].isEmpty()) return std::nullopt;
    return LocaleCode{parts[0], parts.size() > 1 ? parts[1] : QString()};
}

bool AppCache::writeJson(Slot slot, Json &field, const json &value, const char *name, bool list) {
    // The shape asked for here is the one readList or readRecord demands at the next start. A
    // refused value changes neither memory, slot nor store, and changed() is not emitted.
    if (list ? !isListOfObjects(value) : !value.is_object()) {
        qWarning().noquote() << QStringLiteral("[AppCache] refused a value of the wrong shape for ") +
                                    QLatin1String(name);
        return false;
    }
    // Claimed even when the write below fails, since the value in memory is newer than the stored
    // one and a load still to come must not undo it.
    written_.set(slot);
    field = std::make_shared<const json>(value);
    emit changed();
    return prefs_.setString(key(name), dumpJson(value));
}

bool AppCache::setSupportTickets(const json &tickets) {
    return writeJson(SupportTicketsSlot, cachedSupportTickets_, tickets, kSupportTickets, true);
}
bool AppCache::setReferralStats(const json &stats) {
    return writeJson(ReferralStatsSlot, cachedReferralStats_, stats, kReferralStats, false);
}
bool AppCache::setCommissionHistory(const json &history) {
    return writeJson(CommissionHistorySlot, cachedCommissionHistory_, history, kCommissionHistory, true);
}
bool AppCache::setCommissionStats(const json &stats) {
    return writeJson(CommissionStatsSlot, cachedCommissionStats_, stats, kCommissionStats, false);
}
bool AppCache::setDownline(const json &downline) {
    return writeJson(DownlineSlot, cachedDownline_, downline, kDownline, false);
}
bool AppCache::setReferralRules(const json &rules) {
    return writeJson(ReferralRulesSlot, cachedReferralRules_, rules, kReferralRules, false);
}
bool AppCache::setBonuses(const json &bonuses) {
    return writeJson(BonusesSlot, cachedBonuses_, bonuses, kBonuses, true);
}
bool AppCache::setServerList(const json &servers) {
    return writeJson(ServersSlot, serverList_, servers, kServers, true);
}

bool AppCache::setMembership(const json &membership) {
    if (!membership.is_object()) {
        qWarning().noquote() << QStringLiteral("[AppCache] refused a value of the wrong shape for ") +
                                    QLatin1String(kMembership);
        return false;
    }
    written_.set(MembershipSlot);
    cachedMembership_ = std::make_shared<const json>(membership);
    const auto it = membership.find("expired_at");
    const QString expiry = it == membership.end() ? QString() : textOf(*it);
    // The expiry is held apart from the record, under its own key and slot. Only a record with a
    // non-empty "expired_at" claims that slot; otherwise the known expiry stays, or a load still
    // to come may fill it in.
    if (!expiry.isEmpty()) {
        written_.set(MembershipExpirySlot);
        membershipExpiredAt_ = expiry;
    }
    emit changed();
    // The second write stands to the left of && so that it runs even when the first failed; the
    // result is true only if both succeeded.
    bool ok = prefs_.setString(key(kMembership), dumpJson(membership));
    if (membershipExpiredAt_ && !membershipExpiredAt_->isEmpty())
        ok = prefs_.setString(key(kMembershipExpiry), *membershipExpiredAt_) && ok;
    return ok;
}

bool AppCache::clearMembership() {
    // Both slots are claimed although nothing is stored, as a load still under way would otherwise
    // bring the removed membership back.
    written_.set(MembershipSlot);
    written_.set(MembershipExpirySlot);
    cachedMembership_.reset();
    membershipExpiredAt_.reset();
    emit changed();
    const bool removedRecord = prefs_.remove(key(kMembership));
    const bool removedExpiry = prefs_.remove(key(kMembershipExpiry));
    return removedRecord && removedExpiry;
}

bool AppCache::saveZone(const std::optional<QString> &zone) {
    written_.set(ZoneSlot);
    savedZone_ = zone;
    emit changed();
    // No zone removes the key, so the next start reads none again; an empty text would be stored
    // as a value.
    return zone ? prefs_.setString(key(kZone), *zone) : prefs_.remove(key(kZone));
}

bool AppCache::setEncodedConfig(const QString &encoded) {
    // Must be worked out before encodedConfig_ is assigned, or the texts would always match.
    // Setting the same text again does not make it younger: saved at 1000 ms and set again at 5000
    // ms, it keeps 1000.
    const bool keepStamp = encodedConfig_ == encoded && encodedConfigSavedAt_.has_value();
    written_.set(ConfigSlot);
    encodedConfig_ = encoded;
    if (!keepStamp) encodedConfigSavedAt_ = QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC);
    emit changed();
    bool ok = prefs_.setString(key(kConfig), encoded);
    if (!keepStamp) ok = prefs_.setInt(key(kConfigSavedAt), encodedConfigSavedAt_->toMSecsSinceEpoch()) && ok;
    return ok;
}

bool AppCache::storeFetchedConfig(const QString &encoded) {
    written_.set(ConfigSlot);
    encodedConfig_ = encoded;
    // Unlike setEncodedConfig, the time is renewed even when the text is unchanged, so the age
    // counts from this fetch: the same text stored at 5000 ms gets 5000.
    encodedConfigSavedAt_ = QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC);
    emit changed();
    const bool wroteText = prefs_.setString(key(kConfig), encoded);
    const bool wroteStamp = prefs_.setInt(key(kConfigSavedAt), encodedConfigSavedAt_->toMSecsSinceEpoch());
    return wroteText && wroteStamp;
}

bool AppCache::isEncodedConfigStale() const { return isEncodedConfigStale(nowUtc()); }

bool AppCache::isEncodedConfigStale(const QDateTime &now) const {
    if (!encodedConfig_ || encodedConfig_->isEmpty() || !encodedConfigSavedAt_) return true;
    // An age of exactly the limit is still fresh; one millisecond more is stale.
    return encodedConfigSavedAt_->msecsTo(now) > Timings::current().configStale.count();
}

void AppCache::setRouteModeGlobal(bool global) {
    if (global == routeModeGlobal_) return;
    written_.set(RouteModeSlot);
    routeModeGlobal_ = global;
    // The sink is told before changed() goes out, so a listener that reacts finds the new mode
    // already passed on. A failed write is only logged: the mode holds for this run, and the next
    // start reads what the store still has.
    if (routeModeSink_) routeModeSink_(global);
    emit changed();
    if (!writeBool(prefs_, kRouteMode, global))
        qDebug().noquote() << QStringLiteral("Failed to persist route mode: ") + kRefusedWrite;
}

bool AppCache::setThemeMode(ThemeMode mode) {
    if (mode == themeMode_) return true;
    written_.set(ThemeSlot);
    themeMode_ = mode;
    hasThemePreference_ = true;
    emit changed();
    // The loader looks for "light" or "dark" inside this text, so "ThemeMode.system" matches
    // neither and reads back as system. The flag must be stored too, or the loader ignores the
    // text.
    const bool wroteMode = prefs_.setString(key(kTheme), QStringLiteral("ThemeMode.") + themeModeName(mode));
    const bool wroteFlag = writeBool(prefs_, kHasTheme, true);
    return wroteMode && wroteFlag;
}

// From system the first toggle goes to dark whatever the platform shows, and later ones alternate
// between light and dark; system does not come back this way.
void AppCache::toggleTheme() { setThemeMode(themeMode_ == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark); }

bool AppCache::setLanguage(const std::optional<QString> &tag) {
    const std::optional<LocaleCode> locale = tag ? parseLocaleTag(*tag) : std::nullopt;
    // Here the store comes first: a refused write leaves locale, slot and listeners untouched. A
    // tag that does not parse, such as "_US", is handled like no tag and removes the key.
    const bool stored = locale ? prefs_.setString(key(kLanguage), *tag) : prefs_.remove(key(kLanguage));
    if (!stored) return false;
    written_.set(LanguageSlot);
    chosenLocale_ = locale;
    emit changed();
    return true;
}

void AppCache::markTicketSeen(const QString &ticketId, const QString &seenAt) {
    if (ticketId.isEmpty() || seenAt.isEmpty()) return;
    const auto seen = parseServerTime(seenAt);
    if (!seen) return;
    if (ticketLastSeen_.contains(ticketId)) {
        const auto previous = parseServerTime(ticketLastSeen_.value(ticketId));
        // A mark only moves forward in time; an equal or earlier time changes nothing and emits no
        // signal. A previous mark that cannot be parsed is replaced, as there is nothing to
        // compare it with.
        if (previous && !(*seen > *previous)) return;
    }
    written_.set(TicketMarksSlot);
    ticketLastSeen_.insert(ticketId, seenAt);
    emit changed();
    // The marks share one key, so the whole map is written again for each new mark.
    json marks = json::object();
    for (auto it = ticketLastSeen_.cbegin(); it != ticketLastSeen_.cend(); ++it)
        marks[it.key().toStdString()] = it.value().toStdString();
    prefs_.setString(key(kTicketMarks), dumpJson(marks));  // a lost mark only shows a ticket as unread again
}

void AppCache::registerDevTap() {
    if (showServiceLogs_) return;
    // The monotonic clock keeps the gap between taps right when the wall clock is changed.
    const qint64 now = Clock::monotonicMs();
    const auto window = Timings::current().devTapWindow;
    // The timer resets the count; a loop too busy to run it must not join taps far apart.
    // Without a running timer the count was left by a switch and stands until the next tap.
    if (devTapCount_ > 0 && tapResetTimer_->isActive() && now - lastTapMs_ > window.count()) devTapCount_ = 0;
    // Set only after the gap check, which needs the time of the previous tap. With a window of
    // 1000 ms, a tap at 1500 after one at 0 starts over as tap 1, even if the timeout has not been
    // delivered yet.
    lastTapMs_ = now;
    tapResetTimer_->start(window);
    ++devTapCount_;
    // The fifth tap switches the views on and leaves the count at 5. After clearAll the next tap
    // makes it 6, which passes this test at once.
    if (devTapCount_ < 5) return;
    written_.set(ServiceLogsSlot);
    showServiceLogs_ = true;
    // The count stays where it is: the about header reads it to tell the tap that switched
    // the views on, and after a sign-out the next tap switches them on again.
    tapResetTimer_->stop();
    writeBool(prefs_, kServiceLogs, true);
    emit changed();
}

bool AppCache::saveLegalDocuments(const json &documents) {
    try {
        json kept = json::array();
        if (documents.is_array())
            for (const auto &entry : documents)
                if (entry.is_object()) kept.push_back(entry);
        // An empty list is refused like one with a blank text, and a single incomplete document
        // refuses them all. The copy stored earlier then stays untouched.
        bool complete = !kept.empty();
        for (const auto &entry : kept)
            if (isBlankText(entry, "user_agreement") || isBlankText(entry, "privacy_policy")) complete = false;
        if (!complete) {
            qDebug().noquote() << QStringLiteral("Refusing to cache incomplete legal documents");
            return false;
        }
        // Text, hash and time are written in this order and a refusal stops the rest, so the sync
        // time is not renewed for documents that could not be stored.
        if (!prefs_.setString(key(kLegal), dumpJson(kept))) throw StorageError(kRefusedWrite.toStdString());
        const auto hashIt = kept.front().find("hash");
        const QString hash = hashIt == kept.front().end() ? QString() : textOf(*hashIt).trimmed();
        // The hash comes from the first document only. When that has none, the old key is removed
        // so that an earlier hash does not stand beside the new texts.
        const bool hashDone = hash.isEmpty() ? prefs_.remove(key(kLegalHash)) : prefs_.setString(key(kLegalHash), hash);
        if (!hashDone || !prefs_.setInt(key(kLegalSyncedAt), Clock::nowMs())) throw StorageError(kRefusedWrite.toStdString());
        return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Failed to save legal documents: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Failed to save legal documents: unknown error");
    }
    return false;
}

AppCache::Json AppCache::loadLegalDocuments() const {
    try {
        const auto value = readJson(prefs_, kLegal);
        // Null covers nothing stored, a value that is not a list and, through the handlers below,
        // text that is not JSON. A list without a single object gives an empty array instead.
        if (!value || !value->is_array()) return nullptr;
        json documents = json::array();
        for (const auto &entry : *value)
            if (entry.is_object()) documents.push_back(entry);
        return std::make_shared<const json>(std::move(documents));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Failed to load legal documents: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Failed to load legal documents: unknown error");
    }
    return nullptr;
}

bool AppCache::clearAll() {
    // Nothing of the previous account may reach the next one, nor come back from a load
    // still under way.
    for (Slot slot : {ConfigSlot, ServersSlot, ZoneSlot, MembershipSlot, MembershipExpirySlot, BonusesSlot,
                      ReferralRulesSlot, SupportTicketsSlot, ServiceLogsSlot, ReferralStatsSlot,
                      CommissionStatsSlot, CommissionHistorySlot, DownlineSlot})
        written_.set(slot);
    // Memory is emptied before changed() is emitted and before the store is touched, so listeners
    // see no old account data even if a removal fails. Theme, language and route mode are left as
    // they are.
    encodedConfig_.reset();
    encodedConfigSavedAt_.reset();
    serverList_.reset();
    savedZone_.reset();
    cachedMembership_.reset();
    membershipExpiredAt_.reset();
    cachedBonuses_.reset();
    cachedReferralRules_.reset();
    cachedSupportTickets_.reset();
    cachedReferralStats_.reset();
    cachedCommissionStats_.reset();
    cachedCommissionHistory_.reset();
    cachedDownline_.reset();
    // The tap count is the device's, not the account's: it stays.
    showServiceLogs_ = false;
    emit changed();

    bool ok = true;
    // Every removal is tried even when one fails: what is left behind stays a leak.
    const QString keys[] = {
        key(kConfig), key(kConfigSavedAt), key(kServers), key(kZone), key(kMembership), key(kMembershipExpiry),
        key(kBonuses), key(kLegal), key(kLegalHash), key(kLegalSyncedAt), SessionStore::kUserBonusStatus,
        key(kReferralRules), key(kSupportTickets), key(kOldTicketMarks), key(kServiceLogs),
        key(kReferralStats), key(kCommissionStats), key(kCommissionHistory), key(kDownline),
    };
    // remove() stands before && so that an earlier failure does not skip it; one failure is enough
    // to make the result false. The legal documents are removed here as well, though they have no
    // slot to claim.
    for (const QString &k : keys) ok = prefs_.remove(k) && ok;
    return ok;
}

}  // namespace orvo
