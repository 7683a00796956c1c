#pragma once

#include <QtCore/QString>

#include <optional>

class QWidget;

namespace orvo {

class ApiProvider;

// The account's user name when it has a non-empty one; nothing without a holder.
std::optional<QString> readOptionalText(const ApiProvider *holder);
// Whether the account signs in with a user name; false without a holder.
bool readOptionalFlag(const ApiProvider *holder);

// Notes the language of the widget's locale in `remembered` (deprecated codes replaced:
// "iw" is "he", "in" is "id"). English, and a locale of no language, leave it as it is.
void rememberDeviceLanguage(const QWidget *widget, QString &remembered);

}  // namespace orvo
