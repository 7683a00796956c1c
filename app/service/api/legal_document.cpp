/*
 * Decodes a legal document from a JSON object, writes it back, and separately picks the complete
 * documents out of a list without decoding them. Decoding goes through the fields readers, so a
 * member of the wrong type ends it with FormatError, while the completeness checks just answer
 * false. The two paths differ in strictness: fromJson accepts a document whose texts are absent,
 * which isCompleteLegalDocument rejects.
 */
#include "app/service/api/legal_document.h"

#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A legal document names itself in its messages: "\"hash\" of a legal document is not
// a text". Its times are read in any JSON form.
fields::Key of(const char *key) { return {key, "a legal document"}; }

// Trimming makes a text such as " \n" count as missing; a null or a number does too.
bool hasText(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !QString::fromStdString(it->get<std::string>()).trimmed().isEmpty();
}

}  // namespace

LegalDocument LegalDocument::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("A legal document is not a JSON object"));
    LegalDocument doc;
    // The id gets its own shared copy, so it outlives the JSON it came from and keeps its type: 7
    // stays a number. An absent or null id leaves the pointer empty, which toJson writes as null.
    if (const Json *id = fields::member(json, "id")) doc.id = std::make_shared<const Json>(*id);
    doc.hash = fields::text(json, of("hash"));
    doc.userAgreement = fields::text(json, of("user_agreement"));
    doc.privacyPolicy = fields::text(json, of("privacy_policy"));
    doc.createdAt = fields::timeOfAnyForm(json, of("created_at"));
    doc.updatedAt = fields::timeOfAnyForm(json, of("updated_at"));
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
    if (!value.is_array()) return complete;
    for (const Json &entry : value) {
        // Each kept entry is a copy, so the result does not depend on the list's lifetime.
        if (isCompleteLegalDocument(entry)) complete.push_back(std::make_shared<const Json>(entry));
    }
    return complete;
}

}  // namespace orvo
