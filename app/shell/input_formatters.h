#pragma once

#include <QtCore/QString>

#include <functional>

class QPlainTextEdit;

namespace orvo {

// The text of an edit box and its selection (anchor and cursor, equal when nothing is
// selected). Formatters see the value before an edit and the value the edit made, and
// answer the value the box keeps; typing, pasting and deleting all take that one path.
struct EditValue {
    QString text;
    int anchor = 0;
    int cursor = 0;

    static EditValue at(QString text, int cursor) { return {std::move(text), cursor, cursor}; }
    static EditValue atEnd(QString text) {
        const int end = int(text.size());
        return {std::move(text), end, end};
    }
    bool operator==(const EditValue &) const = default;
};

// Keeps only the digits 0-9; the selection moves with the characters it stood between.
EditValue digitsOnly(const EditValue &oldValue, const EditValue &newValue);

// The edit of one box of the code field. An edit that leaves two or more characters in
// the box (a paste, or a digit typed into a box that holds one) is a code: its digits go
// to onPaste, and the box keeps the first digit. With no digit in it, the box keeps the
// last character. Anything shorter passes unchanged.
class CodeDigitsFormatter {
public:
    explicit CodeDigitsFormatter(std::function<void(const QString &digits)> onPaste = {})
        : onPaste_(std::move(onPaste)) {}

    EditValue format(const EditValue &oldValue, const EditValue &newValue) const;

private:
    std::function<void(const QString &)> onPaste_;
};

// The new text in upper case, its selection kept (within the text).
struct UpperCaseFormatter {
    EditValue format(const EditValue &oldValue, const EditValue &newValue) const;
};
EditValue upperCase(const EditValue &oldValue, const EditValue &newValue);

// Cuts the box's text to its first limit characters, the cursor kept where it stood or
// at the new end; true when there was something to cut. A box whose typing stops at a
// limit calls it on every change, so a paste stops there too.
bool cutPlainTextAt(QPlainTextEdit *box, int limit);

}  // namespace orvo
