/*
 * Holds the strings of the current language and finds the scope that serves an object. A change
 * passes from setLocale through the delegate to current_ and then to changed(), while readers
 * reach the same strings by walking up their parents with find().
 */
#include "app/l10n/localization_scope.h"

#include "app/l10n/app_localizations.h"

#include <QtCore/QDebug>
#include <QtCore/QVariant>

namespace orvo {

LocalizationScope::LocalizationScope(QObject *parent)
    : QObject(parent), locale_(QStringLiteral("en")), current_(AppLocalizations::delegate.load(locale_)) {}

LocalizationScope::~LocalizationScope() = default;

bool LocalizationScope::setLocale(const Locale &locale) {
    // Asked first because load throws for a locale that is not served; here that case only answers
    // false.
    if (!AppLocalizations::delegate.supports(locale)) {
        qWarning().noquote() << QStringLiteral("[AppLocalizations] locale \"%1\" is not one of the catalogue's; the "
                                               "language stays \"%2\"")
                                    .arg(locale.toString(), current_->localeName());
        return false;
    }
    std::shared_ptr<const AppLocalizations> loaded = AppLocalizations::delegate.load(locale);
    locale_ = locale;
    // Going from "de_DE" to "de_AT" updates locale() but emits nothing, since the strings are the
    // same.
    if (loaded->localeName() == current_->localeName()) return true;
    // Replaced before the signal, so slots already read the new strings.
    current_ = std::move(loaded);
    emit changed();
    return true;
}

LocalizationScope *LocalizationScope::find(const QObject *context) {
    for (const QObject *node = context; node; node = node->parent()) {
        if (auto *scope = qobject_cast<LocalizationScope *>(const_cast<QObject *>(node))) return scope;
        const QVariant offered = node->property("localizationScope");
        // A property that holds no scope does not end the walk either.
        if (!offered.isValid()) continue;
        if (auto *scope = qobject_cast<LocalizationScope *>(offered.value<QObject *>())) return scope;
    }
    return nullptr;
}

// The strings of a context are its scope's: the lookup lives beside the scope, so the
// strings know nothing of where they are held.
std::shared_ptr<const AppLocalizations> AppLocalizations::of(const QObject *context) {
    const LocalizationScope *scope = LocalizationScope::find(context);
    return scope ? scope->localizations() : nullptr;
}

}  // namespace orvo
