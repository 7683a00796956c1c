/*
 * Turns codes and tags into a normalised locale. Tags are cut into parts here and handed to the
 * three-code constructor, which fixes the case first and then replaces deprecated codes, so
 * different spellings of one locale compare equal.
 */
#include "app/l10n/locale.h"

#include "app/l10n/locale_aliases.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cstring>

namespace orvo {
namespace {

// Binary search by byte order: the table must be sorted that way and the code already be in the
// table's case.
QString replaced(const QString &code, std::span<const locale_aliases::Alias> aliases) {
    const QByteArray key = code.toLatin1();
    const auto it = std::lower_bound(aliases.begin(), aliases.end(), key, [](const locale_aliases::Alias &a, const QByteArray &k) {
        return std::strcmp(a.code, k.constData()) < 0;
    });
    // lower_bound yields the first entry not below the key, which may be a different code, hence
    // the equality test.
    if (it != aliases.end() && key == it->code) return QString::fromLatin1(it->preferred);
    return code;
}

bool isAlpha(const QString &s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
}

bool isDigits(const QString &s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

}  // namespace

Locale::Locale(const QString &languageCode, const QString &scriptCode, const QString &regionCode)
    : language_(replaced(languageCode.toLower(), locale_aliases::languages())),
      script_(scriptCode.isEmpty() ? QString() : scriptCode.left(1).toUpper() + scriptCode.mid(1).toLower()),
      region_(replaced(regionCode.toUpper(), locale_aliases::regions())) {}

Locale Locale::fromTag(const QString &tag) {
    const QStringList parts = QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')).split(QLatin1Char('_'));
    QString script, region;
    int i = 1;
    // Only a script moves the index on: "pt_BR" finds its region at 1, "zh_Hant_TW" at 2.
    if (i < parts.size() && parts[i].size() == 4 && isAlpha(parts[i])) script = parts[i++];
    if (i < parts.size() && ((parts[i].size() == 2 && isAlpha(parts[i])) || (parts[i].size() == 3 && isDigits(parts[i]))))
        region = parts[i];
    return Locale(parts.value(0), script, region);
}

QString Locale::toString() const {
    QStringList parts{language_};
    if (!script_.isEmpty()) parts << script_;
    if (!region_.isEmpty()) parts << region_;
    return parts.join(QLatin1Char('_'));
}

}  // namespace orvo
