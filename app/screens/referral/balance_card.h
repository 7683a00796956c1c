#pragma once

// The wallet's teal card: the wallet's identifier and currency, the balance, the clearing
// breakdown while part of the balance is held, and the withdraw button.

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace orvo {

class AppLocalizations;
class ElidedLabel;
class FitLabel;
class OutlinedButton;

// The faint panel inside the card that splits the balance into its total, the part still
// clearing and the part that can be paid out. A press anywhere on it runs onTap.
class BalanceBreakdown : public QWidget {
public:
    explicit BalanceBreakdown(std::function<void()> onTap);

    void setTexts(const AppLocalizations &l10n);
    // In minor units.
    void setValues(qint64 balance, qint64 held, qint64 available);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> onTap_;
    QLabel *title_;
    QLabel *totalLabel_;
    QLabel *total_;
    QLabel *clearingLabel_;
    QLabel *clearing_;
    QLabel *availableLabel_;
    QLabel *available_;
};

class BalanceCard : public QWidget {
public:
    // onBreakdownTap runs on a press on the breakdown, onWithdraw on the withdraw button.
    BalanceCard(std::function<void()> onBreakdownTap, std::function<void()> onWithdraw);

    void setTexts(const AppLocalizations &l10n);
    // Amounts in minor units; the breakdown shows only while part of the balance is held.
    void setValues(const QString &walletId, qint64 balance, qint64 held, qint64 available);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *id_;
    QLabel *currency_;
    QLabel *caption_;
    FitLabel *balance_;
    BalanceBreakdown *breakdown_;
    OutlinedButton *withdraw_;
};

}  // namespace orvo
