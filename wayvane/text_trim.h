#pragma once

#include <QtCore/QChar>
#include <QtCore/QStringView>

namespace orvo::wayvane {

// White space as the extension's log lines are trimmed: every separator (Zs, Zl, Zp),
// TAB to CR, and NEL.
inline bool isTrimmedChar(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85) return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

inline QStringView trimmedLogText(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedChar(text[begin])) ++begin;
    while (end > begin && isTrimmedChar(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

}  // namespace orvo::wayvane
