#pragma once

#include "app/shell/app_dialog.h"

#include <QtCore/QPointer>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orvo {

class ApiProvider;
class AppCache;
class ModalPanel;
class ParagraphText;

// The terms of use and the privacy policy as the profile rows and the sign-up page show
// them. Both take the calling page, the account holder and the cache as the caller found
// them at the tap (either may be null) and end when the view is closed.
QCoro::Task<void> showTermsOfUse(QWidget *context, ApiProvider *account, AppCache *cache);
QCoro::Task<void> showPrivacyPolicy(QWidget *context, ApiProvider *account, AppCache *cache);

// The first complete legal document (both texts present): the service's current copy,
// else the stored one; null when neither has one. Failures are logged, never thrown.
QCoro::Task<std::shared_ptr<const nlohmann::ordered_json>> loadLegalDocumentForDisplay(QPointer<ApiProvider> account,
                                                                                       QPointer<AppCache> cache);

// The dialog body of one document: its text (plain, 14, line height 1.5) in a card,
// keyed "legal-document-text".
class LegalDocumentView : public DialogBody {
    Q_OBJECT

public:
    explicit LegalDocumentView(const QString &text, QWidget *parent = nullptr);
    QString text() const;

    // The app dialog with the title, the icon and one "Close" action.
    static ModalPanel *open(QWidget *context, LocalizedText title, const Glyph &icon, const QString &text);
    static QCoro::Task<QVariant> show(QWidget *context, LocalizedText title, const Glyph &icon, const QString &text);

private:
    ParagraphText *paragraph_;
};

}  // namespace orvo
