#pragma once

// The form through which an administrator sends a notice to all users: a title of 5 to
// 100 and a message of at least 10 characters (both trimmed), checked only when sending.
// The dialog stays open and busy while the notice is sent and closes only once it went
// out, so a failed send keeps what was typed.

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace orvo {

class ActionButton;
class AppLocalizations;
class GlyphIcon;

namespace notices {

inline constexpr int kTitleInputLimit = 100;
inline constexpr int kMessageInputLimit = 5000;

// The rule text for a title whose trimmed length is outside 5-100, else nothing.
std::optional<QString> validateNoticeTitle(const QString &text, const AppLocalizations &strings);
// The rule text for a message of fewer than 10 trimmed characters, else nothing.
std::optional<QString> validateNoticeMessage(const QString &text, const AppLocalizations &strings);

}  // namespace notices

class NoticeComposeDialog : public QWidget {
    Q_OBJECT

public:
    // Sends the trimmed title and message; answers whether the notice went out.
    using Publish = std::function<QCoro::Task<bool>(QString title, QString message)>;

    NoticeComposeDialog(Publish publish, QWidget *layer);
    ~NoticeComposeDialog() override;

    // Puts the dialog on the dialog layer of the root above the context.
    static NoticeComposeDialog *open(QWidget *context, Publish publish);

    QLineEdit *titleField() const { return title_; }
    QPlainTextEdit *messageField() const { return message_; }
    bool isBusy() const { return busy_; }
    bool isClosed() const { return closed_; }

    // Checks both inputs (showing the rule under each refused one) and, when both pass,
    // sends them.
    QCoro::Task<void> submitCompose();
    // Closes without sending; nothing while a send runs.
    void cancel();

signals:
    // The notice went out (the dialog closes) or was refused (it stays open).
    void published(bool sent);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close();
    void setBusy(bool busy);
    void retranslate();
    void applyTheme();
    void updateCounters();
    void place();

    Publish publish_;
    bool busy_ = false;
    bool closed_ = false;
    QWidget *card_;
    GlyphIcon *megaphone_;
    QLabel *heading_;
    QLabel *titleLabel_;
    QLineEdit *title_;
    QLabel *titleCounter_;
    QLabel *titleError_;
    QLabel *messageLabel_;
    QPlainTextEdit *message_;
    QLabel *messageCounter_;
    QLabel *messageError_;
    QAbstractButton *cancel_;
    ActionButton *submit_;
    QAction *titleIcon_ = nullptr;
};

}  // namespace orvo
