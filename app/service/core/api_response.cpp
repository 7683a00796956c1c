/*
 * Turns error texts and exceptions into a sentence that can be shown to the user. The overloads
 * for exceptions reduce their input to a text and pass it to the first one, which holds the rules.
 */
#include "app/service/core/api_response.h"

#include <QtCore/QStringList>

#include <utility>

namespace orvo {

QString userErrorText(const QString &text) {
    struct Row {
        QStringList parts;
        const char *sentence;
    };
    // Order matters: the first row with a matching part wins.
    static const Row rows[] = {
        {{QStringLiteral("SocketException")}, "Network connection error. Please check your internet connection."},
        {{QStringLiteral("TimeoutException")}, "Request timed out. Please try again."},
        {{QStringLiteral("FormatException")}, "Invalid data format received from server."},
        {{QStringLiteral("401"), QStringLiteral("Unauthorized")}, "Authentication failed. Please login again."},
        {{QStringLiteral("403"), QStringLiteral("Forbidden")}, "You do not have permission to perform this action."},
        {{QStringLiteral("404"), QStringLiteral("Not Found")}, "The requested resource was not found."},
        {{QStringLiteral("500"), QStringLiteral("Internal Server Error")}, "Server error occurred. Please try again later."},
        {{QStringLiteral("insufficient balance")}, "Insufficient balance to complete this transaction."},
    };
    // Parts are matched anywhere in the text and case-sensitively. "TimeoutException: 401" gives
    // the time-out sentence, because that row comes before the one for 401.
    for (const Row &row : rows)
        for (const QString &part : row.parts)
            if (text.contains(part)) return QString::fromUtf8(row.sentence);
    // "Exception: Name taken" becomes "Name taken". This comes before the length check, so such a
    // text is shown in full however long it is.
    if (text.contains(QLatin1String("Exception:")))
        return QString(text).remove(QStringLiteral("Exception:")).trimmed();
    if (text.size() <= 100) return text;
    return QStringLiteral("An error occurred. Please try again.");
}

QString userErrorText(const std::exception &error) { return userErrorText(QString::fromUtf8(error.what())); }

QString userErrorText(std::exception_ptr error) {
    try {
        // A null pointer must not be rethrown. It skips to the last line, as does an exception of
        // a foreign type, and the result there is "unknown error".
        if (error) std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return userErrorText(e);
    } catch (...) {
    }
    return userErrorText(QStringLiteral("Exception: unknown error"));
}

}  // namespace orvo
