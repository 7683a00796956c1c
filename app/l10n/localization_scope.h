#pragma once

#include "app/l10n/locale.h"

#include <QtCore/QObject>

#include <memory>

namespace orvo {

class AppLocalizations;

// The current language for every object below it: it holds the strings object the
// delegate loaded and says when it changes. Views find it by walking up their parents
// (AppLocalizations::of); an object offers a scope it owns under the property
// "localizationScope".
class LocalizationScope : public QObject {
    Q_OBJECT

public:
    // Starts in English.
    explicit LocalizationScope(QObject *parent = nullptr);
    ~LocalizationScope() override;

    std::shared_ptr<const AppLocalizations> localizations() const { return current_; }
    const Locale &locale() const { return locale_; }

    // Loads the locale's strings through the delegate; emits changed() when the language
    // is another one than before. A locale of no catalogue language changes nothing and
    // answers false.
    bool setLocale(const Locale &locale);

    // The scope at or above `context`: the object itself when it is one, else the first
    // "localizationScope" property on the way up; null when there is none.
    static LocalizationScope *find(const QObject *context);

signals:
    void changed();

private:
    Locale locale_;
    std::shared_ptr<const AppLocalizations> current_;
};

}  // namespace orvo
