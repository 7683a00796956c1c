/*
 * Reads the schema and the language files into one catalogue and holds the texts to what the
 * schema states. `load` runs a Reader in a fixed order: the schema fills the lists of languages,
 * base languages and members, the language files are then checked against those lists, inherited
 * texts are filled in, and the notes are compared last. A member's position in the list is also
 * the position of its message in each language. Most faults are added to the caller's list and
 * reading goes on, so one run reports many of them.
 */
#include "tools/catalogue_gen/catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace catalogue_gen {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Used for look-up only: a std::set iterates alphabetically, so the catalogue order of the forms
// is kept separately where they are sorted.
const std::set<std::string> kCategories = {"zero", "one", "two", "few", "many", "other"};

// Names the generated class already uses, and C++ keywords a member could collide with.
const std::set<std::string> kReserved = {
    "of", "delegate", "forLocale", "localeName", "supportedLocales", "catalogueText", "catalogueRender",
    "cataloguePlural", "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "concept", "const", "consteval", "constexpr", "constinit", "continue", "decltype", "default",
    "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
    "nullptr", "operator", "or", "private", "protected", "public", "register", "requires", "return",
    "short", "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try",
    "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while",
    "xor", "emit", "signals", "slots"};

std::string inQuotes(const std::string &s) { return "\"" + s + "\""; }

// regex_match has to cover the whole string: "fileCount2" passes, while "FileCount", "file_count"
// and an empty name do not.
bool isIdentifier(const std::string &s) {
    static const std::regex re("[a-z][A-Za-z0-9]*");
    return std::regex_match(s, re);
}

// "de" and "zh_SG" pass, "zh-SG" does not. An empty text fails too, and the callers rely on that
// when they turn an entry that is no string into an empty key.
bool isLanguageKey(const std::string &s) {
    static const std::regex re("[a-z]{2,3}(_[A-Z]{2})?");
    return std::regex_match(s, re);
}

// Parses one file; a key that appears twice in one object is a fault, as the library
// would otherwise keep the last one without a word.
std::optional<Json> parseFile(const fs::path &path, Errors &errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(path.string() + ": cannot be read");
        return std::nullopt;
    }
    std::stringstream buffer;
    // An empty file leaves the buffer empty, and the parser then reports it as invalid JSON.
    buffer << in.rdbuf();
    // A stack with one set of keys for each object that is open. {"a":{"a":1}} passes, as the two
    // keys lie in different sets; {"a":1,"a":2} is a fault.
    std::vector<std::set<std::string>> keys;
    bool duplicated = false;
    auto callback = [&](int, Json::parse_event_t event, Json &parsed) {
        if (event == Json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!keys.empty()) keys.pop_back();
        } else if (event == Json::parse_event_t::key && !keys.empty()) {
            const std::string key = parsed.get<std::string>();
            if (!keys.back().insert(key).second) {
                errors.push_back(path.string() + ": duplicated key " + inQuotes(key));
                duplicated = true;
            }
        }
        // The callback only observes; returning false would make the parser drop the value.
        return true;
    };
    try {
        Json doc = Json::parse(buffer.str(), callback);
        // Tested after the parse rather than at the first duplicate, so one run names every
        // repeated key the parser reaches.
        if (duplicated) return std::nullopt;
        return doc;
    } catch (const Json::exception &e) {
        errors.push_back(path.string() + ": not valid JSON: " + e.what());
        return std::nullopt;
    }
}

// The placeholder names of a text in order, or a description of its first stray brace.
std::optional<std::string> scanPlaceholders(const std::string &text, std::vector<std::string> &names) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') return "a brace that closes no placeholder";
        if (text[i] != '{') continue;
        // Looks for the next brace of either kind. In "{count} files" it is the closing one at
        // index 6, which gives "count"; in "{a{b}" it is another opening one, which makes the
        // first brace a stray.
        const std::size_t end = text.find_first_of("{}", i + 1);
        if (end == std::string::npos || text[end] != '}') return "a brace that opens no placeholder";
        const std::string name = text.substr(i + 1, end - i - 1);
        // "{}" gives an empty name and is refused here as well.
        if (!isIdentifier(name)) return "a brace around " + inQuotes(name) + ", which is no parameter name";
        names.push_back(name);
        // Continues from the closing brace; the loop's increment steps past it, so it is not taken
        // for a stray one.
        i = end;
    }
    return std::nullopt;
}

