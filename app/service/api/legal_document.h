#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace orvo {

// The service's user agreement and privacy policy, published together as one record.
struct LegalDocument {
    std::shared_ptr<const nlohmann::ordered_json> id;  // any value, kept as sent; null: none
    QString hash;
    QString userAgreement;
    QString privacyPolicy;
    QDateTime createdAt;  // UTC
    QDateTime updatedAt;  // UTC

    // Absent or null texts are empty and absent times now; a text member that is not a
    // text, or a time that does not read as one, throws FormatError.
    static LegalDocument fromJson(const nlohmann::ordered_json &json);
    // "id", "hash", "user_agreement", "privacy_policy", "created_at", "updated_at"; the
    // times as ISO-8601 texts in UTC.
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, LegalDocument &document);

// Whether a value is an object whose "user_agreement" and "privacy_policy" are both texts
// with something besides white space.
bool isCompleteLegalDocument(const nlohmann::ordered_json &value);

// The complete documents of a list, unchanged and in order; an empty list for anything
// that is not a list.
std::vector<std::shared_ptr<const nlohmann::ordered_json>> completeLegalDocuments(const nlohmann::ordered_json &value);

}  // namespace orvo
