#include "app/shell/drawn_text_alignment.h"
#include "app/shell/elided_label.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/text_label.h"
#include "tests/support/drawn_text.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace orvo {
namespace {

const QString kArabicBefore = QString::fromUtf8("الأجهزة المتصلة: ");
const QString kArabicAfter = QString::fromUtf8(" في حسابك");

// Where each character's glyph is drawn when the line is laid out right to left (-1 for
// one that draws nothing).
QList<qreal> visualPositions(const QString &shown) {
    QTextLayout layout(shown, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    QList<qreal> xs;
    for (int i = 0; i < shown.size(); ++i) {
        const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
        xs << (runs.isEmpty() || runs[0].positions().isEmpty() ? -1 : runs[0].positions()[0].x());
    }
    return xs;
}

// Whether the value's characters are drawn left to right, in their own order, inside the
// right-to-left line.
bool readsInOrder(const QString &shown, const QString &value) {
    const qsizetype at = withoutDirectionMarks(shown).indexOf(value);
    if (at < 0) return false;
    const QList<qreal> xs = visualPositions(shown);
    qreal previous = -1;
    for (int i = 0, p = 0; i < shown.size(); ++i) {
        if (withoutDirectionMarks(QString(shown[i])).isEmpty()) continue;
        if (p >= at && p < at + value.size() && !shown[i].isSpace()) {
            if (xs[i] <= previous) return false;
            previous = xs[i];
        }
        ++p;
    }
    return true;
}

// Texts that read left to right by nature keep their order in an Arabic line, and the
// label's text (what is copied and compared) holds no marks.
TEST(TextLabelTest, LeftToRightRunsKeepTheirOrderInARightToLeftLine) {
    const QStringList values = {QStringLiteral("2 / 5"),
                                QStringLiteral("2026-12-18"),
                                QStringLiteral("support@demo.example.invalid"),
                                QStringLiteral("https://orvo.example/r/AB12?c=7"),
                                QStringLiteral("#1042"),
                                QStringLiteral("US$ 1,250.00"),
                                QStringLiteral("1.4.2 (37)")};
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString line = kArabicBefore + value + kArabicAfter;
        TextLabel *label = textLabel({}, &page);
        label->setText(line);
        EXPECT_EQ(label->text(), line);
        const QString shown = label->displayText();
        EXPECT_NE(shown, line);
        EXPECT_EQ(withoutDirectionMarks(shown), line);
        EXPECT_TRUE(readsInOrder(shown, value));
        // The sentence's own colon and blanks stay outside the run.
        EXPECT_TRUE(shown.contains(QChar(0x2066) + value + QChar(0x2069)));
    }
    // What the plain line gets wrong, and the check above would see.
    for (const char *value : {"2 / 5", "2026-12-18", "#1042"})
        EXPECT_FALSE(readsInOrder(kArabicBefore + QString::fromLatin1(value) + kArabicAfter, QString::fromLatin1(value)))
            << value;
}

TEST(TextLabelTest, RunsAreIsolatedOnlyWhereTheyMeetRightToLeftText) {
    struct Case {
        const char *text;
        const char *shown;  // with "<" and ">" for the isolate's start and end
    };
    const Case cases[] = {
        {"Thanks for the report.", "Thanks for the report."},           // no right-to-left letters
        {"2 / 5", "2 / 5"},
        {"رقم BSB", "رقم <BSB>"},
        {"تم الدفع (2 / 5).", "تم الدفع <(2 / 5)>."},                   // the sentence's full stop stays out
        {"OrvoVPN يحمي اتصالك", "<OrvoVPN> يحمي اتصالك"},
        {"الرصيد: A$ 12.50، الرسوم: $3", "الرصيد: <A$ 12.50>، الرسوم: <$3>"},
        {"سطر 1\n2 سطر", "سطر <1>\n<2> سطر"},                           // a line break ends a run
        {"\u2066x\u2069 مرحبا", "\u2066x\u2069 مرحبا"},                 // marks of its own: left alone
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        QString expected = QString::fromUtf8(c.shown);
        if (!text.contains(QChar(0x2066))) {
            expected.replace(QLatin1Char('<'), QChar(0x2066));
            expected.replace(QLatin1Char('>'), QChar(0x2069));
        }
        EXPECT_EQ(isolatedLtrRuns(text), expected);
    }
    // A left-to-right page draws every text as it is.
    QWidget page;
    TextLabel *label = textLabel({}, &page);
    label->setText(QString::fromUtf8("رقم BSB"));
    EXPECT_EQ(label->displayText(), label->text());
}

// Every text view starts at the page's reading start whatever the text's first character;
// a plain Qt label, which aligns by its text, is what the gallery's check tells apart.
TEST(TextLabelTest, TextViewsAlignToThePageNotToTheirText) {
    const QString latinFirst = QString::fromUtf8("OrvoVPN يحمي اتصالك");
    const QString arabicFirst = QString::fromUtf8("يحمي OrvoVPN اتصالك");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction);
        const Qt::Alignment start = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        QWidget page;
        page.setLayoutDirection(direction);
        for (const QString &text : {latinFirst, arabicFirst}) {
            SCOPED_TRACE(text.toStdString());
            TextLabel *label = wrappedLabel(QStringLiteral("label"), &page);
            label->setText(text);
            EXPECT_EQ(drawnTextAlignment(label), start);
            auto *elided = new ElidedLabel(text, 1, &page);
            EXPECT_EQ(drawnTextAlignment(elided), start);
            auto *paragraph = new ParagraphText(text, &page);
            EXPECT_EQ(drawnTextAlignment(paragraph), start);
            auto *field = new QLineEdit(text, &page);
            followReadingStart(field);
            EXPECT_EQ(drawnTextAlignment(field), start);
            auto *box = new QPlainTextEdit(text, &page);
            followReadingStart(box);
            EXPECT_EQ(drawnTextAlignment(box), start);
        }
        // Centred stays centred; an absolute edge stays put.
        TextLabel *centred = textLabel({}, &page);
        centred->setText(latinFirst);
        centred->setAlignment(Qt::AlignHCenter);
        EXPECT_EQ(drawnTextAlignment(centred), Qt::AlignHCenter);
        TextLabel *right = textLabel({}, &page);
        right->setText(latinFirst);
        right->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        EXPECT_EQ(drawnTextAlignment(right), Qt::AlignRight);
        // Trailing is the other edge.
        TextLabel *trailing = textLabel({}, &page);
        trailing->setText(arabicFirst);
        trailing->setAlignment(Qt::AlignTrailing);
        EXPECT_EQ(drawnTextAlignment(trailing), direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
    }
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    QLabel plain(latinFirst, &page);
    EXPECT_EQ(drawnTextAlignment(&plain), Qt::AlignLeft);
    EXPECT_FALSE(drawnTextAlignment(pictureLabel(&page)).has_value());
}

