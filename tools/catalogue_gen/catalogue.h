#pragma once

// The message catalogue as the generator reads it: the schema (languages and members
// in catalogue order, with their notes) and one message per member and language.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace catalogue_gen {

enum class Kind { text, method, plural };
enum class ParamType { int64, text };

struct Parameter {
    std::string name;
    ParamType type;
};

// What the schema states about a member's texts across languages; the generator holds
// the data to it.
struct Notes {
    // Languages whose text is the reference (English) text, character for character.
    std::vector<std::string> english;
    // Groups of languages that share one text.
    std::vector<std::vector<std::string>> same;
    // Equal to another member's text in every language but those in `except`.
    struct SameAs {
        std::string member;
        std::vector<std::string> except;
    };
    std::optional<SameAs> sameAs;
};

struct Member {
    std::string name;
    Kind kind = Kind::text;
    std::vector<Parameter> parameters;  // plural: the first one is the count
    Notes notes;
};

// One plural form: "zero", "one", "two", "few", "many", "other" or "=N".
struct Form {
    std::string selector;
    std::string text;
    bool operator==(const Form &) const = default;
};

struct Message {
    std::string text;         // text and method members
    std::vector<Form> forms;  // plural members, "=N" first, then by category
    bool operator==(const Message &) const = default;
};

struct Language {
    std::string key;   // "de", "zh_SG"
    std::string base;  // the language whose texts it inherits, or empty
    std::vector<Message> messages;  // in member order, inherited texts filled in
};

struct Catalogue {
    std::vector<Member> members;
    std::vector<Language> languages;  // in schema order
    std::string reference;            // the language other texts are compared with ("en")
};

// Every fault found, each naming the file, the member and the language it concerns.
using Errors = std::vector<std::string>;

// Reads and checks the catalogue folder (schema.json and one <key>.json per language).
// On any fault the catalogue is incomplete and `errors` says why.
Catalogue load(const std::string &folder, Errors &errors);

// Writes the generated sources into `outFolder`; a file whose content is unchanged is
// left alone, so nothing that includes it is rebuilt. False when a file cannot be written.
bool emit(const Catalogue &catalogue, const std::string &outFolder, Errors &errors);

// "zh_SG" -> "ZhSg": the suffix of the language's class name.
std::string classSuffix(const std::string &key);

}  // namespace catalogue_gen
