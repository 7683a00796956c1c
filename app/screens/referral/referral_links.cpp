/*
 * Turns a referral code, a short-link domain and a site address into the links a user hands out,
 * and reads the first usable domain and the reward days from loosely typed JSON. Both link
 * builders trim the code, encode it as one path segment and share one test for whether it can be
 * linked. Domains are checked by referralHost when picked from a list and again when the short
 * link is built. Bad input gives an empty result or a fallback, not an exception to handle.
 */
#include "app/screens/referral/referral_links.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvo::referral {

namespace {

using Json = nlohmann::ordered_json;

// Encodes reserved characters too, so a code stays one path segment: "a/b" becomes "a%2Fb". The
// result is plain ASCII, which is why fromLatin1 loses nothing.
QString encodedSegment(const QString &segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

}  // namespace

bool isUsableReferralCode(const QString &code) {
    const QString trimmed = code.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("...");
}

std::optional<QString> referralHost(const QString &domain) {
    QString host = domain.trimmed().toLower();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (host.startsWith(scheme)) {
            host = host.mid(scheme.size());
            break;
        }
    }
    const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) host.truncate(end);
    if (host.isEmpty()) return std::nullopt;
    // Only a plain host goes into a link others open: "user@host" or "host:8443" would
    // hand them to another server or port than the name they read.
    for (const QChar c : {QChar(u'@'), QChar(u':'), QChar(u' '), QChar(u'\\')})
        if (host.contains(c)) return std::nullopt;
    for (const QChar c : host)
        if (c.isSpace()) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url.host();
}

std::optional<QString> firstReferralDomain(const Json &items) {
    if (!items.is_array()) return std::nullopt;
    for (const Json &item : items) {
        const Json *value = &item;
        if (item.is_object()) {
            const auto it = item.find("domain");
            if (it == item.end()) continue;
            value = &*it;
        }
        if (!value->is_string()) continue;
        const QString domain = QString::fromStdString(value->get<std::string>()).trimmed();
        // Returns the trimmed text as listed, not the bare host, so whoever builds a link from it
        // must run referralHost again, as shortReferralLink does.
        if (!domain.isEmpty() && referralHost(domain)) return domain;
    }
    return std::nullopt;
}

std::optional<QString> firstReferralDomain(const QStringList &items) {
    Json list = Json::array();
    for (const QString &item : items) list.push_back(item.toStdString());
    return firstReferralDomain(list);
}

QString shortReferralLink(const QString &code, const QString &domain) {
    const std::optional<QString> host = referralHost(domain);
    if (!host || !isUsableReferralCode(code)) return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(*host);
    // The segment is already encoded. StrictMode takes it as such, where the default mode would
    // turn each "%" into "%25".
    url.setPath(QStringLiteral("/11011305/") + encodedSegment(code.trimmed()), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString siteReferralLink(const QString &code, const QString &siteUrl) {
    const QUrl base(siteUrl.trimmed(), QUrl::StrictMode);
    QUrl link;
    link.setScheme(base.scheme());
    link.setHost(base.host());
    if (base.port() >= 0) link.setPort(base.port());
    QStringList segments;
    // Dropping empty parts removes doubled and trailing slashes: the path "/a//b/" with code "X1"
    // ends as "/a/b/r/X1".
    for (const QString &segment : base.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << segment;
    if (isUsableReferralCode(code)) segments << QStringLiteral("r") << encodedSegment(code.trimmed());
    if (!segments.isEmpty())
        link.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    else
        link.setPath(base.path(QUrl::FullyEncoded), QUrl::StrictMode);
    return link.toString(QUrl::FullyEncoded);
}

QString posterLink(const QString &code, const std::optional<QString> &shortDomain, const QString &siteUrl) {
    if (shortDomain && isUsableReferralCode(code)) return shortReferralLink(code, *shortDomain);
    return siteReferralLink(code, siteUrl);
}

double rewardDays(const std::vector<std::shared_ptr<const Json>> &bonuses) {
    for (const auto &record : bonuses) {
        if (!record || !record->is_object()) continue;
        const auto name = record->find("name");
        if (name == record->end() || !name->is_string() || name->get<std::string>() != "refer_bonus") continue;
        const auto days = record->find("days");
        // The first matching record decides: if its days are missing or not a number, later
        // records are not looked at.
        if (days == record->end() || !days->is_number()) return 1.0;
        return days->get<double>();
    }
    return 1.0;
}

// Tier 0 gives index 0, tier 3 gives 2, tier 9 gives 4.
int tierPresentationIndex(int tier) { return std::clamp(tier - 1, 0, 4); }

}  // namespace orvo::referral