TEST(TextLabelTest, ViewsFollowThePageWhenItsDirectionChanges) {
    QWidget page;
    TextLabel *label = textLabel({}, &page);
    label->setText(QStringLiteral("OrvoVPN"));
    auto *field = new QLineEdit(QStringLiteral("user@example.invalid"), &page);
    followReadingStart(field);
    auto *centred = new QLineEdit(QStringLiteral("123456"), &page);
    centred->setAlignment(Qt::AlignCenter);
    followReadingStart(centred);
    page.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(drawnTextAlignment(label), Qt::AlignRight);
    EXPECT_EQ(drawnTextAlignment(field), Qt::AlignRight);
    EXPECT_EQ(drawnTextAlignment(centred), Qt::AlignHCenter);
    page.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(drawnTextAlignment(label), Qt::AlignLeft);
    EXPECT_EQ(drawnTextAlignment(field), Qt::AlignLeft);
}

// The columns of the picture that hold ink (anything darker than the white ground).
std::pair<int, int> inkColumns(const QImage &image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

// What is drawn, not only what is set: a label's line and a paragraph that start with
// "OrvoVPN" in an Arabic page end at the right edge and leave the left empty.
TEST(TextLabelTest, ALatinFirstTextIsDrawnFromTheRightInARightToLeftPage) {
    const QString text = QString::fromUtf8("OrvoVPN يحمي اتصالك.");
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    page.resize(600, 60);
    TextLabel *label = textLabel({}, &page);
    label->setText(text);
    auto *paragraph = new ParagraphText(text, &page);
    for (QWidget *view : std::initializer_list<QWidget *>{label, paragraph}) {
        SCOPED_TRACE(view->metaObject()->className());
        view->setGeometry(0, 0, 600, 60);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        EXPECT_EQ(drawnTextAlignment(view), Qt::AlignRight);
        const auto [left, right] = inkColumns(view->grab().toImage());
        ASSERT_GE(right, 0);
        EXPECT_GT(right, 590);
        EXPECT_GT(left, 300);
    }
    // The paragraph keeps the whole text, without marks.
    EXPECT_EQ(paragraph->text(), text);
}

// A widget that paints its one line itself, as chips and pickers do.
class PaintedLine : public QWidget {
public:
    using QWidget::QWidget;
    QString text;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        drawReadingText(painter, QRectF(rect()), Qt::AlignLeading | Qt::AlignVCenter, text);
    }
};

