#pragma once

// The withdrawal form: the user picks the currency to be paid in, sees the fee, the
// conversion and roughly what arrives, enters the account details that currency needs
// and submits them to the callback, which sends them. The form itself sends nothing.

#include "app/screens/referral/withdrawal_currencies.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orvo {

class ActionButton;
class CurrencyPicker;
class FormTextField;
class GlyphIcon;
class UnsupportedCurrencyPanel;
class WithdrawalSummary;
struct WithdrawalAccount;
namespace wallet_ui {
class Rule;
}

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

class WithdrawalScreen : public QWidget {
    Q_OBJECT

public:
    // Awaited with the composed values; the form expects no value back.
    using OnSubmit = std::function<QCoro::Task<void>(WithdrawalAccount)>;

    // availableBalance in minor units; payoutConfig the payout map of the referral rules
    // (null counts as empty).
    WithdrawalScreen(qint64 availableBalance, JsonValue payoutConfig, OnSubmit onSubmit, QWidget *parent = nullptr);
    ~WithdrawalScreen() override;

    qint64 availableBalance() const { return availableBalance_; }
    const QSet<QString> &supportedCodes() const { return supportedCodes_; }
    const std::vector<WithdrawalCurrency> &currencies() const { return currencies_; }
    const WithdrawalCurrency &selectedCurrency() const { return currencies_[selected_]; }
    bool isSelectedSupported() const;
    // Selects the currency as a tap on its menu row does (closing the menu, emptying all
    // inputs but the name); an unknown code changes nothing.
    void selectCurrency(const QString &code);

    // The fee in minor units ("withdrawal_fee_config" cut to an integer; 0 when it is
    // missing or not a number), the factor of the selected currency ("rate_fee_config";
    // 1 when there is none or it is not a number), and what follows from them.
    qint64 withdrawalFee() const;
    double conversionRate() const;
    double conversionFeePercent() const;
    // In major units of the wallet currency.
    double withdrawalReceivedAmount() const;

    QString inputText(WithdrawalInput input) const;
    FormTextField *field(WithdrawalInput input) const { return fields_[std::size_t(input)]; }
    // The message under the input, empty when it has none.
    QString inputError(WithdrawalInput input) const;

    bool isSubmitting() const { return isSubmitting_; }
    // Checks the shown inputs and, when all pass, awaits the callback with their values.
    QCoro::Task<void> submitWithdrawalForm();

    bool isMenuOpen() const;
    void setMenuOpen(bool open);
    qreal menuMaxHeight() const { return menuMaxHeight_; }
    // The height the menu may take now.
    int menuHeightLimit() const;

    // False once the panel holding the form has begun to close.
    bool isStillShown() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildBody();
    QWidget *buildDetails();
    void applyTheme();
    void retranslate();
    void redraw();
    void showErrors();
    void setSubmitting(bool submitting);
    void measureMenuRoom();
    WithdrawalInputTexts inputTexts() const;

    enum class InputError { none, empty, tooLong };

    qint64 availableBalance_;
    JsonValue payoutConfig_;
    OnSubmit onSubmit_;
    QSet<QString> supportedCodes_;
    std::vector<WithdrawalCurrency> currencies_;
    std::size_t selected_ = 0;
    bool isSubmitting_ = false;
    bool panelHooked_ = false;
    qreal menuMaxHeight_ = 0;
    std::array<InputError, kWithdrawalInputCount> errors_{};

    QLabel *title_ = nullptr;
    QLabel *availableLine_ = nullptr;
    QToolButton *close_ = nullptr;
    wallet_ui::Rule *divider_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QLabel *targetLabel_ = nullptr;
    CurrencyPicker *picker_ = nullptr;
    UnsupportedCurrencyPanel *unsupported_ = nullptr;
    WithdrawalSummary *summary_ = nullptr;
    QWidget *instructionsBox_ = nullptr;
    QLabel *instructions_ = nullptr;
    QLabel *instructionsNote_ = nullptr;
    std::array<FormTextField *, kWithdrawalInputCount> fields_{};
    QWidget *notice_ = nullptr;
    QLabel *noticeText_ = nullptr;
    GlyphIcon *noticeIcon_ = nullptr;
    ActionButton *submit_ = nullptr;
};

}  // namespace orvo
