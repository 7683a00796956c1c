#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace orvo {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // The whole exchange (connection, request, complete body); zero means no limit.
    std::chrono::milliseconds limit{0};
    // A longer body ends the exchange with BodyTooLarge, read no further.
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    bool followRedirects = true;
    // Never on the wire twice. QtNetwork silently sends a request again when its
    // connection closes before any answer byte; for a write that may already have been
    // carried out, so such a request fails instead (ConnectionClosed, requestSent).
    bool sendOnce = false;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // names as sent
    QByteArray body;
    QUrl url;  // after redirects

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

enum class HttpErrorKind {
    ConnectTimeout,  // opening the connection took longer than the connect limit
    Timeout,         // the whole exchange took longer than the request's limit
    Transport,       // refused, reset, closed, name not found, TLS, proxy
    BodyTooLarge,
    Canceled,        // the client was closed under the request
};

// Kinds of transport failures, read from QtNetwork's error codes (never its texts).
enum class TransportFailure {
    None,
    ConnectionRefused,
    ConnectionClosed,  // the peer closed or reset the connection
    HostNotFound,
    Tls,
    Proxy,
    Other,
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Transport;
    TransportFailure failure = TransportFailure::None;
    int qtCode = 0;            // QNetworkReply::NetworkError
    bool requestSent = false;  // the request reached the wire: the service may have seen it
    QString message;           // our own words, safe to show and log (no secrets)

    // Text form: "SocketException: ..." for transport failures, "TimeoutException: ..."
    // for time-outs, "FormatException: ..." for an oversized body.
    QString text() const {
        switch (kind) {
        case HttpErrorKind::Timeout: return QStringLiteral("TimeoutException: ") + message;
        case HttpErrorKind::BodyTooLarge: return QStringLiteral("FormatException: ") + message;
        default: return QStringLiteral("SocketException: ") + message;
        }
    }
};

struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool ok() const { return response.has_value(); }
};

}  // namespace orvo
