/*
 * Builds a page whose whole content is one centred, wrapping label, with a pair of KitHooks
 * callbacks that set the label's colour and localized text.
 */
#include "app/screens/account/unavailable_page.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtWidgets/QLabel>

namespace orvo {

namespace {

QLabel *centredLine(const QString &key) {
    QLabel *line = textLabel(key);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    return line;
}

}  // namespace

ServiceUnavailablePage::ServiceUnavailablePage(const QString &key, QWidget *parent)
    : PageScaffold(centredLine(key), parent) {
    // The label is created inside the base-class initialiser, so it is fetched back from the page
    // by its object name.
    auto *line = findChild<QLabel *>(key);
    new KitHooks(
        this, [this, line] { setTextColour(line, kitTheme(this).scheme.onSurface); },
        [this, line] {
            if (const auto strings = AppLocalizations::of(this)) line->setText(strings->serviceUnavailable());
        });
}

}  // namespace orvo
