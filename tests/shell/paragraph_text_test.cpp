#include "app/shell/paragraph_text.h"
#include "tests/shell/kit_window.h"

#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

namespace orvo {
namespace {

const QChar kEllipsis(0x2026);

// The cut never splits what a reader sees as one character: a surrogate pair, a letter
// with its combining mark, a flag of two regional indicators.
TEST(TextForDisplayTest, CutsAtTheLastCharacterBoundaryWithinTheLimit) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");    // one code point, two UTF-16 units
    const QString accented = QStringLiteral("e\u0301");            // e + combining acute
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // regional indicators F R
    struct Case {
        const char *name;
        QString text;
        int limit;
        QString shown;
    };
    const Case cases[] = {
        {"shorter than the limit", QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {"exactly the limit", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"plain cut", QStringLiteral("abcdefgh"), 5, QStringLiteral("abcde") + kEllipsis},
        {"limit inside a surrogate pair", QStringLiteral("abcd") + face + QStringLiteral("xyz"), 5,
         QStringLiteral("abcd") + kEllipsis},
        {"pair ends at the limit", QStringLiteral("abc") + face + QStringLiteral("xyz"), 5,
         QStringLiteral("abc") + face + kEllipsis},
        {"combining mark after the limit", QStringLiteral("abcd") + accented + QStringLiteral("xyz"), 5,
         QStringLiteral("abcd") + kEllipsis},
        {"limit inside a flag", QStringLiteral("abc") + flag + QStringLiteral("xyz"), 5,
         QStringLiteral("abc") + kEllipsis},
        {"nothing fits", face + QStringLiteral("abc"), 1, QString(kEllipsis)},
    };
    for (const Case &c : cases) EXPECT_EQ(textForDisplay(c.text, c.limit), c.shown) << c.name;
}

// Megabytes of service text: the paragraph keeps the whole text but lays out only what it
// shows, once per width, however often a layout pass or a paint asks.
TEST(ParagraphTextTest, LaysOutAHugeTextOnlyUpToTheLimitAndOncePerWidth) {
    QString sentence = QStringLiteral("The service will be down for maintenance tonight. ");
    QString megabyte;
    megabyte.reserve(1 << 20);
    while (megabyte.size() < (1 << 20)) megabyte += sentence + (megabyte.size() % 4000 < 60 ? QStringLiteral("\n") : QString());
    const QString word(100 * 1024, QLatin1Char('w'));
    struct Case {
        const char *name;
        QString text;
    };
    for (const Case &c : {Case{"one megabyte of sentences", megabyte}, Case{"one word of 100 KB", word}}) {
        SCOPED_TRACE(c.name);
        test::KitWindow kit;
        auto *scroll = new QScrollArea(kit.page);
        scroll->setWidgetResizable(true);
        auto *paragraph = new ParagraphText(c.text);
        scroll->setWidget(paragraph);
        scroll->resize(320, 400);
        scroll->show();
        QCoreApplication::processEvents();
        paragraph->grab();

        EXPECT_EQ(paragraph->text(), c.text);  // what a copy takes
        EXPECT_LE(paragraph->displayedText().size(), kServerTextDisplayLimit + 1);
        EXPECT_TRUE(paragraph->displayedText().endsWith(kEllipsis));
        const qint64 afterShowing = paragraph->laidOutCharacters();
        EXPECT_GT(afterShowing, 0);
        // The widths of a layout pass, each laid out once.
        EXPECT_LE(afterShowing, 4 * (kServerTextDisplayLimit + 1));

        for (int i = 0; i < 20; ++i) {
            paragraph->heightForWidth(paragraph->width());
            paragraph->sizeHint();
            paragraph->minimumSizeHint();
            paragraph->update();
            QCoreApplication::processEvents();
        }
        paragraph->grab();
        EXPECT_EQ(paragraph->laidOutCharacters(), afterShowing);

        paragraph->setText(c.text);  // the same text again is no change
        paragraph->heightForWidth(paragraph->width());
        EXPECT_EQ(paragraph->laidOutCharacters(), afterShowing);
    }
}

}  // namespace
}  // namespace orvo
