#include "app/vpn/config_helper.h"

#include "app/service/core/detached.h"
#include "app/vpn/rule_set_files.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;
}  // namespace

ConfigHelper::ConfigHelper(RuleSetHelper *ruleSets) : ruleSets_(ruleSets) {}

void ConfigHelper::setReorderForConnect(ReorderForConnect reorder) { reorder_ = std::move(reorder); }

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