// Holds what the reading steps share. readSchema has to run first, since readLanguage looks
// members up in memberIndex and checkNotes relies on language keys that have been checked.
struct Reader {
    std::string folder;
    Errors &errors;
    std::vector<std::string> languageKeys;
    // Maps a language to the one whose texts it inherits; a language without an entry stands on
    // its own and must give a text for each member.
    std::map<std::string, std::string> bases;
    std::string reference;
    std::vector<Member> members;
    std::map<std::string, std::size_t> memberIndex;

    void fault(const std::string &file, const std::string &what) { errors.push_back(file + ": " + what); }

    std::string schemaFile() const { return (fs::path(folder) / "schema.json").string(); }

    // Returns just the usable keys and reports the others, so a bad entry does not hide the rest.
    // The reference is barred where a list says which languages equal it, as it is trivially equal
    // to itself.
    std::vector<std::string> readLanguageList(const Json &value, const std::string &where, bool allowReference) {
        std::vector<std::string> out;
        if (!value.is_array()) {
            fault(schemaFile(), where + ": a list of language keys is expected");
            return out;
        }
        for (const Json &item : value) {
            // An entry that is no string becomes an empty key, which is never in the list, so it
            // ends in the first branch and is printed as raw JSON.
            const std::string key = item.is_string() ? item.get<std::string>() : std::string();
            if (std::find(languageKeys.begin(), languageKeys.end(), key) == languageKeys.end()) {
                fault(schemaFile(), where + ": unknown language " + (item.is_string() ? inQuotes(key) : item.dump()));
            } else if (!allowReference && key == reference) {
                fault(schemaFile(), where + ": names the reference language " + inQuotes(key));
            } else if (std::find(out.begin(), out.end(), key) != out.end()) {
                fault(schemaFile(), where + ": names language " + inQuotes(key) + " twice");
            } else {
                out.push_back(key);
            }
        }
        return out;
    }

    // Runs while the member list is still growing, so the member a "sameAs" note names may not
    // have been read yet; checkNotes looks it up later.
    void readNotes(const Json &value, Member &member) {
        const std::string where = "member " + inQuotes(member.name) + ": note";
        if (!value.is_object()) {
            fault(schemaFile(), where + "s: an object is expected");
            return;
        }
        for (const auto &[key, note] : value.items()) {
            if (key == "english") {
                if (note.is_object()) {
                    // Checked before the look-up below, because operator[] on a const Json must
                    // not be given a key that is absent.
                    if (note.size() != 1 || !note.contains("allBut")) {
                        fault(schemaFile(), where + " \"english\": a list or {\"allBut\": [...]} is expected");
                        continue;
                    }
                    // With en as the reference and de, fr and ja beside it, {"allBut": ["fr"]}
                    // expands to de and ja, so later checks see one plain list whichever way the
                    // note was written.
                    const auto except = readLanguageList(note["allBut"], where + " \"english\" allBut", false);
                    for (const std::string &key2 : languageKeys)
                        if (key2 != reference && std::find(except.begin(), except.end(), key2) == except.end())
                            member.notes.english.push_back(key2);
                } else {
                    member.notes.english = readLanguageList(note, where + " \"english\"", false);
                }
            } else if (key == "same") {
                if (!note.is_array()) {
                    fault(schemaFile(), where + " \"same\": a list of language groups is expected");
                    continue;
                }
                // Spans the groups of this note. A repeat inside one group is already removed by
                // readLanguageList, so a hit here means two groups share a language, and they
                // would really be one.
                std::set<std::string> seen;
                for (const Json &group : note) {
                    auto keys = readLanguageList(group, where + " \"same\"", true);
                    if (keys.size() < 2) fault(schemaFile(), where + " \"same\": a group needs two languages");
                    for (const std::string &k : keys)
                        if (!seen.insert(k).second)
                            fault(schemaFile(), where + " \"same\": language " + inQuotes(k) + " is in two groups");
                    member.notes.same.push_back(std::move(keys));
                }
            } else if (key == "sameAs") {
                if (!note.is_object() || !note.contains("member") || !note["member"].is_string()) {
                    fault(schemaFile(), where + " \"sameAs\": {\"member\": ..., \"except\": [...]} is expected");
                    continue;
                }
                Notes::SameAs sameAs;
                sameAs.member = note["member"].get<std::string>();
                for (const auto &[k, v] : note.items())
                    if (k != "member" && k != "except")
                        fault(schemaFile(), where + " \"sameAs\": unknown field " + inQuotes(k));
                // The reference is allowed here, since two members may differ in the reference
                // language and still agree in others.
                if (note.contains("except")) sameAs.except = readLanguageList(note["except"], where + " \"sameAs\"", true);
                member.notes.sameAs = std::move(sameAs);
            } else {
                fault(schemaFile(), where + ": unknown note " + inQuotes(key));
            }
        }
    }

