#include "app/vpn/config_helper.h"

#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/vpn/rule_set_files.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;

// Frees the document the direct way however the preparation ends.
struct ReleaseOnExit {
    std::optional<ojson> &document;
    ~ReleaseOnExit() {
        if (document) releaseDocument(*document);
    }
};
}  // namespace

ConfigHelper::ConfigHelper(RuleSetHelper *ruleSets) : ruleSets_(ruleSets) {}

void ConfigHelper::setReorderForConnect(ReorderForConnect reorder) { reorder_ = std::move(reorder); }

void ConfigHelper::setReorderDocumentForConnect(ReorderDocumentForConnect reorder) {
    if (!reorder) {
        reorderDocument_ = {};
        return;
    }
    reorderDocument_ = [reorder = std::move(reorder)](Document config, std::optional<QString> zone, qsizetype) {
        return reorder(std::move(config), std::move(zone));
    };
}

void ConfigHelper::setReorderDocumentForConnect(SizedReorderDocumentForConnect reorder) {
    reorderDocument_ = std::move(reorder);
}

QCoro::Task<void> ConfigHelper::localizeRuleSetsIn(ojson &document) {
    if (!ruleSets_) co_return;
    RuleSetUrlMap urls = RuleSetHelper::collectRuleSetUrls(document);
    ruleSets_->storeRuleSetUrls(urls);
    ruleSets_->setKnownUrls(std::move(urls));
    co_await ruleSets_->rewriteRuleSets(document);
}

QCoro::Task<QString> ConfigHelper::localizeRuleSets(QString config) {
    if (!ruleSets_) co_return config;
    try {
        ojson document = decodeConfig(config);
        co_await localizeRuleSetsIn(document);
        co_return encodeConfig(document, config.size() / 4 * 3);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ") +
                                    exceptionText(std::current_exception());
    }
    co_return config;
}

// The stages work on one decoded document, encoded once at the end: decoding and
// encoding a large configuration cost far more than the stages themselves. A text form
// is made in between only for the node order, which works on text.
QCoro::Task<QString> ConfigHelper::prepare(QString config, bool global, std::optional<QString> zone) {
    std::optional<ojson> document;
    const ReleaseOnExit release{document};
    // The output is about as long as the input: its base64 is written into room that size.
    const qsizetype expectedBytes = config.size() / 4 * 3;
    // Why the text at hand could not be read: every stage refuses it alike, and the
    // node order still sees (and reports) it.
    std::exception_ptr unreadable;
    try {
        document = decodeConfig(config);
    } catch (...) {
        unreadable = std::current_exception();
    }
    // The text of the document where it is known without encoding: a stage that refuses
    // the document hands its input text on as it came.
    std::optional<QString> text;
    if (!document || !applySelectorDefaults(*document, global, zone)) text = config;

    // Copies: the node selection may be replaced while this connect is under way.
    const SizedReorderDocumentForConnect reorderDocument = reorderDocument_;
    const ReorderForConnect reorder = reorderDocument ? ReorderForConnect() : reorder_;
    if (reorderDocument) {
        // The document is lent for the node order and taken back after it; one the node
        // order keeps a hold on stays its own, and the preparation goes on with a copy.
        std::shared_ptr<ojson> lent;
        if (document) {
            lent = std::make_shared<ojson>(std::move(*document));
            document.reset();
        }
        Document answer;
        try {
            answer = co_await reorderDocument(lent, zone, expectedBytes);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("ConfigHelper: node order skipped: ") +
                                        exceptionText(std::current_exception());
        }
        if (lent) {
            if (!answer || answer == lent) {
                answer.reset();  // not a hold of the node order's
                if (lent.use_count() == 1)
                    document = std::move(*lent);
                else
                    document = *lent;
            } else {
                // Another order: the text known so far is no longer the document's.
                document = *answer;
                text.reset();
            }
            if (lent.use_count() == 1) releaseDocument(*lent);
        }
    }
    if (reorder) {
        if (!text) text = encodeConfig(*document, expectedBytes);
        const QString selected = *text;
        QString ordered = selected;
        try {
            ordered = co_await reorder(selected, zone);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("ConfigHelper: node order skipped: ") +
                                        exceptionText(std::current_exception());
            ordered = selected;
        }
        // Most connects keep the order: then the document stands, with no second decode.
        if (ordered.constData() != selected.constData() && ordered != selected) {
            text = ordered;
            if (document) releaseDocument(*document);
            document.reset();
            unreadable = nullptr;
            try {
                document = decodeConfig(ordered);
            } catch (...) {
                unreadable = std::current_exception();
            }
        }
    }

    if (!ruleSets_) co_return text ? *text : encodeConfig(*document, expectedBytes);
    if (!document) {
        qWarning().noquote() << QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ") + exceptionText(unreadable);
        co_return *text;
    }
    try {
        co_await localizeRuleSetsIn(*document);
        co_return encodeConfig(*document, expectedBytes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ") +
                                    exceptionText(std::current_exception());
    }
    // The rewrite changes the document only inside its own guard, so the document is
    // still the stage's input here.
    if (text) co_return *text;
    try {
        co_return encodeConfig(*document, expectedBytes);
    } catch (...) {
    }
    co_return config;
}

}  // namespace orvo
