#pragma once

// How the kit lays text out in either reading direction. A text's alignment follows the
// page, not the text: in a right-to-left page every label, paragraph and field starts at
// the right edge of its box, also when the text starts with a Latin letter or a digit
// (which would make Qt align it to the left). Inside the line a text keeps its own
// direction, so a Latin server text keeps its punctuation at its own end.
//
// What reads left to right by nature (links, codes, e-mail addresses, amounts, "2 / 5",
// dates in digits, version numbers) is drawn as one isolated left-to-right run in a
// right-to-left page, so the line's order cannot turn "2 / 5" into "5 / 2". The isolates
// are added when drawing only: text(), copying and the records hold the plain text.

#include <QtWidgets/QLabel>

#include <optional>

class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QRectF;

namespace orvo {

// The alignment with its horizontal part made absolute for a view of this direction:
// leading and trailing (Qt's left and right without AlignAbsolute) are read by the view's
// direction; centred, justified and absolute alignments stay as they are.
Qt::Alignment readingAlignment(Qt::Alignment alignment, Qt::LayoutDirection direction);

// The text as a right-to-left page draws it: every stretch without right-to-left letters
// that holds a Latin letter or a digit (with the blanks and signs between such pieces, but
// not the sentence's own punctuation at its ends) wrapped in U+2066 ... U+2069. A text
// without right-to-left letters, or one that brings direction marks of its own, is
// returned as it is.
QString isolatedLtrRuns(const QString &text);
// The text without the isolates and embeddings (U+2066 ... U+2069, U+202A ... U+202E).
QString withoutDirectionMarks(QString text);

// The direction a text's lines are laid out in, which decides the order of its words and
// where its full stop goes. In a right-to-left page a text with right-to-left letters reads
// right to left whatever its first letter ("OrvoVPN يحمي اتصالك." is an Arabic sentence
// that names the product first); any other text follows its first letter, so a Latin text
// keeps its punctuation at its own end in any page and an Arabic text reads as Arabic in a
// left-to-right one.
Qt::LayoutDirection paragraphDirection(const QString &text, Qt::LayoutDirection page);

// Draws a plain text into the box as the kit's labels do, for widgets that paint their
// text themselves. The page's direction is that of the widget painted (the painter's own
// for another device): a leading or trailing alignment is read by it, the line is laid out
// in the text's paragraphDirection and a right-to-left page's left-to-right runs are
// isolated. The painter's direction is left as it was. A text drawn from the page's start
// or from an absolute edge leaves the side it was drawn from on the widget painted, for
// drawnTextAlignment (drawn_text_alignment.h).
void drawReadingText(QPainter &painter, const QRectF &box, int flags, const QString &text);

// The widget property where drawReadingText leaves the side it painted a text from.
inline constexpr char kPaintedTextAlignment[] = "orvoPaintedTextAlignment";

// A plain-text label of the kit. Its alignment is kept to the page's direction: a leading
// alignment starts at the right in a right-to-left page whatever the text, and follows
// the page when its direction changes. It draws a right-to-left page's left-to-right runs
// isolated (see isolatedLtrRuns).
class TextLabel : public QLabel {
    Q_OBJECT

public:
    explicit TextLabel(const QString &text = {}, QWidget *parent = nullptr);

    // Leading (the default), trailing, centred, or an absolute edge. QLabel's own setter
    // works too: what it set is taken as meant when the direction changes next.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment logicalAlignment() const { return logical_; }
    // What the label draws right now (with the isolates in a right-to-left page).
    QString displayText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyAlignment();
    void followParagraphDirection();

    Qt::Alignment logical_ = Qt::AlignLeading | Qt::AlignVCenter;
    Qt::Alignment applied_;
};

// The kit's label helpers: every label of a screen comes from one of them.
// A one-line label (not wrapped), keyed when a key is given.
TextLabel *textLabel(const QString &key = {}, QWidget *parent = nullptr);
// A label that wraps at word boundaries, keyed when a key is given.
TextLabel *wrappedLabel(const QString &key = {}, QWidget *parent = nullptr);
// A label that shows a picture (a logo, an emoji flag, a glyph), centred in its box.
QLabel *pictureLabel(QWidget *parent = nullptr);

// Keeps a text field's text starting at the page's reading start, whatever its first
// character, as the page's direction changes. A field that is centred stays centred.
void followReadingStart(QLineEdit *field);
void followReadingStart(QPlainTextEdit *box);

// The height a one-line text of this font takes when it mixes its own script with Latin
// letters, so that fields whose captions use different scripts line up on their inputs.
int steadyLineHeight(const QFont &font, const QString &text);

}  // namespace orvo
