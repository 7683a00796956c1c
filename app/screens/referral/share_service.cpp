/*
 * Offers a text and an optional picture in a dialog and reports whether the user passed them on.
 * Callers reach the service through current(), which gives the installed replacement or else one
 * shared panel. share() builds the buttons, opens the dialog and waits; each button ends that wait
 * through closePanel with a result, and share() turns the result into an outcome or an exception.
 * A failed save therefore travels from the button to the caller as the dialog's result.
 */
#include "app/screens/referral/share_service.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/messenger.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/glyph.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>

#include <stdexcept>

namespace orvo {

namespace {

ShareService *installed = nullptr;

// Writes the picture where the user picks; false when no place was picked.
bool savePictureAs(QWidget *context, const QByteArray &png) {
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                              .filePath(QStringLiteral("orvovpn.png"));
    // The picker starts in the user's pictures folder with a ready file name. Cancelling gives an
    // empty path, which is reported as false and not as an error.
    const QString path = QFileDialog::getSaveFileName(context, {}, start, QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an earlier picture of that name intact. A short write counts as a failure too.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
    return true;
}

// The panel: the text, then "Copy" and, with a picture, "Save image".
class SharePanel : public ShareService {
public:
    QCoro::Task<Outcome> share(QWidget *context, QString text, QByteArray png, QRect) override {
        if (!context) throw std::runtime_error("no view to share from");
        const auto strings = AppLocalizations::of(context);
        if (!strings) throw std::runtime_error("no texts for the view");
        auto *inner = new QWidget;
        auto *body = new DialogBody(inner);
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(int(ScreenScale::scale(12)));
        auto *copy = new ActionButton(strings->copyAction());
        copy->setObjectName(QStringLiteral("share-panel-copy"));
        // Text and picture are captured by value, so the handler does not depend on the
        // coroutine's parameters.
        copy->setOnPressed([body, text, png] {
            auto *mime = new QMimeData;
            mime->setText(text);
            if (!png.isEmpty()) mime->setImageData(QImage::fromData(png, "PNG"));
            // setMimeData takes ownership of the data; without a clipboard nobody does, so it is
            // deleted here.
            if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(mime);
            else delete mime;
            closePanel(body, int(Outcome::shared));
        });
        column->addWidget(copy);
        if (!png.isEmpty()) {
            auto *save = new ActionButton(strings->saveImage());
            save->setObjectName(QStringLiteral("share-panel-save"));
            save->setOnPressed([body, png] {
                try {
                    // When the picker is cancelled the panel stays open, and the user can still
                    // copy or try again.
                    if (savePictureAs(body, png)) closePanel(body, int(Outcome::shared));
                } catch (const std::exception &e) {
                    // An exception must not escape into Qt's event handling, so its text becomes
                    // the panel's result and share() throws it again.
                    closePanel(body, QString::fromStdString(e.what()));
                }
            });
            column->addWidget(save);
        }
        // Named first: a temporary made in a co_await's call is copied bitwise by g++ 12.
        const LocalizedText title = [](const AppLocalizations &l) { return l.shareVia(); };
        const DialogAction closeAction = DialogAction::closing([](const AppLocalizations &l) { return l.close(); });
        QCoro::Task<QVariant> shown = showAppDialog(context, title, Glyph::share, body, closeAction);
        const QVariant result = co_await std::move(shown);
        if (result.typeId() == QMetaType::QString) throw std::runtime_error(result.toString().toStdString());
        // The validity check matters: Outcome::shared is 0, and an invalid QVariant also converts
        // to 0, so a result without a value would otherwise count as shared.
        co_return result.isValid() && result.toInt() == int(Outcome::shared) ? Outcome::shared : Outcome::dismissed;
    }
};

}  // namespace

ShareService &ShareService::current() {
    if (installed) return *installed;
    static SharePanel panel;
    return panel;
}

void ShareService::install(ShareService *service) { installed = service; }

}  // namespace orvo