// Each text view lays a text out in its paragraph direction: an Arabic sentence reads from
// the right even when it names the product first, a Latin text keeps its full stop at its
// own end in an Arabic page, and an Arabic text reads from the right in an English page.
// Read from the pieces each view draws, in the order a reader meets them.
TEST(TextLabelTest, EachTextReadsInItsParagraphDirectionFromThePageStart) {
    struct Case {
        Qt::LayoutDirection page;
        const char *text;
        bool readsFromTheRight;
    };
    const Case cases[] = {
        {Qt::RightToLeft, "OrvoVPN يحمي اتصالك.", true},
        {Qt::RightToLeft, "أجهزتك: 2 / 5.", true},
        {Qt::RightToLeft, "Thanks for the report.", false},
        {Qt::LeftToRight, "يحمي OrvoVPN اتصالك.", true},
        {Qt::LeftToRight, "Thanks for the report.", false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.page);
        QWidget page;
        page.setLayoutDirection(c.page);
        page.resize(600, 40);
        TextLabel *label = textLabel(QStringLiteral("label"), &page);
        TextLabel *selectable = textLabel(QStringLiteral("selectable"), &page);
        selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *elided = new ElidedLabel(text, 1, &page);
        auto *paragraph = new ParagraphText(text, &page);
        auto *painted = new PaintedLine(&page);
        painted->text = text;
        for (TextLabel *l : {label, selectable}) {
            l->setText(text);
            l->setContentsMargins(0, 0, 0, 0);
        }
        for (QWidget *view : std::initializer_list<QWidget *>{label, selectable, elided, paragraph, painted}) {
            SCOPED_TRACE(view->metaObject()->className() + (" " + view->objectName().toStdString()));
            view->setGeometry(0, 0, 600, 40);
            const QList<test::DrawnText> pieces = test::drawnTexts(view);
            ASSERT_FALSE(pieces.isEmpty());
            EXPECT_EQ(test::readingOrder(pieces, c.readsFromTheRight), QString(text).remove(QLatin1Char(' ')));
            const auto [left, right] = test::inkSpan(pieces);
            if (c.page == Qt::RightToLeft) {
                EXPECT_GT(right, 596);
                EXPECT_EQ(drawnTextAlignment(view), Qt::AlignRight);
            } else {
                EXPECT_LT(left, 4);
                EXPECT_EQ(drawnTextAlignment(view), Qt::AlignLeft);
            }
        }
        // The copy is the plain text.
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(paragraph->text(), text);
    }
}

TEST(TextLabelTest, CaptionsOfEitherScriptTakeOneHeight) {
    const QFont font = QApplication::font();
    EXPECT_EQ(steadyLineHeight(font, QString::fromUtf8("رقم BSB")), steadyLineHeight(font, QString::fromUtf8("الاسم")));
}

}  // namespace
}  // namespace orvo
