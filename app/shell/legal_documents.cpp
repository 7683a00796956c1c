/*
 * Fetches the terms of use or the privacy policy and shows the text in a dialog with one closing
 * action. The two entry points differ in key, title and icon and share showDocument, which loads a
 * document, picks the text under the key and awaits the dialog. Loading asks the account first and
 * the cache second. Because these are coroutines, the page, account or cache may be destroyed
 * during a wait, so they are held through QPointer and tested again afterwards.
 */
#include "app/shell/legal_documents.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/legal_document.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/cards.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QDebug>
#include <QtWidgets/QBoxLayout>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;
using Document = std::shared_ptr<const Json>;

constexpr int kLegalDocumentDisplayLimit = 60000;

// Material "description".
const Glyph kDocumentGlyph{Glyph::materialIcons, 0xE873};

// The column inside the body: the body's own 16 above and below and these 8 make the
// text stand 24 clear of every edge.
QWidget *documentColumn(ParagraphText *paragraph) {
    // Made without a parent and handed to the DialogBody constructor; the card joins it through
    // the layout.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    // Scaled once, when the column is built, which is why open and show initialise ScreenScale
    // before they create the view.
    const int edge = qRound(ScreenScale::scale(8));
    layout->setContentsMargins(0, edge, 0, edge);
    layout->setSpacing(0);
    auto *card = new TitledCard;
    card->addChild(paragraph);
    layout->addWidget(card);
    return column;
}

// The strings in force at the context, or an English set built at the first need and kept for
// later calls, so the caller gets a message even with no catalogue above the page.
std::shared_ptr<const AppLocalizations> stringsFor(const QObject *context) {
    if (auto found = AppLocalizations::of(context)) return found;
    static const std::shared_ptr<const AppLocalizations> english =
        AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return english;
}

// The document's text of the key, trimmed, when there is something in it.
QString documentText(const Document &document, const char *key) {
    // A null document or one that is not an object gives an empty text, which showDocument
    // replaces with a message.
    if (!document || !document->is_object()) return {};
    const auto it = document->find(key);
    // The type is tested first because get<std::string> throws on a number or a null.
    if (it == document->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

// The key is a bare pointer read after the first wait, so it must outlive that wait; both callers
// pass string literals. Title and icon are taken by value and live in the coroutine's frame.
QCoro::Task<void> showDocument(QWidget *context, ApiProvider *account, AppCache *cache, const char *key,
                               LocalizedText title, Glyph icon) {
    // Taken before the first wait, as the raw pointer cannot tell whether the page has been
    // deleted since.
    const QPointer<QWidget> page(context);
    const Document document = co_await loadLegalDocumentForDisplay(account, cache);
    // With the page gone there is nothing to open the dialog over, so the task ends quietly.
    if (!page) co_return;
    QString text = documentText(document, key);
    // A failed load, a missing key and a text of blanks alike open the dialog with this message
    // instead of the document.
    if (text.isEmpty()) text = stringsFor(page)->serviceUnavailable();
    co_await LegalDocumentView::show(page, std::move(title), icon, text);
}

}  // namespace

// The pointers are taken by value, so the frame holds its own guarded copies, which turn null if
// the objects die during the wait. Both attempts catch everything, and null is the answer when
// neither finds a complete document.
QCoro::Task<Document> loadLegalDocumentForDisplay(QPointer<ApiProvider> account, QPointer<AppCache> cache) {
    if (account) {
        try {
            const std::vector<JsonValue> synced = co_await account->syncLegalDocuments();
            // The holder hands out complete documents only; checked again all the same,
            // so a holder that ever hands out more cannot put an empty text on show.
            for (const JsonValue &document : synced)
                if (document && isCompleteLegalDocument(*document)) co_return document;
        } catch (...) {
            // Logged and not rethrown, so a failed synchronisation still goes on to the stored
            // copy.
            qWarning().noquote() << QStringLiteral("Failed to synchronize legal document for display: ") +
                                        exceptionText(std::current_exception());
        }
    }
    // Tested only now, after the wait above, since the cache may have been deleted in the
    // meantime.
    if (!cache) co_return Document();
    try {
        const AppCache::Json stored = cache->loadLegalDocuments();
        if (!stored) co_return Document();
        const std::vector<Document> complete = completeLegalDocuments(*stored);
        // The first complete document wins; if the stored ones are all incomplete, control falls
        // through to the null result.
        if (!complete.empty()) co_return complete.front();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Failed to load cached legal document: ") +
                                    exceptionText(std::current_exception());
    }
    co_return Document();
}

QCoro::Task<void> showTermsOfUse(QWidget *context, ApiProvider *account, AppCache *cache) {
    // The title is a lookup rather than a fixed string, so it can be read again when the language
    // changes.
    co_await showDocument(context, account, cache, "user_agreement",
                          LocalizedText([](const AppLocalizations &l) { return l.termsOfUse(); }), kDocumentGlyph);
}

QCoro::Task<void> showPrivacyPolicy(QWidget *context, ApiProvider *account, AppCache *cache) {
    co_await showDocument(context, account, cache, "privacy_policy",
                          LocalizedText([](const AppLocalizations &l) { return l.privacyPolicy(); }),
                          Glyph::shieldOutlined);
}

// ---- LegalDocumentView

LegalDocumentView::LegalDocumentView(const QString &text, QWidget *parent)
    : DialogBody(documentColumn(new ParagraphText), parent), paragraph_(child()->findChild<ParagraphText *>()) {
    // The paragraph is created inside the base class's initialiser, before this class's fields
    // exist, so the field gets it back by searching the child the base now holds.
    paragraph_->setObjectName(QStringLiteral("legal-document-text"));
    paragraph_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    paragraph_->setLineHeight(1.5);
    // An agreement is read in whole and runs to many pages: it keeps a limit of its own,
    // as far as one width can be laid out without stalling the window.
    paragraph_->setDisplayLimit(kLegalDocumentDisplayLimit);
    paragraph_->setText(text);
    ParagraphText *paragraph = paragraph_;
    // KitHooks runs the callback at once and again on each theme change, so this also sets the
    // first colour. The lambda holds the paragraph, not the view.
    new KitHooks(paragraph, [paragraph] { paragraph->setColour(kitTheme(paragraph).scheme.onSurface); });
}

QString LegalDocumentView::text() const { return paragraph_->text(); }

// Hands back the panel straight away, where show gives a task to await.
ModalPanel *LegalDocumentView::open(QWidget *context, LocalizedText title, const Glyph &icon, const QString &text) {
    // Must come before the view is built, because its constructor reads scaled font and edge
    // sizes.
    ScreenScale::init(context);
    const LocalizedText close = LocalizedText::Lookup([](const AppLocalizations &l) { return l.close(); });
    return openAppDialog(context, std::move(title), icon, new LegalDocumentView(text), DialogAction::closing(close));
}

// Not a coroutine itself: the scale is set and the view built before the task is returned.
// showDocument awaits that task, so it ends with the dialog.
QCoro::Task<QVariant> LegalDocumentView::show(QWidget *context, LocalizedText title, const Glyph &icon,
                                              const QString &text) {
    ScreenScale::init(context);
    const LocalizedText close = LocalizedText::Lookup([](const AppLocalizations &l) { return l.close(); });
    return showAppDialog(context, std::move(title), icon, new LegalDocumentView(text), DialogAction::closing(close));
}

}  // namespace orvo
