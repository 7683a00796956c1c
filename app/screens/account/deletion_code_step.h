#pragma once

// The second step of deleting an e-mail account: where the code went, the six code
// cells with their error line, the verify button and the resend line with its countdown.

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace orvo {

class AccountIconDisc;
class AppLocalizations;
class CodeInputField;
class DangerButton;
class LinkText;

class DeletionCodeStep : public QWidget {
    Q_OBJECT

public:
    // onComplete runs when the sixth cell is filled, onEdited on any change of the cells,
    // onVerify when the verify button's tap check lets a press through, onResend on a tap
    // of the available resend line.
    DeletionCodeStep(std::function<void()> onComplete, std::function<void()> onEdited, std::function<void()> onVerify,
                     std::function<void()> onResend, QWidget *parent = nullptr);

    CodeInputField *codeInput() const { return code_; }
    void showState(const QString &email, bool busy);
    // An empty error leaves the cells in their normal look and hides the line.
    void showCodeError(const QString &error);
    // Available below one second left, else the countdown, which does not react.
    void showResend(int secondsLeft, const AppLocalizations &strings);
    void retranslate(const AppLocalizations &strings);
    void applyTheme();

private:
    AccountIconDisc *mailDisc_;
    QLabel *codeTitle_;
    QLabel *codeSentLine_;
    QLabel *codeAddress_;
    QLabel *deliveryHint_;
    CodeInputField *code_;
    QLabel *codeErrorLabel_;
    DangerButton *verify_;
    LinkText *resend_;
};

}  // namespace orvo
