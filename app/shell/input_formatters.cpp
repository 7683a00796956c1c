/*
 * Turns the value an edit made into the value the box keeps. The formatters look at the new value
 * alone and ignore the old one, while cutPlainTextAt changes a live box itself.
 */
#include "app/shell/input_formatters.h"

#include <QtGui/QTextCursor>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

namespace orvo {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The position in the filtered text of a position in the unfiltered one.
int keptBefore(const QString &text, int position) {
    // The clamp keeps the iterator range inside the text. For "12a4" with the cursor at 3, two
    // digits stand before it, so it lands at 2 in "124".
    const int end = std::clamp(position, 0, int(text.size()));
    return int(std::count_if(text.begin(), text.begin() + end, isAsciiDigit));
}

}  // namespace

EditValue digitsOnly(const EditValue &, const EditValue &newValue) {
    QString kept;
    kept.reserve(newValue.text.size());
    for (QChar c : newValue.text)
        if (isAsciiDigit(c)) kept.append(c);
    return {kept, keptBefore(newValue.text, newValue.anchor), keptBefore(newValue.text, newValue.cursor)};
}

EditValue CodeDigitsFormatter::format(const EditValue &, const EditValue &newValue) const {
    if (newValue.text.size() < 2) return newValue;
    QString digits;
    for (QChar c : newValue.text)
        if (isAsciiDigit(c)) digits.append(c);
    if (digits.isEmpty()) return EditValue::atEnd(newValue.text.right(1));
    // With "37" in the box, the callback gets "37" and the box keeps "3".
    if (onPaste_) onPaste_(digits);
    return EditValue::atEnd(digits.left(1));
}

EditValue upperCase(const EditValue &oldValue, const EditValue &newValue) {
    return UpperCaseFormatter().format(oldValue, newValue);
}

EditValue UpperCaseFormatter::format(const EditValue &, const EditValue &newValue) const {
    EditValue out{newValue.text.toUpper(), newValue.anchor, newValue.cursor};
    // Upper case can be longer or shorter ("ß" is "SS"): the selection stays inside.
    const int end = int(out.text.size());
    out.anchor = std::clamp(out.anchor, 0, end);
    out.cursor = std::clamp(out.cursor, 0, end);
    return out;
}

bool cutPlainTextAt(QPlainTextEdit *box, int limit) {
    const QString text = box->toPlainText();
    if (text.size() <= limit) return false;
    // Read before setPlainText, which moves the cursor to the start. With a limit of 5, a cursor
    // at 8 goes to 5 and one at 2 stays. The change signal setPlainText sends may call this again;
    // the text then fits, so that call returns false.
    const int position = qMin<int>(box->textCursor().position(), limit);
    box->setPlainText(text.left(limit));
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(position);
    box->setTextCursor(cursor);
    return true;
}

}  // namespace orvo
