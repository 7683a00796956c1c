#pragma once

// The conversation of an open ticket as data: its messages in order, which side a message
// is drawn on, whether a reloaded thread differs from the shown one, and the time under a
// message.

#include "app/screens/account/support_texts.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvo {

class AppLocalizations;

inline constexpr int kTicketReplyLimit = 500;

// The ticket itself as the user's first message ({"from": "user", "time": its
// "created_at" as it came, "txt": its content without the device footer}), then its
// responses in the order given; never sorted or merged. With diagnostics, the lines that
// say how the responses were read and how long the thread is.
QList<nlohmann::ordered_json> ticketThread(const nlohmann::ordered_json &ticket, QStringList *diagnostics = nullptr);

// The user's own message: "from" absent or exactly "user" (the letter case counts here,
// unlike in the unread rule).
bool isUserMessage(const nlohmann::ordered_json &message);

// Whether a reloaded thread shows the same as the one on screen: equally long, and both
// empty or with the same last message in "txt", "from" and "time".
bool sameThread(const QList<nlohmann::ordered_json> &shown, const QList<nlohmann::ordered_json> &reloaded);

// The text under a key of a message, none when absent or null.
std::optional<QString> messageField(const nlohmann::ordered_json &message, const char *key);

// "<n>d ago" down to "Just now", with no date form; fractions of a second beyond six digits
// are cut first. No text gives empty text; a text that is not a time comes back as it is.
QString formatMessageTime(const std::optional<QString> &text, const AppLocalizations &l10n);

// The reply counter: faded while 50 or more characters remain, then orange, and red when
// fewer than 20 remain.
CounterTone replyCounterTone(int length);

}  // namespace orvo
