/*
 * Turns Qt values into readable text for failed GoogleTest assertions. Strings and UTF-8 bytes
 * share one escaping routine, while lists and rectangles are put together from the printers of
 * their parts. Null and invalid values get words without quotes, so they cannot be mistaken for
 * content.
 */
#include "tests/support/printers.h"

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QString>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QRect>
#include <QtGui/QColor>

#include <cstdio>
#include <ostream>

namespace {

// A character a terminal would hide or act on is written as an escape, so two texts
// that differ only in a control character or a quote still look different.
void writeEscaped(const QString &text, std::ostream &os) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    os << out.toStdString();
}

}  // namespace

void PrintTo(const QString &value, std::ostream *os) {
    // QString compares null and empty as equal, so only the printed form tells them apart.
    if (value.isNull()) {
        *os << "null QString";
        return;
    }
    writeEscaped(value, *os);
}

void PrintTo(const QByteArray &value, std::ostream *os) {
    if (value.isNull()) {
        *os << "null QByteArray";
        return;
    }
    // Stateless makes a sequence cut off at the end an error instead of input kept for a next
    // call. Decoding happens when the result becomes a QString, so hasError() has to be asked
    // after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(value);
    if (!decoder.hasError()) {
        writeEscaped(text, *os);
        return;
    }
    std::string out = "\"";
    for (const char byte : value) {
        // Where char is signed, byte 0xFF would reach snprintf as -1 and print as FFFFFFFF instead
        // of FF.
        const auto b = static_cast<unsigned char>(byte);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b >= 0x20 && b < 0x7f) {
            out += char(b);
        } else {
            // Backslash, x, two digits and the terminating zero.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    *os << out << "\" (not UTF-8)";
}

void PrintTo(const QStringList &value, std::ostream *os) {
    *os << '{';
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(value[i], os);
    }
    *os << '}';
}

void PrintTo(const QVariant &value, std::ostream *os) {
    QString text;
    QDebug(&text).nospace() << value;
    *os << text.toStdString();
}

void PrintTo(const QPoint &value, std::ostream *os) { *os << value.x() << ',' << value.y(); }

void PrintTo(const QSize &value, std::ostream *os) { *os << value.width() << 'x' << value.height(); }

void PrintTo(const QRect &value, std::ostream *os) {
    PrintTo(value.size(), os);
    *os << " at ";
    PrintTo(value.topLeft(), os);
}

void PrintTo(const QColor &value, std::ostream *os) {
    // Without this check an invalid colour would print as #ff000000, the name of opaque black.
    if (!value.isValid()) {
        *os << "invalid QColor";
        return;
    }
    *os << value.name(QColor::HexArgb).toStdString();
}
