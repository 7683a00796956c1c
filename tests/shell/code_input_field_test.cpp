/*
 * Checks the code entry from its text rules up to what is painted. The formatters and the layout
 * are plain functions, so tables of input and expected output cover them without a field. The
 * fixture then builds a CodeInputField in a shown window, drives it with key clicks and clipboard
 * pastes, and records its two callbacks in lists, so tests can check how often each ran as well as
 * the code it passed. The last two tests grab images and measure how close the painted pixels come
 * to a theme colour.
 */
#include "app/shell/code_input_field.h"
#include "app/shell/input_formatters.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"
#include "tests/support/recording_haptics.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvo {
namespace {

// Both ends of the selection move back by the number of characters dropped before them. In "x1y2z"
// with 1 to 4 selected, one dropped character precedes the start and two precede the end, which
// gives 0 to 2 in "12".
TEST(InputFormattersTest, DigitsOnlyKeepsTheSelectionWithItsCharacters) {
    struct Case {
        EditValue in, out;
    };
    const Case cases[] = {
        {EditValue::at("7", 1), EditValue::at("7", 1)},
        {EditValue::at("a", 1), EditValue::at("", 0)},
        {EditValue::at("12-34-56", 8), EditValue::at("123456", 6)},
        {EditValue::at("1a2", 2), EditValue::at("12", 1)},
        {{"x1y2z", 1, 4}, {"12", 0, 2}},
        {EditValue::at("٣", 1), EditValue::at("", 0)},  // only 0-9 are digits of a code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.text.toStdString());
        EXPECT_EQ(digitsOnly({}, c.in), c.out);
    }
}

// A single character passes through even when it is no digit. From two characters on, the digits
// are collected and handed to the callback while the box keeps the first: "12-34-56" reports
// "123456" and leaves "1". Without a digit the callback stays silent.
TEST(InputFormattersTest, TwoOrMoreCharactersInABoxAreACode) {
    struct Case {
        QString text;
        QString kept;
        std::optional<QString> pasted;
    };
    const Case cases[] = {
        {"", "", std::nullopt},
        {"4", "4", std::nullopt},
        {"x", "x", std::nullopt},
        {"12-34-56", "1", "123456"},
        {"49", "4", "49"},
        {"ab", "b", std::nullopt},  // no digit: the last character stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Declared anew for each case, so a value left by an earlier callback cannot pass for this
        // one. An empty optional means the callback did not run, which differs from running with
        // an empty string.
        std::optional<QString> pasted;
        const CodeDigitsFormatter formatter([&pasted](const QString &digits) { pasted = digits; });
        const EditValue out = formatter.format({}, EditValue::atEnd(c.text));
        EXPECT_EQ(out.text, c.kept);
        EXPECT_EQ(out.cursor, int(c.kept.size()));
        EXPECT_EQ(pasted, c.pasted);
    }
}

TEST(InputFormattersTest, UpperCaseKeepsTheSelection) {
    EXPECT_EQ(upperCase({}, {"ab12c", 1, 3}), (EditValue{"AB12C", 1, 3}));
    // Longer or shorter in upper case, the selection stays inside the text.
    EXPECT_EQ(upperCase({}, EditValue::at("ß", 1)).text, QStringLiteral("SS"));
    const EditValue shortened = upperCase({}, EditValue::at("ŉ", 1));
    // Only the bound is checked, as a cursor past the end of the text would be invalid whatever
    // the letter turns into.
    EXPECT_LE(shortened.cursor, shortened.text.size());
}

// The limit is 4 and the return value tells whether anything was cut. The cursor ends at the
// smaller of its old position and the limit, so 2 stays 2 and 6 becomes 4.
TEST(InputFormattersTest, CutPlainTextKeepsTheCursorWithinTheLimit) {
    struct Case {
        const char *text;
        int cursor;
        bool cut;
        const char *left;
        int cursorAfter;
    } cases[] = {
        {"abcdef", 2, true, "abcd", 2},  // typed in the middle: the cursor stays there
        {"abcdef", 6, true, "abcd", 4},  // pasted at the end: the cursor at the new end
        {"abcd", 1, false, "abcd", 1},   // at the limit nothing changes
    };
    for (const Case &c : cases) {
        QPlainTextEdit box;
        box.setPlainText(QString::fromLatin1(c.text));
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(c.cursor);
        // textCursor() hands out a copy, so moving it has no effect on the box until it is set
        // back.
        box.setTextCursor(cursor);
        EXPECT_EQ(cutPlainTextAt(&box, 4), c.cut) << c.text << " " << c.cursor;
        EXPECT_EQ(box.toPlainText(), QString::fromLatin1(c.left)) << c.text << " " << c.cursor;
        EXPECT_EQ(box.textCursor().position(), c.cursorAfter) << c.text << " " << c.cursor;
    }
}

// Taking 2 for all four gaps inside the groups, the row is 6 x 42 + 4 x 2 + 36 = 296 wide. In 600
// it starts at 152 and ends at 448. In 200 the padding of 16 on each side leaves 168, so the row
// shrinks to about 0.57.
TEST(CodeInputLayoutTest, TwoGroupsOfThreeScaledDownToFit) {
    const ScreenMetrics metrics(1440, 900);  // design sizes as they are
    const auto wide = code_input::layoutFor(600, 56, metrics);
    EXPECT_DOUBLE_EQ(wide.fit, 1.0);
    EXPECT_EQ(wide.cells[0].size(), QSizeF(42, 56));
    EXPECT_DOUBLE_EQ(wide.cells[1].left(), wide.cells[0].right() + 2);
    EXPECT_DOUBLE_EQ(wide.cells[3].left(), wide.cells[2].right() + 8 + 20 + 8);
    EXPECT_DOUBLE_EQ(wide.dash.width(), 20);
    EXPECT_DOUBLE_EQ(wide.cells[0].left(), 600 - wide.cells[5].right());  // centred
    EXPECT_LT(wide.dash.center().y(), 28);                                // a little above the middle

    // A field narrower than the row with its padding scales the row down.
    const auto narrow = code_input::layoutFor(200, 56, metrics);
    EXPECT_LT(narrow.fit, 1.0);
    EXPECT_NEAR(narrow.cells[0].left(), 16, 1e-9);
    EXPECT_NEAR(narrow.cells[5].right(), 184, 1e-9);
}

// The window owns the field as its child. The haptics recorder is not passed to the field, so it
// is declared first to be in place before any field exists.
struct CodeFieldFixture : ::testing::Test {
    test::RecordingHaptics haptics;
    QWidget window;
    CodeInputField *field = nullptr;
    QStringList changes;
    QStringList completions;