    // False means that nothing sensible can follow, for example without a reference. Faults in
    // single members still end in true, so the caller must also look at the error list.
    bool readSchema() {
        const auto schema = parseFile(fs::path(folder) / "schema.json", errors);
        if (!schema) return false;
        if (!schema->is_object()) {
            fault(schemaFile(), "an object is expected");
            return false;
        }
        for (const auto &[key, value] : schema->items())
            if (key != "languages" && key != "reference" && key != "inherits" && key != "members")
                fault(schemaFile(), "unknown field " + inQuotes(key));

        const Json &languages = (*schema)["languages"];
        if (!languages.is_array() || languages.empty()) {
            fault(schemaFile(), "\"languages\": a list of language keys is expected");
            return false;
        }
        // Keys are kept in the order of the schema, which becomes the order of the languages in
        // the catalogue.
        for (const Json &item : languages) {
            const std::string key = item.is_string() ? item.get<std::string>() : std::string();
            if (!isLanguageKey(key)) {
                fault(schemaFile(), "\"languages\": " + item.dump() + " is no language key (\"de\", \"zh_SG\")");
            } else if (std::find(languageKeys.begin(), languageKeys.end(), key) != languageKeys.end()) {
                fault(schemaFile(), "\"languages\": " + inQuotes(key) + " is listed twice");
            } else {
                languageKeys.push_back(key);
            }
        }
        // A missing reference reads as an empty text, matches no key and is reported below.
        reference = schema->value("reference", std::string());
        if (std::find(languageKeys.begin(), languageKeys.end(), reference) == languageKeys.end()) {
            fault(schemaFile(), "\"reference\": names no language of the list");
            return false;
        }
        if (schema->contains("inherits")) {
            const Json &inherits = (*schema)["inherits"];
            if (!inherits.is_object()) fault(schemaFile(), "\"inherits\": an object is expected");
            for (const auto &[key, base] : inherits.items()) {
                const std::string b = base.is_string() ? base.get<std::string>() : std::string();
                auto known = [&](const std::string &k) {
                    return std::find(languageKeys.begin(), languageKeys.end(), k) != languageKeys.end();
                };
                // Both languages must be in the list and differ. The reference may serve as a base
                // but never inherits, since the other texts are measured against it.
                if (!known(key) || !known(b) || key == b || key == reference)
                    fault(schemaFile(), "\"inherits\": " + inQuotes(key) + " from " + base.dump() + " is no pair of languages");
                else
                    bases[key] = b;
            }
            // Checked once the pairs are collected, because they may come in either order. If
            // de_AT inherits from de and de_CH from de_AT, the second pair is a fault: `load`
            // fills gaps from the base's own file, which must have no gaps itself.
            for (const auto &[key, base] : bases)
                if (bases.count(base)) fault(schemaFile(), "\"inherits\": " + inQuotes(base) + " inherits itself; one level only");
        }

        const Json &list = (*schema)["members"];
        if (!list.is_array()) {
            fault(schemaFile(), "\"members\": a list is expected");
            return false;
        }
        for (const Json &entry : list) {
            Member member;
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
                fault(schemaFile(), "member " + entry.dump() + ": a name is expected");
                continue;
            }
            member.name = entry["name"].get<std::string>();
            const std::string where = "member " + inQuotes(member.name);
            // The member is left out altogether, so a language file that has a text for it will
            // report an unknown member as well.
            if (!isIdentifier(member.name) || kReserved.count(member.name)) {
                fault(schemaFile(), where + ": not a usable lowerCamelCase name");
                continue;
            }
            if (memberIndex.count(member.name)) {
                fault(schemaFile(), where + ": listed twice");
                continue;
            }
            for (const auto &[key, value] : entry.items())
                if (key != "name" && key != "kind" && key != "parameters" && key != "notes")
                    fault(schemaFile(), where + ": unknown field " + inQuotes(key));
            // A missing kind reads as an empty text and is reported. The member stays with its
            // default kind, text, so its other fields are still checked.
            const std::string kind = entry.value("kind", std::string());
            if (kind == "text") member.kind = Kind::text;
            else if (kind == "method") member.kind = Kind::method;
            else if (kind == "plural") member.kind = Kind::plural;
            else fault(schemaFile(), where + ": kind " + entry.value("kind", Json()).dump() + " is none of text, method, plural");

            if (entry.contains("parameters")) {
                const Json &params = entry["parameters"];
                if (!params.is_array()) fault(schemaFile(), where + ": \"parameters\" is a list");
                // Loops over an empty list when "parameters" has the wrong type, which has just
                // been reported.
                for (const Json &p : params.is_array() ? params : Json::array()) {
                    Parameter parameter;
                    const std::string type = p.is_object() ? p.value("type", std::string()) : std::string();
                    parameter.name = p.is_object() ? p.value("name", std::string()) : std::string();
                    // The size test, together with the checks of name and type, allows exactly
                    // these two fields: {"name":"n","kind":"text"} has two, but its empty type is
                    // refused below.
                    if (!isIdentifier(parameter.name) || kReserved.count(parameter.name) || p.size() != 2) {
                        fault(schemaFile(), where + ": parameter " + p.dump() + ": {\"name\", \"type\"} with a lowerCamelCase name is expected");
                        continue;
                    }
                    if (type == "int64") parameter.type = ParamType::int64;
                    else if (type == "text") parameter.type = ParamType::text;
                    else {
                        fault(schemaFile(), where + ": parameter " + inQuotes(parameter.name) + ": type is int64 or text");
                        continue;
                    }
                    // A repeated name is reported but still added; the error count keeps the
                    // result from being used.
                    for (const Parameter &other : member.parameters)
                        if (other.name == parameter.name) fault(schemaFile(), where + ": parameter " + inQuotes(parameter.name) + " twice");
                    member.parameters.push_back(parameter);
                }
            }
            if (member.kind == Kind::text && !member.parameters.empty())
                fault(schemaFile(), where + ": a text member takes no parameters");
            if (member.kind != Kind::text && member.parameters.empty())
                fault(schemaFile(), where + ": a " + kind + " member takes parameters");
            // The first parameter picks the plural form, so it must be a number. An empty list was
            // reported just above and is not reported twice.
            if (member.kind == Kind::plural && !member.parameters.empty() && member.parameters[0].type != ParamType::int64)
                fault(schemaFile(), where + ": the first parameter of a plural member is its int64 count");
            if (member.parameters.size() > 9) fault(schemaFile(), where + ": at most nine parameters");
            // Must come before the member is moved into the list.
            if (entry.contains("notes")) readNotes(entry["notes"], member);
            // The size before the insertion is the position the member is about to get.
            memberIndex[member.name] = members.size();
            members.push_back(std::move(member));
        }
        return true;
    }

    // Checks the placeholders of one text of a member: every parameter once; in a plural
    // form other than "other" the count may be left out.
    void checkPlaceholders(const std::string &file, const std::string &where, const Member &member,
                           const std::string &text, bool countOptional) {
        // Filled in the order of the text, repeats included, since the counts below depend on
        // them.
        std::vector<std::string> names;
        if (auto stray = scanPlaceholders(text, names)) {
            fault(file, where + ": " + *stray + " (no text holds a brace of its own)");
            // The scan stopped at the stray brace, so the names are incomplete and would raise
            // false reports of missing parameters.
            return;
        }
        for (const std::string &name : names) {
            const bool known = std::any_of(member.parameters.begin(), member.parameters.end(),
                                           [&](const Parameter &p) { return p.name == name; });
            if (!known) fault(file, where + ": unknown placeholder {" + name + "}");
        }
        // Counts each parameter in the text. With the parameters count and name, the "one" form
        // "One file in {name}" passes: count occurs zero times, but it is optional at position 0.
        // Leaving out {name} is a fault in each form.
        for (std::size_t i = 0; i < member.parameters.size(); ++i) {
            const std::string &name = member.parameters[i].name;
            const auto n = std::count(names.begin(), names.end(), name);
            if (n > 1) fault(file, where + ": placeholder {" + name + "} repeated");
            if (n == 0 && !(countOptional && i == 0))
                fault(file, where + ": placeholder {" + name + "} missing");
        }
    }

    // Gives no message when the value has the wrong JSON type. For smaller faults it still returns
    // what it read, so the remaining checks can go on; either way the fault is recorded.
    std::optional<Message> readMessage(const std::string &file, const std::string &language, const Member &member,
                                       const Json &value) {
        const std::string where = "member " + inQuotes(member.name) + " (" + language + ")";
        Message message;
        if (member.kind != Kind::plural) {
            if (!value.is_string()) {
                fault(file, where + ": a text is expected for a " + std::string(member.kind == Kind::text ? "text" : "method") + " member");
                return std::nullopt;
            }
            message.text = value.get<std::string>();
            if (message.text.empty()) fault(file, where + ": empty text");
            // A text member has no parameters, so a placeholder found in it is reported as
            // unknown.
            checkPlaceholders(file, where, member, message.text, false);
            return message;
        }
        if (!value.is_object()) {
            fault(file, where + ": plural forms {\"one\": ..., \"other\": ...} are expected for a plural member");
            return std::nullopt;
        }
        // Kept apart, because exact forms go first in the message and stay in the order of the
        // file, while categories are sorted.
        std::vector<Form> exact, categories;
        for (const auto &[selector, text] : value.items()) {
            const std::string formWhere = where + " form " + inQuotes(selector);
            // Accepts "=0", "=12" and "=-3", but not "=-0" or "=007", so a number has one spelling
            // only. The limit of 18 digits keeps the value inside a signed 64-bit integer, whose
            // maximum has 19.
            static const std::regex exactForm("=(0|-?[1-9][0-9]{0,17})");
            const bool isExact = std::regex_match(selector, exactForm);
            if (!isExact && !kCategories.count(selector)) {
                fault(file, formWhere + ": not a plural form (zero, one, two, few, many, other or =N)");
                continue;
            }
            if (!text.is_string() || text.get<std::string>().empty()) {
                fault(file, formWhere + ": empty text or not a text");
                continue;
            }
            // Forms such as "one" or "=0" may spell the count out in words; "other" covers many
            // numbers and therefore has to show it.
            checkPlaceholders(file, formWhere, member, text.get<std::string>(), selector != "other");
            (isExact ? exact : categories).push_back({selector, text.get<std::string>()});
        }
        // Looks at the file rather than the collected forms, so an "other" that was refused above
        // is not also reported as missing.
        if (!value.contains("other")) fault(file, where + ": plural without an \"other\" form");
        auto rank = [](const Form &f) {
            static const std::vector<std::string> order = {"zero", "one", "two", "few", "many", "other"};
            return std::find(order.begin(), order.end(), f.selector) - order.begin();
        };
        // With the categories in a fixed order, two files that list the same ones differently
        // still give equal messages, which checkNotes compares form by form.
        std::sort(categories.begin(), categories.end(), [&](const Form &a, const Form &b) { return rank(a) < rank(b); });
        message.forms = std::move(exact);
        message.forms.insert(message.forms.end(), categories.begin(), categories.end());
        return message;
    }

    // The outer optional is empty when the file as a whole is unusable. An empty inner one means
    // that this file gives no usable text for the member, which is no fault by itself in a
    // language that inherits.
    std::optional<std::vector<std::optional<Message>>> readLanguage(const std::string &key) {
        const fs::path path = fs::path(folder) / (key + ".json");
        const std::string file = path.string();
        // Tested ahead of the parse, so the report says that a language of the schema lacks its
        // file and not merely that a file cannot be read.
        if (!fs::exists(path)) {
            fault(file, "missing: every language of the schema has a file");
            return std::nullopt;
        }
        const auto doc = parseFile(path, errors);
        if (!doc) return std::nullopt;
        if (!doc->is_object()) {
            fault(file, "an object of member texts is expected");
            return std::nullopt;
        }
        std::vector<std::optional<Message>> messages(members.size());
        for (const auto &[name, value] : doc->items()) {
            const auto it = memberIndex.find(name);
            if (it == memberIndex.end()) {
                fault(file, "unknown member " + inQuotes(name) + " (" + key + "): not in schema.json");
                continue;
            }
            // Stored at the member's position in the schema, so the order of the language file
            // does not matter. A second value for the same name cannot occur, since parseFile
            // refuses repeated keys.
            messages[it->second] = readMessage(file, key, members[it->second], value);
        }
        const bool inherits = bases.count(key) != 0;
        // A member that is in the file but malformed already has its fault; asking whether the
        // file contains it avoids calling it missing as well.
        for (std::size_t i = 0; i < members.size(); ++i)
            if (!messages[i] && !inherits && !doc->contains(members[i].name))
                fault(file, "missing member " + inQuotes(members[i].name) + " (" + key + ")");
        return messages;
    }

    // Needs a catalogue whose inherited texts are filled in, with one message per member in every
    // language. It compares in both directions, so a note that no longer holds is reported just
    // like an agreement that nobody noted.
    void checkNotes(const Catalogue &catalogue) {
        // Dereferences the search result without a test. That holds because the notes contain only
        // keys that readLanguageList found in the list, and the catalogue has an entry for each of
        // those.
        auto languageAt = [&](const std::string &key) -> const Language & {
            return *std::find_if(catalogue.languages.begin(), catalogue.languages.end(),
                                 [&](const Language &l) { return l.key == key; });
        };
        const Language &ref = languageAt(reference);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Member &member = members[i];
            const std::string where = "member " + inQuotes(member.name);
            for (const Language &language : catalogue.languages) {
                if (language.key == reference) continue;
                // Compares filled-in texts, so inheritance counts: if en_GB inherits from en, a
                // member it leaves out must have en_GB in its "english" note.
                const bool equal = language.messages[i] == ref.messages[i];
                const bool noted = std::find(member.notes.english.begin(), member.notes.english.end(), language.key) !=
                                   member.notes.english.end();
                // A text that looks untranslated is blamed on the language file, whereas a note
                // that does not hold is blamed on the schema.
                const std::string file = (fs::path(folder) / (language.key + ".json")).string();
                if (noted && !equal)
                    fault(schemaFile(), where + " (" + language.key + "): the note says it keeps the " + reference +
                                            " text, but the text differs");
                if (!noted && equal)
                    fault(file, where + " (" + language.key + "): the " + reference +
                                    " text, which the schema's \"english\" note does not list (untranslated copy?)");
            }
            // Comparing with the first language of the group is enough, since texts equal to the
            // same text are equal to each other.
            for (const auto &group : member.notes.same)
                for (const std::string &key : group)
                    if (!(languageAt(key).messages[i] == languageAt(group.front()).messages[i]))
                        fault(schemaFile(), where + " (" + key + "): the \"same\" note groups it with " + group.front() +
                                                ", but the texts differ");
            if (!member.notes.sameAs) continue;
            const auto &sameAs = *member.notes.sameAs;
            // Resolved only now, so a note may name a member that comes later in the schema.
            const auto other = memberIndex.find(sameAs.member);
            // A member compared with itself would always agree, which would make the note
            // meaningless.
            if (other == memberIndex.end() || sameAs.member == member.name) {
                fault(schemaFile(), where + ": the \"sameAs\" note names " + inQuotes(sameAs.member) +
                                        ", which is no other member of the catalogue");
                continue;
            }
            const Member &twin = members[other->second];
            // The sizes are compared first, because this form of std::equal takes its length from
            // the first range and would read past the end of a shorter second one. Names have to
            // match too, as they appear in the texts as placeholders.
            const bool comparable = twin.kind == member.kind && twin.parameters.size() == member.parameters.size() &&
                                    std::equal(twin.parameters.begin(), twin.parameters.end(), member.parameters.begin(),
                                               [](const Parameter &a, const Parameter &b) {
                                                   return a.name == b.name && a.type == b.type;
                                               });
            if (!comparable) {
                fault(schemaFile(), where + ": the \"sameAs\" note names " + inQuotes(sameAs.member) +
                                        ", whose kind or parameters differ");
                continue;
            }
            // Includes the reference language. An exception that is no longer needed is a fault as
            // well, which keeps the list in the schema exact.
            for (const Language &language : catalogue.languages) {
                const bool equal = language.messages[i] == language.messages[other->second];
                const bool excepted = std::find(sameAs.except.begin(), sameAs.except.end(), language.key) != sameAs.except.end();
                if (equal && excepted)
                    fault(schemaFile(), where + " (" + language.key + "): excepted from \"sameAs\" " + sameAs.member +
                                            ", but the texts are equal");
                if (!equal && !excepted)
                    fault(schemaFile(), where + " (" + language.key + "): differs from " + sameAs.member +
                                            ", which the \"sameAs\" note does not except");
            }
        }
    }
};

}  // namespace

