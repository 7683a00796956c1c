#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

#include "app/service/core/api_response.h"

namespace orvo {

class NetworkManager;

// An announcement of the service's administrators, as the notice list delivers it.
struct Notice {
    QString id;
    QString title;
    QString content;
    QString status = QStringLiteral("published");
    // Invalid when the service gave none that reads.
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    bool isRead = false;

    // Never throws: every value is taken in its text form, except that a list or an
    // object as the title or the content counts as absent; a time that does not read is
    // absent (createdAt invalid, updatedAt none), and only the boolean true marks a
    // notice read.
    static Notice fromJson(const nlohmann::ordered_json &json);
    // The same notice, read.
    Notice asRead() const;

    bool operator==(const Notice &) const = default;
};

// A text as one URI component: UTF-8, with letters, digits and - _ . ! ~ * ' ( ) kept and
// everything else percent-encoded.
QByteArray encodeUriComponent(const QString &text);

// The notice routes; every one needs the session. Data, when present, is an object.
class NoticeApi {
public:
    explicit NoticeApi(NetworkManager &network) : network_(network) {}

    QCoro::Task<ApiResponse<nlohmann::ordered_json>> getNotices();
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> getUnreadCount();
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> markRead(QString id);
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> markAllRead();
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> publish(QString title, QString content);

private:
    NetworkManager &network_;
};

}  // namespace orvo