    void SetUp() override { make(); }

    // Starts over with an empty field and empty records, so a test can call it again between
    // rounds. The old field is deleted before the lists are cleared, which keeps its callbacks out
    // of the new records.
    void make() {
        delete field;
        changes.clear();
        completions.clear();
        field = new CodeInputField([this](const QString &code) { completions << code; },
                                   [this](const QString &code) { changes << code; }, &window);
        field->setObjectName(QStringLiteral("reset-code"));
        field->setGeometry(0, 0, 480, 80);
        window.resize(480, 80);
        window.show();
        // Comes after show(), because a widget that is not yet visible gets the focus only once it
        // is shown.
        field->focusFirst();
    }

    QLineEdit *focused() const {
        const int index = field->focusedCell();
        return index < 0 ? nullptr : field->cell(index);
    }
    // Looks up the focused box on each call, so a row of calls follows the field as it moves the
    // focus. The assertion leaves only this helper, not the calling test.
    void type(int key) {
        QLineEdit *cell = focused();
        ASSERT_TRUE(cell);
        QTest::keyClick(cell, Qt::Key(key));
    }
    void paste(int index, const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        field->cell(index)->setFocus();
        // Puts the cursor at the end with nothing selected, so the paste adds to what the box
        // holds instead of replacing a selection.
        field->cell(index)->end(false);
        field->cell(index)->paste();
    }
    QStringList boxes() const {
        QStringList out;
        for (int i = 0; i < 6; ++i) out << field->cell(i)->text();
        return out;
    }
};

TEST_F(CodeFieldFixture, TypingMovesBoxByBoxAndCompletesOnce) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(field->cell(i)->objectName(), QStringLiteral("code-cell-%1").arg(i));
    EXPECT_EQ(field->cell(0)->echoMode(), QLineEdit::Password);
    // A code reads left to right in right-to-left languages too.
    window.setLayoutDirection(Qt::RightToLeft);
    EXPECT_LT(field->cell(0)->x(), field->cell(5)->x());
    EXPECT_EQ(field->focusedCell(), 0);

