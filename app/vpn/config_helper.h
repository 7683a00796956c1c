#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

class RuleSetHelper;

// Adapts the account's proxy configuration (base64 of its UTF-8 JSON text) to the
// user's choices and to the device before every start: selector defaults, the node
// order, local rule-set files. It never fails: a stage that cannot do its work hands
// its input on unchanged, so a configuration that cannot be read at all reaches the
// tunnel exactly as the service delivered it.
class ConfigHelper {
public:
    // Orders the nodes for a connect; answers a configuration in every case (its input
    // when it changes nothing or fails). The zone is passed on as the caller gave it.
    using ReorderForConnect = std::function<QCoro::Task<QString>(QString config, std::optional<QString> zone)>;
    // The same on the decoded configuration, null when it could not be read: answers the
    // document to go on with, the very same one when it changes nothing (null keeps it too).
    using Document = std::shared_ptr<const nlohmann::ordered_json>;
    using ReorderDocumentForConnect = std::function<QCoro::Task<Document>(Document config, std::optional<QString> zone)>;
    // The same told the configuration's size in bytes as text, for a text form it makes.
    using SizedReorderDocumentForConnect =
        std::function<QCoro::Task<Document>(Document config, std::optional<QString> zone, qsizetype textBytes)>;

    // Selector tags the configuration uses.
    static inline const char *const kZoneSelectorTag = "Proxy";
    static inline const char *const kDomesticSplitTag = "DomesticSplit";
    static inline const char *const kDirectTag = "direct-out";
    static inline const char *const kAutoZoneTag = "auto";

    // The rule-set stage uses ruleSets, which must outlive this object; without one
    // that stage hands its input on.
    explicit ConfigHelper(RuleSetHelper *ruleSets);

    // The node selection fills this; until then the configuration passes unchanged.
    void setReorderForConnect(ReorderForConnect reorder);
    // Preferred to the text form when set: the configuration is then neither written out
    // for the node order nor read again after it.
    void setReorderDocumentForConnect(ReorderDocumentForConnect reorder);
    void setReorderDocumentForConnect(SizedReorderDocumentForConnect reorder);

    // Selector defaults, node order, local rule sets, in that order. A zone that is none
    // or empty means automatic choice.
    QCoro::Task<QString> prepare(QString config, bool global, std::optional<QString> zone);

    // Points the zone selector at the zone ("auto" without one) and the domestic-split
    // selector at the proxy (global) or the direct outbound. Silent on failure.
    static QString applySelectorDefaults(const QString &config, bool global, const std::optional<QString> &zone);

    // The same on a decoded document, in place. Answers false, leaving the document as
    // it was, when the outbounds are not a list of objects.
    static bool applySelectorDefaults(nlohmann::ordered_json &document, bool global, const std::optional<QString> &zone);

    // Remembers the configuration's rule-set URLs for the refresh and points the remote
    // rule sets whose files are present at the local copies.
    QCoro::Task<QString> localizeRuleSets(QString config);

    // The same on a decoded document, in place; the document must outlive the task.
    // Throws when the URLs cannot be remembered (the document is then unchanged).
    QCoro::Task<void> localizeRuleSetsIn(nlohmann::ordered_json &document);

    // The codec of the stages: strict base64 (padded, standard alphabet) of strict UTF-8
    // JSON that must be an object, read within the outside-JSON caps; throws FormatError
    // otherwise. Written back compact, members in their order, as padded base64; the
    // expected size of the compact text, when known, spares growing the output.
    static nlohmann::ordered_json decodeConfig(const QString &config);
    static QString encodeConfig(const nlohmann::ordered_json &document, qsizetype expectedBytes = 0);

    // The base64 layer of the codec, straight between the UTF-16 text and the bytes (a
    // large configuration is megabytes; the library's forms copy it twice more). The
    // decoding takes the standard alphabet with one or two closing '=' and refuses
    // everything else, as the library's aborting mode does; the encoding is padded.
    static std::optional<std::string> decodeBase64(const QString &text);
    static std::optional<QByteArray> decodeBase64Bytes(const QString &text);
    static QString encodeBase64(std::string_view bytes);

private:
    RuleSetHelper *ruleSets_;
    ReorderForConnect reorder_;
    SizedReorderDocumentForConnect reorderDocument_;
};

}  // namespace orvo