// Capitalises the first letter of each part, lowers the rest and drops the underscores; "de" gives
// "De".
std::string classSuffix(const std::string &key) {
    std::string out;
    bool upper = true;
    for (char c : key) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative values, which a plain char can have.
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                     : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        upper = false;
    }
    return out;
}

Catalogue load(const std::string &folder, Errors &errors) {
    Reader reader{folder, errors, {}, {}, {}, {}, {}};
    Catalogue catalogue;
    // The caller's list may already hold entries, so only growth beyond this count means that this
    // run failed.
    const std::size_t before = errors.size();
    // Without a usable schema there is nothing to hold the language files to, so they are not read
    // and the catalogue comes back empty.
    if (!reader.readSchema()) return catalogue;

    // Every JSON file beside the schema is a language of the list.
    for (const auto &entry : fs::directory_iterator(folder)) {
        // The folder can be listed at this point, as readSchema has just opened schema.json in it.
        if (entry.path().extension() != ".json" || entry.path().filename() == "schema.json") continue;
        const std::string key = entry.path().stem().string();
        if (std::find(reader.languageKeys.begin(), reader.languageKeys.end(), key) == reader.languageKeys.end())
            errors.push_back(entry.path().string() + ": not a language of schema.json");
    }

    // Holds what each file says itself, before inheritance, so a repeated text can still be told
    // from an inherited one.
    std::map<std::string, std::vector<std::optional<Message>>> own;
    for (const std::string &key : reader.languageKeys) {
        auto messages = reader.readLanguage(key);
        if (messages) own[key] = std::move(*messages);
    }
    // The code below depends on this exit. Once past it, each language has an entry in `own`, and
    // one that does not inherit has a message for each member, so the optionals can be
    // dereferenced without a test.
    if (errors.size() != before) return catalogue;

    for (const std::string &key : reader.languageKeys) {
        Language language;
        language.key = key;
        const auto base = reader.bases.find(key);
        if (base != reader.bases.end()) language.base = base->second;
        for (std::size_t i = 0; i < reader.members.size(); ++i) {
            const auto &mine = own[key][i];
            if (!language.base.empty()) {
                // The base does not inherit itself, so its own text is present.
                const auto &inherited = own[language.base][i];
                // A text that merely repeats the base is a fault: if de_AT spelled out the same
                // text as de, a later change to de would not reach it.
                if (mine && *mine == *inherited)
                    errors.push_back((std::filesystem::path(folder) / (key + ".json")).string() + ": member \"" +
                                     reader.members[i].name + "\" (" + key + "): the same text as " + language.base +
                                     "; leave it out, it is inherited");
                language.messages.push_back(mine ? *mine : *inherited);
            } else {
                // No base to fall back on; the early exit above guarantees that this text exists.
                language.messages.push_back(*mine);
            }
        }
        catalogue.languages.push_back(std::move(language));
    }
    catalogue.members = reader.members;
    catalogue.reference = reader.reference;
    // Comes last, because it compares the filled-in texts. Faults found here leave a
    // complete-looking catalogue, so the caller has to check the error list and not the contents.
    reader.checkNotes(catalogue);
    return catalogue;
}

}  // namespace catalogue_gen
