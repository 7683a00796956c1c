#pragma once

// The links a referral code travels in: the site link on the service's web site and the
// short link on a spare short-link domain, the link the poster carries, and the reward the
// poster promises. Pure functions of plain values.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace orvo::referral {

// A code that can go into a link: not empty once trimmed, and not the "..." shown while it
// loads.
bool isUsableReferralCode(const QString &code);

// The host a short-link domain names: trimmed, lower-cased, without a leading "http://" or
// "https://" and without anything from the first "/", "?" or "#". None unless that is a
// plain host name (no user info, port, space or backslash) a strict URL accepts.
std::optional<QString> referralHost(const QString &domain);

// The first item naming a usable host, trimmed: items are texts or maps with a "domain"
// text; anything else, and an item without a usable host, counts as none.
std::optional<QString> firstReferralDomain(const nlohmann::ordered_json &items);
std::optional<QString> firstReferralDomain(const QStringList &items);

// https://<host>/11011305/<trimmed code>, each segment encoded; empty without a host or a
// usable code.
QString shortReferralLink(const QString &code, const QString &domain);

// The site's scheme, host and explicit port with its own path segments, then "r" and the
// trimmed code (each encoded); the site address alone for a code that is not usable. A
// query, fragment or user info of the setting does not carry over.
QString siteReferralLink(const QString &code, const QString &siteUrl);

// What the poster encodes and its share sends: the short link when there is a domain and a
// usable code, else the site link.
QString posterLink(const QString &code, const std::optional<QString> &shortDomain, const QString &siteUrl);

// The "days" of the first "refer_bonus" record, 1.0 without one (or without its days). At
// 0 or less the poster is not offered.
double rewardDays(const std::vector<std::shared_ptr<const nlohmann::ordered_json>> &bonuses);

// The row of the tier table a tier shows: tiers below 1 show the first, above 5 the last.
int tierPresentationIndex(int tier);

}  // namespace orvo::referral
