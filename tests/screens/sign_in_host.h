#pragma once

// What the sign-in and sign-up page tests share: the English catalogue, a request's JSON
// body, and a screen host that fills the forms' fields, types codes, taps past the tap
// guard and reads the messages shown.

#include "app/screens/connect/sign_in_parts.h"
#include "tests/screens/english_texts.h"
#include "tests/screens/screen_host.h"
#include "tests/support/recording_messenger.h"

#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo::test {

inline nlohmann::ordered_json bodyOf(const RecordedRequest &request) {
    return nlohmann::ordered_json::parse(request.body.toStdString());
}

struct SignInFormHost : ScreenHost {
    // A click that the tap guard lets through: the fixture's guard is short, but a tap
    // right after another one (a check that answered at once) would still fall inside it.
    bool tap(const QString &key) {
        settle(timings().tapDebounce * 5);
        return click(key);
    }

    QString fieldText(const QString &key) const {
        auto *edit = find<QLineEdit>(key);
        return edit ? edit->text() : QStringLiteral("<none>");
    }
    // The error line under the field of the line edit with this key.
    QString fieldError(const QString &key) const {
        auto *edit = find<QLineEdit>(key);
        auto *field = edit ? qobject_cast<FormTextField *>(edit->parentWidget()) : nullptr;
        return field ? field->error() : QStringLiteral("<none>");
    }
    void fill(const QString &key, const QString &text) {
        auto *edit = find<QLineEdit>(key);
        ASSERT_NE(edit, nullptr) << key.toStdString();
        edit->clear();
        if (!text.isEmpty()) {
            ASSERT_TRUE(type(key, text)) << key.toStdString();
        }
    }
    void typeCode(const QString &digits) {
        for (int i = 0; i < digits.size(); ++i) type(QStringLiteral("code-cell-%1").arg(i), digits.mid(i, 1));
    }

    QStringList texts(DornMessengerType type) {
        QStringList out;
        for (const auto &m : messages().messages)
            if (m.type == type) out << m.text;
        return out;
    }
    bool waitForMessage(DornMessengerType type) {
        return waitUntil([&] { return !texts(type).isEmpty(); });
    }
};

}  // namespace orvo::test
