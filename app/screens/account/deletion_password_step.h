#pragma once

// The first step of deleting the account: the warning, for a user-name account the notice
// that no code will come, the password, the main button and "Cancel".

#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace orvo {

class AccountIconDisc;
class AppLocalizations;
class DangerButton;
class GlyphIcon;

class DeletionPasswordStep : public QWidget {
    Q_OBJECT

public:
    // onPasswordChanged follows every edit of the password; onContinue runs when the main
    // button's tap check lets a press through; onCancel on "Cancel".
    DeletionPasswordStep(std::function<void(const QString &)> onPasswordChanged, std::function<void()> onContinue,
                         std::function<void()> onCancel, QWidget *parent = nullptr);

    QLineEdit *passwordField() const { return password_; }
    // A user-name account sees the notice and deletes with the main button at once; the
    // button acts only with a password, and shows progress while the account is busy.
    void showState(bool usernameAccount, bool hasPassword, bool busy, const AppLocalizations &strings);
    void retranslate(const AppLocalizations &strings);
    void applyTheme();

private:
    AccountIconDisc *warningDisc_;
    QLabel *deleteTitle_;
    QLabel *deleteLead_;
    QWidget *warningBox_;
    GlyphIcon *warningIcon_;
    QLabel *warningTitle_;
    QLabel *warningText_;
    QWidget *usernameNotice_;
    GlyphIcon *usernameNoticeIcon_;
    QLabel *usernameNoticeText_;
    QWidget *passwordBox_;
    GlyphIcon *passwordIcon_;
    QLabel *passwordLabel_;
    QLineEdit *password_;
    DangerButton *continue_;
    QAbstractButton *cancel_;
};

}  // namespace orvo
