#pragma once

// The wallet ("/wallet"): the balance with the part still clearing and the part that can
// be paid out, the transactions with a credit/debit filter, and the withdrawal: the checks
// before the form opens and the request the form's submit sends.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvo {

class ApiProvider;
class BalanceCard;
class LoadingSpinner;
class TransactionFilterBar;
struct WithdrawalAccount;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

class WalletScreen : public QWidget {
    Q_OBJECT

public:
    explicit WalletScreen(QWidget *parent = nullptr);
    ~WalletScreen() override;

    // "all", "credit" or "debit".
    const QString &filter() const { return filter_; }
    void setFilter(const QString &filter);

    // Reloads the wallet and the referral rules together (signed in only), then redraws.
    QCoro::Task<void> refreshWallet();
    // The withdraw button: sign-in, payout configuration and minimum, then the form. At
    // most one form at a time: a call while the rules load or a form is open does nothing.
    QCoro::Task<void> openWithdrawal(qint64 availableBalance);
    // The form's submit: sends the payout account and reports the outcome. form is the
    // open form (the dialog): a failure is shown only while it is, a success always
    // (through the wallet or the root once the form has gone), with the wallet refreshed.
    static QCoro::Task<void> submitWithdrawal(QPointer<WalletScreen> wallet, QPointer<QWidget> form,
                                              WithdrawalAccount account);

    void showTransactionDetails(const JsonValue &record);
    void showCommissionBalanceInfo();

    bool isSpinnerShown() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void retranslate();
    void applyTheme();
    void redraw();
    void rebuildList();
    ApiProvider *account() const;

    QPointer<ApiProvider> account_;
    QString filter_ = QStringLiteral("all");
    bool started_ = false;
    bool openingWithdrawal_ = false;    // the withdraw button's rules load is running
    QPointer<QWidget> withdrawalForm_;  // the open withdrawal form

    QLabel *title_ = nullptr;
    QToolButton *refresh_ = nullptr;
    BalanceCard *card_ = nullptr;
    TransactionFilterBar *filterBar_ = nullptr;
    QStackedWidget *listStates_ = nullptr;  // spinner, rows, empty
    LoadingSpinner *spinner_ = nullptr;
    QWidget *rows_ = nullptr;
    QVBoxLayout *rowsColumn_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QWidget *emptyIcon_ = nullptr;
};

}  // namespace orvo
