/*
 * Opens the terms and privacy views over a running application and checks which text they show:
 * the service's document, the stored one or the notice that the service is unavailable. Each case
 * sets the service's answer and the stored list, opens a view through its show function, reads
 * body and title, and closes it. All cases share one application and one store, so both sources
 * are set anew for each case, and a view must be gone before the next one opens.
 */
#include "app/shell/legal_documents.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/modal_panel.h"
#include "app/shell/paragraph_text.h"
#include "app/service/storage/preferences.h"
#include "tests/screens/english_texts.h"
#include "tests/screens/screen_host.h"
#include "tests/support/run_task.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::english;

// Only the two texts vary. The other keys are filled in, so a blank text is the sole reason a
// document can count as incomplete.
Json document(const char *terms, const char *privacy) {
    return Json{{"id", 1},
                {"hash", "h"},
                {"user_agreement", terms},
                {"privacy_policy", privacy},
                {"created_at", "2024-01-01T00:00:00Z"},
                {"updated_at", "2024-01-01T00:00:00Z"}};
}

// The views opened from a bare page over the real root, the service's copy at
// "/v1/public/legal" and the stored copy in the cache.
struct LegalViews : test::ScreenHost {
    // The body and title of the view the call opened; "<none>" when none opened.
    std::pair<QString, QString> shown(QCoro::Task<void> (*show)(QWidget *, ApiProvider *, AppCache *)) {
        QWidget *context = page();
        // Started detached so that the test can inspect the panel and close it while the task is
        // still running.
        detached(QStringLiteral("test"), show(context, &account(), &cache()));
        QPointer<ModalPanel> panel;
        // The assignment inside the condition is intended: each poll searches again and keeps what
        // it found. On a timeout the markers make the caller's comparison fail with a readable
        // value.
        if (!waitUntil([&] { return bool(panel = root().findChild<ModalPanel *>()); }))
            return {QStringLiteral("<none>"), QStringLiteral("<none>")};
        auto *view = panel->findChild<LegalDocumentView *>();
        auto *dialog = panel->findChild<AppDialog *>();
        std::pair<QString, QString> out{view ? view->text() : QStringLiteral("<no view>"),
                                        dialog ? dialog->title() : QStringLiteral("<no dialog>")};
        panel->close();
        panel->finishAnimation();
        // The panel must really be deleted here. Otherwise the next call's search could find this
        // old one and report its text.
        waitUntil([&] { return !panel; });
        return out;
    }
};

TEST_F(LegalViews, TheServicesCopyComesFirstThenTheStoredOneAndBlankTextsCountAsNone) {
    struct Case {
        const char *name;
        std::optional<Json> served;  // none: the service fails
        std::optional<Json> stored;  // the list in the store (it keeps complete documents only)
        QString terms;
        QString privacy;
    };
    const QString unavailable = english().serviceUnavailable();
    // The first case also covers trimming: "  Served terms \n" is shown as "Served terms". In the
    // third, the blank privacy text discards the whole served document, so even its usable terms
    // give way to the stored ones and the two views never mix sources.
    const Case cases[] = {
        {"the service's copy over the stored one", document("  Served terms \n", "Served privacy"),
         Json::array({document("Stored terms", "Stored privacy")}), QStringLiteral("Served terms"),
         QStringLiteral("Served privacy")},
        {"the stored copy when the service fails", std::nullopt,
         Json::array({document("Stored terms", "Stored privacy")}), QStringLiteral("Stored terms"),
         QStringLiteral("Stored privacy")},
        {"a blank privacy text makes the document skipped for both", document("Served terms", "  \n "),
         Json::array({document("Stored terms", "Stored privacy")}),
         QStringLiteral("Stored terms"), QStringLiteral("Stored privacy")},
        {"nothing complete anywhere", document("Served terms", ""), std::nullopt, unavailable, unavailable},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.served)
            answer("GET", QStringLiteral("/v1/public/legal"), 0, QByteArray::fromStdString(Json{{"legal", *c.served}}.dump()));
        else
            answer("GET", QStringLiteral("/v1/public/legal"), 500, "null");
        // The store holds the list under test (a successful sync replaces it).
        auto store = [&] {
            // A failed assertion leaves only this lambda, not the test. The removal matters for
            // the last case, which would otherwise find the document stored by the case before it.
            if (c.stored) ASSERT_TRUE(cache().saveLegalDocuments(*c.stored));
            else prefs().remove(QStringLiteral("hestral.orvovpn.v1.legal_documents"));
        };
        store();
        const auto terms = shown(&showTermsOfUse);
        EXPECT_EQ(terms.first, c.terms);
        EXPECT_EQ(terms.second, english().termsOfUse());
        // Seeded again, since opening the terms may have replaced the list with the served
        // document.
        store();
        const auto privacy = shown(&showPrivacyPolicy);
        EXPECT_EQ(privacy.first, c.privacy);
        EXPECT_EQ(privacy.second, english().privacyPolicy());
    }
}

TEST_F(LegalViews, WithoutHoldersThereIsNoDocumentAndTheViewSaysSo) {
    start();
    // An empty optional is turned into null as well, so the comparison accepts either form of
    // having no document.
    EXPECT_EQ(test::runTask(loadLegalDocumentForDisplay(nullptr, nullptr)).value_or(nullptr), nullptr);
    detached(QStringLiteral("test"), showTermsOfUse(page(), nullptr, nullptr));
    QPointer<ModalPanel> panel;
    ASSERT_TRUE(waitUntil([&] { return bool(panel = root().findChild<ModalPanel *>()); }));
    auto *view = panel->findChild<LegalDocumentView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), english().serviceUnavailable());
    // The application is running and could be asked, but without a holder the view must not send a
    // request.
    EXPECT_EQ(requestsTo("/v1/public/legal"), 0);
    // Its one action only closes it.
    auto *dialog = panel->findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->actionButton()->text(), english().close());
    dialog->actionButton()->click();
    // Ends the closing animation at once, so the wait below is for the deletion alone.
    panel->finishAnimation();
    EXPECT_TRUE(waitUntil([&] { return !panel; }));
}

}  // namespace
}  // namespace orvo
