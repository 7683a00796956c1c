/*
 * Builds a page with the kit's views in their various states, opens a dialog over it and grabs the
 * window, six times: three languages by two themes. Each run has its own log capture and its own
 * window, so nothing carries over from one combination to the next. Theme, language and direction
 * are set before the views are built, and the log is read after the grab, so that messages from
 * building, laying out and painting all count.
 */
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/cards.h"
#include "app/shell/list_views.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/settings_section.h"
#include "tests/shell/kit_window.h"
#include "tests/support/log_capture.h"

#include <QtCore/QDir>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// Every kit view of the page, drawn in both themes and in a left-to-right, a
// right-to-left and a Chinese language, draws without a Qt warning. With
// ORVO_KIT_SHOTS set to a folder, the pictures are written there to look at.
TEST(KitRenderTest, EveryViewDrawsInBothThemesAndLanguagesWithoutAWarning) {
    const QString shots = qEnvironmentVariable("ORVO_KIT_SHOTS");
    for (const char *language : {"en", "ar", "zh"}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << language << (dark ? " dark" : " light"));
            // Declared before the window, so it catches messages from the window's construction
            // too and outlives it.
            test::LogCapture log;
            test::KitWindow kit({900, 1000});
            kit.scope.setLocale(Locale(QString::fromUtf8(language)));
            // The direction is set by hand here; of the three languages, Arabic alone is mirrored.
            kit.window.setLayoutDirection(QString::fromUtf8(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
            kit.setDark(dark);
            const auto l = AppLocalizations::of(&kit.window);
            // The texts below are read through this pointer, so the test ends here without it.
            ASSERT_TRUE(l);
            // Read after setDark(), or the window behind the views would keep the other theme's
            // colours.
            QPalette palette = kitTheme(&kit.window).palette();
            kit.window.setPalette(palette);
            kit.window.setAutoFillBackground(true);

            // The layout sits on the page, which becomes the parent and owner of the views added
            // below.
            auto *column = new QVBoxLayout(kit.page);
            column->setSpacing(12);
            auto *title = new SectionTitle(l->dashboard());
            column->addWidget(title);
            auto *button = new ActionButton(l->loginAgain(), 56);
            button->setGlyph(Glyph::signIn);
            column->addWidget(button);
            auto *busy = new ActionButton(l->loginAgain(), 48);
            busy->setLoading(true);
            column->addWidget(busy);
            auto *off = new ActionButton(l->close(), 48);
            off->setEnabled(false);
            column->addWidget(off);
            auto *back = new RoundBackButton;
            column->addWidget(back);
            column->addWidget(new LoadingSpinner(24, 3));
            auto *card = new TitledCard(l->profile(), Glyph::circleInfo);
            card->addChild(new InfoRow(l->statusLabel(), l->connectedStatus()));
            card->addChild(new InfoRow(l->appName(), QString(), new QLabel(QStringLiteral("1.0"))));
            column->addWidget(card);
            // The empty callback makes this row a tappable one, while the SurfaceCard after it is
            // given no callback.
            column->addWidget(new IconTextRow(Glyph::circleInfo, QColor(0x15, 0x9E, 0x9A), l->appName(),
                                              l->sessionExpiredMessage(), nullptr, [] {}));
            column->addWidget(new SurfaceCard(new QLabel(l->connectAction())));
            auto *open = new SettingsSection(Glyph::circleInfo, l->profile(), new QLabel(l->sessionExpiryExplanation()),
                                             new QLabel(QStringLiteral("copy")), true, QStringLiteral("badge"));
            // One section is drawn open, with its trailing view and badge, and the next one
            // closed.
            open->setExpanded(true, false);
            column->addWidget(open);
            column->addWidget(new SettingsSection(Glyph::circleInfo, l->dashboard(), new QLabel(l->connectAction())));
            auto *list = new BuilderListView([&](int i) { return new QLabel(QString::number(i)); }, 5);
            list->setFixedHeight(60);
            column->addWidget(list);
            auto *padded = new PaddedListView({new QLabel(l->profile()), new QLabel(l->dashboard())}, {8, 8, 8, 8});
            padded->setFixedHeight(60);
            column->addWidget(padded);
            // Takes up the spare height, so the views above are not stretched to fill the page.
            column->addStretch(1);
            QCoreApplication::processEvents();

            ModalPanel *panel = openInfoDialog(kit.page, l->appName(), l->sessionExpiredMessage());
            // Brings the panel to its end state, so the picture does not catch it halfway through
            // opening.
            panel->finishAnimation();
            QCoreApplication::processEvents();
            const QImage picture = kit.window.grab().toImage();
            EXPECT_FALSE(picture.isNull());
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                // Gives names such as kit-ar-dark.png, one for each combination, so no run
                // overwrites another's picture.
                picture.save(QStringLiteral("%1/kit-%2-%3.png").arg(shots, QString::fromUtf8(language),
                                                                  dark ? "dark" : "light"));
            }
            // The types are compared as numbers, and QtDebugMsg is the only one below
            // QtWarningMsg; a line of another type fails the run and its text is printed.
            for (const auto &line : log.lines())
                EXPECT_LT(line.type, QtWarningMsg) << line.text.toStdString();
        }
    }
}

}  // namespace
}  // namespace orvo
