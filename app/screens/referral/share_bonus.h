#pragma once

// The share bonus is claimed by sharing the referral invitation: after its dialog
// (share_bonus_dialog.h), the target sheet lets the user pick the system share sheet,
// WhatsApp or Telegram.

#include "app/shell/glyph.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class ActionButton;
class ModalPanel;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// --- the share targets ------------------------------------------------------------------------

enum class ShareTarget { system = 0, whatsapp = 1, telegram = 2 };
constexpr int kShareTargetCount = 3;

// A messaging service's share link: its name, the link with its placeholders (from the
// settings) and the name a failure to open it gives.
struct ShareTargetTemplate {
    QString name;
    QString urlTemplate;
    QString errorName;
};
// The row of WhatsApp or Telegram; none for the system share sheet.
std::optional<ShareTargetTemplate> shareTargetTemplate(ShareTarget target);

// The template with every "{message}", then every "{url}", then every "{title}" replaced
// by the value percent-encoded as one URI component.
QString fillShareTemplate(const QString &urlTemplate, const QString &message, const QString &url,
                          const QString &title);

// The filled link when it may be handed to the desktop: https with a host. Settings come
// from a deployment's file, so any other scheme is refused rather than launched.
std::optional<QUrl> shareTargetUrl(const QString &filled);

// Opens the filled link in the external application; false when it is not https or
// nothing was launched.
bool openShareTargetUrl(const QString &filled);

// --- the views --------------------------------------------------------------------------------

// The target picker ("share-target-sheet"): three quarters of the window tall, the
// targets ("share-target-0|1|2", the first selected) and the confirm button
// ("share-target-confirm"). The confirm runs the share with the selected target; further
// presses are ignored while a run waits.
class ShareTargetSheet : public QWidget {
    Q_OBJECT

public:
    using Runner = std::function<void(ShareTargetSheet *sheet, int index)>;

    explicit ShareTargetSheet(JsonValue bonus, QWidget *parent = nullptr);

    const JsonValue &bonus() const { return bonus_; }
    int selectedIndex() const { return selectedIndex_; }
    void select(int index);
    // What the confirm does; the sheet calls it with itself and the selected index.
    void setRunner(Runner runner) { runner_ = std::move(runner); }
    // Set while a run waits for the code and the links.
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    void confirm();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void retranslate();

    JsonValue bonus_;
    int selectedIndex_ = 0;
    bool running_ = false;
    Runner runner_;
    QList<QWidget *> tiles_;
    QWidget *handle_ = nullptr;
    QWidget *header_ = nullptr;
    ActionButton *confirm_ = nullptr;
};

}  // namespace orvo
