/*
 * Reads optional account details and notes the language of a widget's locale, treating a null
 * holder or widget as nothing to report.
 */
#include "app/shell/screen_helpers.h"

#include "app/l10n/locale.h"
#include "app/service/holder/api_provider.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

namespace orvo {

std::optional<QString> readOptionalText(const ApiProvider *holder) {
    if (!holder) return std::nullopt;
    auto name = holder->username();
    if (!name || name->isEmpty()) return std::nullopt;
    return name;
}

bool readOptionalFlag(const ApiProvider *holder) { return holder && holder->isUsernameAccount(); }

void rememberDeviceLanguage(const QWidget *widget, QString &remembered) {
    if (!widget) return;
    const QLocale locale = widget->locale();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return;
    const QString code = Locale::fromTag(locale.name()).languageCode();
    // Returning here keeps a language noted earlier: "he" stays remembered after the locale turns
    // English.
    if (code.isEmpty() || code == u"en") return;
    if (code != remembered) remembered = code;
}

}  // namespace orvo
