/*
 * Reads and writes the user's star rating and sends it over the "/review" route, GET to fetch and
 * POST to submit. The main work is bringing any JSON number into an int without wrapping, which is
 * why integers and reals take separate branches. Absent members stay absent in both directions, so
 * no rating is distinct from a rating of 0.
 */
#include "app/service/api/rating.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Rating Rating::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The rating is not a JSON object"));
    Rating r;
    if (const Json *it = fields::member(json, "stars")) {
        if (!it->is_number()) throw FormatError(QStringLiteral("\"stars\" is not a number"));
        if (it->is_number_integer()) {
            // The range is checked in the number's own stored type before narrowing. Unsigned
            // values need their own test, as a huge one read as int64 could turn negative and
            // pass. For example, 3000000000 is above 2147483647 and is refused, where get<int>
            // would silently wrap it.
            const bool fits = it->is_number_unsigned()
                                  ? it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                                  : (it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                     it->get<std::int64_t>() <= std::numeric_limits<int>::max());
            if (!fits) throw FormatError(QStringLiteral("\"stars\" is out of range"));
            r.stars = it->get<int>();
        } else {
            // A real is cut towards zero, as the service's 4.0 means 4.
            const double value = std::trunc(it->get<double>());
            // Converting a real outside int's range is undefined, so this test must precede the
            // cast. It is written as a negated "within range" so that NaN, which fails each
            // comparison, is refused too. Cutting comes first: 4.9 becomes 4, and 2147483647.5
            // still fits.
            if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
                throw FormatError(QStringLiteral("\"stars\" is out of range"));
            r.stars = int(value);
        }
    }
    // A text that does not read as a time gives none here, but a number or another non-text value
    // fails the whole rating.
    r.createdAt = fields::optionalTime(json, "created_at");
    r.updatedAt = fields::optionalTime(json, "updated_at");
    return r;
}

Json Rating::toJson() const {
    Json j = Json::object();
    // Absent members are left out, not written as null, so an empty rating gives {}.
    if (stars) j["stars"] = *stars;
    if (createdAt) j["created_at"] = formatServerTime(*createdAt).toStdString();
    if (updatedAt) j["updated_at"] = formatServerTime(*updatedAt).toStdString();
    return j;
}

void from_json(const Json &json, Rating &rating) { rating = Rating::fromJson(json); }

// The inner pair makes this an object, {"stars": 5}, not an array.
Json RatingRequest::toJson() const { return Json{{"stars", stars}}; }

QCoro::Task<ApiResponse<Rating>> ReviewApi::get() {
    return requestRecord<Rating>(network_, QStringLiteral("/review"), QStringLiteral("GET"), sessionOptions());
}

QCoro::Task<ApiResponse<Rating>> ReviewApi::submit(RatingRequest request) {
    return requestRecord<Rating>(network_, QStringLiteral("/review"), QStringLiteral("POST"),
                                 sessionOptions(request.toJson()));
}

}  // namespace orvo
