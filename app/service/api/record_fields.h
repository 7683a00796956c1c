#pragma once

// Reading the members of a service record strictly: an absent or null member gives the
// caller's default, a member of the wrong JSON type fails the decode with FormatError
// naming the key. Every record decoder of the service client reads through these, so a
// type rule or a message is the same in every record.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvo::fields {

using Json = nlohmann::ordered_json;

// The key a message names. Some records name themselves in their messages as well:
// Key{"days", "a bonus"} reads "\"days\" of a bonus is not a number".
struct Key {
    const char *name;
    const char *record = nullptr;

    Key(const char *name) : name(name) {}  // NOLINT: a plain key converts implicitly
    Key(const char *name, const char *record) : name(name), record(record) {}
};

// "\"key\"", or "\"key\" of <record>".
QString keyName(Key key);

// The member, or null when it is absent or JSON null (or the value is not an object).
const Json *member(const Json &object, const char *key);

// FormatError "<what> is not a JSON object" unless the value is an object.
void requireObject(const Json &json, const char *what);

// A member that must be there: FormatError "\"key\" is missing" when absent or null.
// (Records whose missing keys are not a type mismatch check presence themselves.)
const Json &required(const Json &object, const char *key);

// ---- Values

// A text, else FormatError "... is not a text".
QString asText(const Json &value, Key key);
// A whole number within 64 bits: a real number fails ("... is not an integer"), an
// unsigned one above the signed range too ("... is out of range").
qint64 asInteger(const Json &value, Key key);
// Any value as text: a text as it is, anything else in its JSON form; none for null.
std::optional<QString> asAnyText(const Json &value);
// A count read leniently (byte counts): a real number is rounded down, one beyond 64
// bits is held at the limit; none for a value that is no number.
std::optional<qint64> asLenientCount(const Json &value);

// ---- Members: absent or null gives the default

std::optional<QString> optionalText(const Json &object, Key key);
QString text(const Json &object, Key key, const QString &absent = {});

// A member the service may send as a text or as another value (identifiers, loosely
// typed fields): a text as it is, anything else in its JSON form. Never fails.
std::optional<QString> optionalAnyText(const Json &object, const char *key);
QString anyText(const Json &object, const char *key);

std::optional<bool> optionalFlag(const Json &object, Key key);
bool flag(const Json &object, Key key, bool absent = false);

// A whole number, as asInteger reads it.
std::optional<qint64> optionalInteger(const Json &object, Key key);
qint64 integer(const Json &object, Key key, qint64 absent = 0);

// Any JSON number, as a real number.
std::optional<double> optionalNumber(const Json &object, Key key);
double number(const Json &object, Key key, double absent = 0);

// A list, or null when absent; FormatError "\"key\" is not a list" for another value.
const Json *optionalList(const Json &object, const char *key);
// An object, or null when absent; FormatError "\"key\" is not a JSON object".
const Json *optionalObject(const Json &object, const char *key);

// ---- Times

// A server time given as a text; absent, null or "" give now. A value that is not a
// text fails ("... is not a text"), a text that is not a time fails naming the key
// ("... is not a time: <text>").
QDateTime time(const Json &object, Key key);
// The same for records that take a time in any JSON form: a value that is not a text
// is read in its JSON form, so it fails as "... is not a time: <form>".
QDateTime timeOfAnyForm(const Json &object, Key key);
// A server time given as a text, or none: absent, null, "" and a text that is not a
// time give none; a value that is not a text fails ("... is not a text").
std::optional<QDateTime> optionalTime(const Json &object, Key key);

// ---- Writing

Json jsonText(const QString &s);

}  // namespace orvo::fields