    for (int digit = 1; digit <= 6; ++digit) {
        type(Qt::Key_0 + digit);
        // The focus goes to the box after the one just filled; after the sixth digit there is
        // none, so it stays at index 5.
        EXPECT_EQ(field->focusedCell(), std::min(digit, 5));
        EXPECT_EQ(completions.size(), digit == 6 ? 1 : 0);
    }
    EXPECT_EQ(changes, (QStringList{"1", "12", "123", "1234", "12345", "123456"}));
    EXPECT_EQ(completions, QStringList{"123456"});
    EXPECT_EQ(field->code(), QStringLiteral("123456"));
    EXPECT_EQ(haptics.fired.size(), 6);

    // Erasing a box moves back one.
    field->cell(3)->setFocus();
    field->cell(3)->end(false);
    QTest::keyClick(field->cell(3), Qt::Key_Backspace);
    EXPECT_EQ(field->focusedCell(), 2);
    // The code joins the boxes and skips empty ones: without the 4 it is "12356", with no mark of
    // where the gap is.
    EXPECT_EQ(changes.last(), QStringLiteral("12356"));

    // A letter is no edit at all.
    field->cell(3)->setFocus();
    QTest::keyClick(field->cell(3), Qt::Key_A);
    EXPECT_EQ(field->cell(3)->text(), QString());
    EXPECT_EQ(field->focusedCell(), 3);
    // Six typed digits and one erasure make seven; the letter adds none.
    EXPECT_EQ(changes.size(), 7);

    field->clear();
    EXPECT_EQ(field->code(), QString());
    EXPECT_EQ(field->focusedCell(), 0);
    // Clearing the field is not a completion, so the count stays at the one from typing.
    EXPECT_EQ(completions.size(), 1);
}

// The code is spread from box 0 wherever it was pasted, and the whole paste counts as one change,
// not one per box.
TEST_F(CodeFieldFixture, APastedCodeFillsAllBoxesFromWhicheverBox) {
    for (int box = 0; box < 6; ++box) {
        SCOPED_TRACE(box);
        make();
        paste(box, QStringLiteral("12-34-56"));
        EXPECT_EQ(boxes(), (QStringList{"1", "2", "3", "4", "5", "6"}));
        EXPECT_EQ(field->focusedCell(), 5);
        EXPECT_EQ(changes, QStringList{"123456"});
        EXPECT_EQ(completions, QStringList{"123456"});
    }

    // A short code fills what it has and waits for the rest.
    make();
    paste(2, QStringLiteral("1234"));
    EXPECT_EQ(boxes(), (QStringList{"1", "2", "3", "4", "", ""}));
    // Four digits fill boxes 0 to 3, so the focus waits at index 4 and the two typed digits below
    // complete the code.
    EXPECT_EQ(field->focusedCell(), 4);
    EXPECT_EQ(changes, QStringList{"1234"});
    EXPECT_TRUE(completions.isEmpty());
    type(Qt::Key_5);
    type(Qt::Key_6);
    EXPECT_EQ(completions, QStringList{"123456"});
}

