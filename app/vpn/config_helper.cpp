#include "app/vpn/config_helper.h"

#include "app/service/detached.h"
#include "app/service/outside_json.h"
#include "app/vpn/rule_set_files.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;

bool isSelectorTagged(const ojson &outbound, const char *tag) {
    const auto t = outbound.find("tag");
    const auto type = outbound.find("type");
    return t != outbound.end() && t->is_string() && t->get_ref<const std::string &>() == tag &&
           type != outbound.end() && type->is_string() && type->get_ref<const std::string &>() == "selector";
}
}  // namespace

ConfigHelper::ConfigHelper(RuleSetHelper *ruleSets) : ruleSets_(ruleSets) {}

void ConfigHelper::setReorderForConnect(ReorderForConnect reorder) { reorder_ = std::move(reorder); }

ojson ConfigHelper::decodeConfig(const QString &config) {
    // Padded standard base64 only: the length is a multiple of four.
    if (config.size() % 4 != 0) throw FormatError(QStringLiteral("Invalid base64 text (length %1)").arg(config.size()));
    // Characters outside Latin-1 turn into '?' here, which the strict decoding refuses.
    const auto decoded = QByteArray::fromBase64Encoding(config.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw FormatError(QStringLiteral("Invalid base64 text"));
    // The parser refuses malformed UTF-8 as it refuses malformed JSON.
    ojson document = parseOutsideJson(decoded.decoded);
    if (!document.is_object()) throw FormatError(QStringLiteral("The configuration is not a JSON object"));
    return document;
}

QString ConfigHelper::encodeConfig(const ojson &document) {
    const std::string text = document.dump();
    return QString::fromLatin1(QByteArray::fromRawData(text.data(), qsizetype(text.size())).toBase64());
}

QString ConfigHelper::applySelectorDefaults(const QString &config, bool global, const std::optional<QString> &zone) {
    try {
        const std::string zoneTag = zone && !zone->isEmpty() ? zone->toStdString() : std::string(kAutoZoneTag);
        ojson document = decodeConfig(config);
        const auto outbounds = document.find("outbounds");
        if (outbounds != document.end()) {
            if (!outbounds->is_array()) return config;
            for (const ojson &outbound : *outbounds)
                if (!outbound.is_object()) return config;
            for (ojson &outbound : *outbounds) {
                if (isSelectorTagged(outbound, kZoneSelectorTag))
                    outbound["default"] = zoneTag;
                else if (isSelectorTagged(outbound, kDomesticSplitTag))
                    outbound["default"] = global ? kZoneSelectorTag : kDirectTag;
            }
        }
        return encodeConfig(document);
    } catch (...) {
        return config;
    }
}

QCoro::Task<QString> ConfigHelper::localizeRuleSets(QString config) {
    if (!ruleSets_) co_return config;
    try {
        ojson document = decodeConfig(config);
        RuleSetUrlMap urls = RuleSetHelper::collectRuleSetUrls(document);
        ruleSets_->storeRuleSetUrls(urls);
        ruleSets_->setKnownUrls(std::move(urls));
        co_await ruleSets_->rewriteRuleSets(document);
        co_return encodeConfig(document);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ") +
                                    exceptionText(std::current_exception());
    }
    co_return config;
}

QCoro::Task<QString> ConfigHelper::prepare(QString config, bool global, std::optional<QString> zone) {
    const QString selected = applySelectorDefaults(config, global, zone);
    QString ordered = selected;
    // A copy: the node selection may be replaced while this connect is under way.
    const ReorderForConnect reorder = reorder_;
    if (reorder) {
        try {
            ordered = co_await reorder(selected, zone);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("ConfigHelper: node order skipped: ") +
                                        exceptionText(std::current_exception());
            ordered = selected;
        }
    }
    const QString localized = co_await localizeRuleSets(ordered);
    co_return localized;
}

}  // namespace orvo
