#pragma once

// The raw tables the generated language sources are made of (tools/catalogue_gen).
// Texts are UTF-8 templates in which "{N}" stands for the member's parameter N; no
// other brace occurs in them.

#include "app/l10n/plural_selection.h"

#include <QtCore/QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

namespace orvo {

class AppLocalizations;

namespace catalogue {

// One member's text in one language, by offsets into the language's tables.
struct Message {
    std::uint32_t text;      // text and method members: where the text begins in `Table::texts`
    std::uint16_t forms;     // plural members: the first form in `Table::forms`; "=N" forms first, then by category
    std::uint8_t formCount;  // plural members: how many forms; 0 otherwise
};

// One language class's tables.
struct Table {
    const char *texts;  // the texts one after another, each ended by a NUL
    const Message *messages;  // in member order
    const PluralForm *forms;
};

// One language class: its key ("de", "zh_SG"), the language and region codes a locale
// must have to reach it (region empty: any), and its factory.
struct Language {
    const char *key;
    const char *language;
    const char *region;
    std::unique_ptr<AppLocalizations> (*create)();
};

// The languages in catalogue order.
std::span<const Language> languages();

// Joins a template's pieces and arguments: "{N}" is argument N, inserted as it is (a
// brace inside an argument stays text); every other character is the template's own.
QString render(const char *utf8Template, std::initializer_list<QString> arguments);

}  // namespace catalogue
}  // namespace orvo
