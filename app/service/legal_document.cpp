/*
 * Decodes legal documents from JSON, writes them back, and filters raw lists for complete ones.
 * Decoding is strict: a text member of the wrong type or an unreadable time throws FormatError
 * naming its key, while an absent or null one gives an empty text or the current time. The
 * completeness check works on the raw JSON instead and answers false for a text member of the
 * wrong type.
 */
#include "app/service/legal_document.h"

#include "app/service/outside_json.h"
#include "app/service/user_profile.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const Json *present(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString text(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) return {};
    if (!v->is_string())
        throw FormatError(QStringLiteral("\"%1\" of a legal document is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(v->get<std::string>());
}

// The value's text form read as a server time; absent gives now.
QDateTime time(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) return parseServerTimeOrNow(std::nullopt);
    // A value that is not a text is read through its JSON form, so the number 5 reaches the time
    // parser as "5".
    const QString form = v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
    try {
        return parseServerTimeOrNow(form);
    } catch (const FormatError &) {
        throw FormatError(QStringLiteral("\"%1\" of a legal document is not a time: %2").arg(QLatin1String(key), form));
    }
}

// Blanks alone do not count: "  " gives false, as does a missing member or one that is not a text.
bool hasText(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !QString::fromStdString(it->get<std::string>()).trimmed().isEmpty();
}

}  // namespace

LegalDocument LegalDocument::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("A legal document is not a JSON object"));
    LegalDocument doc;
    // Kept as the JSON value it was, so toJson writes a number 7 back as 7 and not as "7".
    if (const Json *id = present(json, "id")) doc.id = std::make_shared<const Json>(*id);
    doc.hash = text(json, "hash");
    doc.userAgreement = text(json, "user_agreement");
    doc.privacyPolicy = text(json, "privacy_policy");
    doc.createdAt = time(json, "created_at");
    doc.updatedAt = time(json, "updated_at");
    return doc;
}

Json LegalDocument::toJson() const {
    return Json{{"id", id ? *id : Json(nullptr)},
                {"hash", hash.toStdString()},
                {"user_agreement", userAgreement.toStdString()},
                {"privacy_policy", privacyPolicy.toStdString()},
                {"created_at", formatServerTime(createdAt).toStdString()},
                {"updated_at", formatServerTime(updatedAt).toStdString()}};
}

void from_json(const Json &json, LegalDocument &document) { document = LegalDocument::fromJson(json); }

bool isCompleteLegalDocument(const Json &value) {
    return value.is_object() && hasText(value, "user_agreement") && hasText(value, "privacy_policy");
}

std::vector<std::shared_ptr<const Json>> completeLegalDocuments(const Json &value) {
    std::vector<std::shared_ptr<const Json>> complete;
    // Anything but an array yields an empty list, not an error.
    if (!value.is_array()) return complete;
    for (const Json &entry : value) {
        // Copied, so the result can outlive the array passed in.
        if (isCompleteLegalDocument(entry)) complete.push_back(std::make_shared<const Json>(entry));
    }
    return complete;
}

}  // namespace orvo
