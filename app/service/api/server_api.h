#pragma once

#include "app/service/core/api_response.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <vector>

namespace orvo {

class NetworkManager;

// One proxy server of the public server list.
struct ServerEntry {
    qint64 id = 0;
    QString zone;
    QString addr;
    QString city;
    QString country;
    QString status = QStringLiteral("active");
    bool premium = false;
    QDateTime createdAt = nowUtc();
    QDateTime updatedAt = nowUtc();

    // Throws FormatError for a member of the wrong type or a time that is not one.
    static ServerEntry fromJson(const nlohmann::ordered_json &json);
    // The nine keys in the service's order, times as ISO-8601 texts.
    nlohmann::ordered_json toJson() const;
};

void from_json(const nlohmann::ordered_json &json, ServerEntry &server);

// GET /public/server.
class ServerApi {
public:
    explicit ServerApi(NetworkManager &network) : network_(network) {}

    // The servers: the reply's data as a bare list or under "servers"; anything else is
    // an empty list. May be answered from the start-up prefetch.
    QCoro::Task<ApiResponse<std::vector<ServerEntry>>> list();

private:
    NetworkManager &network_;
};

}  // namespace orvo
