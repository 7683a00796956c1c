#pragma once

// JSON string texts written and read without the JSON library: a proxy configuration
// stored or handed over as one text is megabytes, and the library goes through it one
// character at a time, several times over.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <optional>

namespace orvo::platform::netext {

// The JSON form of UTF-8 text, quotes included, byte for byte as the JSON library
// writes it (short escapes where JSON has them, \u00XX for the other control
// characters, everything else as it is). None when the text is not UTF-8.
std::optional<QByteArray> jsonStringText(QByteArrayView utf8);

// Whether `text` is a JSON string that uses only the short escapes (\" \\ \/ \b \f \n
// \r \t) and holds UTF-8: true or false. None when it may still be one that only the
// JSON parser can judge (it holds a \u escape).
std::optional<bool> isPlainJsonString(QByteArrayView text);

// The UTF-8 value of a text that isPlainJsonString passed.
QByteArray plainJsonStringValue(QByteArrayView text);

}  // namespace orvo::platform::netext