// Box 2 already holds "3", so typing 9 behind it makes "39", which the field treats like a pasted
// code. The focus lands after the two digits, at index 2.
TEST_F(CodeFieldFixture, ADigitTypedIntoAFullBoxSpreadsFromTheFirst) {
    paste(0, QStringLiteral("123456"));
    ASSERT_EQ(completions.size(), 1);
    field->cell(2)->setFocus();
    field->cell(2)->end(false);
    QTest::keyClick(field->cell(2), Qt::Key_9);
    // "39" is a code of two digits: boxes 0 and 1 take it, the rest stay.
    EXPECT_EQ(boxes(), (QStringList{"3", "9", "3", "4", "5", "6"}));
    EXPECT_EQ(field->focusedCell(), 2);
    EXPECT_EQ(changes.last(), QStringLiteral("393456"));
    // All six boxes were full before and after this edit, so it is reported as a change but not as
    // another completion.
    EXPECT_EQ(completions.size(), 1);
}

TEST_F(CodeFieldFixture, TheErrorLookBordersEveryBox) {
    const ThemeData light = buildLightTheme();
    // Takes the focus away from the boxes so that all six are compared in the same state.
    field->clearFocus();
    window.setFocus();
    // How close the left edge of a box comes to the error colour (the closest of the
    // pixels across the edge, as antialiasing spreads it).
    const auto errorDistance = [&](int box) {
        // The same layout function with the field's real size and scale tells where to sample, so
        // the test needs no pixel positions of its own.
        const auto layout = code_input::layoutFor(field->width(), field->height(), ScreenScale::current());
        const QRectF cell = layout.cells[box];
        const QImage image = field->grab().toImage();
        const QColor error = light.scheme.error;
        // Larger than any possible distance, which is at most 3 x 255 = 765, so the first pixel
        // replaces it.
        int best = 1000;
        for (int x = int(cell.left()) - 1; x <= int(cell.left()) + 3; ++x) {
            const QColor c = image.pixelColor(x, int(cell.center().y()));
            best = std::min(best, std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) +
                                      std::abs(c.blue() - error.blue()));
        }
        return best;
    };
    for (int box = 0; box < 6; ++box) EXPECT_GT(errorDistance(box), 150) << box;
    field->setShowError(true);
    // The limits of 60 with the error and 150 without it leave a gap, so blended edge pixels
    // cannot blur the two looks.
    for (int box = 0; box < 6; ++box) EXPECT_LT(errorDistance(box), 60) << box;
    field->setShowError(false);
    EXPECT_GT(errorDistance(0), 150);
}

// The typed digits show as dots in the theme's text colour: in the dark theme they read
// on the dark boxes as they do in the light one, also when the field was made inside a
// part of the page that joined the window only later, as pages build their steps.
TEST(CodeFieldThemeTest, TheDotsTakeTheThemesTextColour) {
    for (const bool dark : {false, true}) {
        test::KitWindow kit({480, 80});
        kit.setDark(dark);
        auto *step = new QWidget;
        auto *field = new CodeInputField({}, {}, step);
        field->setGeometry(0, 0, 480, 80);
        // The field exists before its parent joins the themed page, so it has to pick up the
        // colours afterwards. Setting a parent also hides the widget, which is why show() follows.
        step->setParent(kit.page);
        step->setGeometry(0, 0, 480, 80);
        step->show();
        for (int i = 0; i < 6; ++i) field->cell(i)->setText(QStringLiteral("7"));
        // Lets posted events, such as style and palette changes, be handled before the image is
        // taken.
        QCoreApplication::processEvents();
        const QColor text = (dark ? buildDarkTheme() : buildLightTheme()).scheme.onSurface;
        const QImage image = field->cell(0)->grab().toImage();
        int best = 1000;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::min(best, std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                                          std::abs(c.blue() - text.blue()));
            }
        // One close pixel is enough: the edges of a dot blend with the box, but its middle should
        // carry the text colour.
        EXPECT_LT(best, 40) << (dark ? "dark" : "light") << ": no dot pixel near " << text.name().toStdString();
    }
}

}  // namespace
}  // namespace orvo
