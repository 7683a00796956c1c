#pragma once

#include "app/screens/referral/referral_page.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <array>

class QLabel;
class QPushButton;
class QStackedWidget;
class QAbstractButton;

namespace orvo {

class ApiProvider;
class LoadingSpinner;

// The user's referral programme in four tabs (overview, rewards, network, earnings). Each
// tab loads its data on its first selection within a visit; the refresh (button or pull)
// forgets what was loaded and reloads the tab in view. The pages read everything from the
// account holder and redraw whenever it notifies.
class ReferralScreen : public QWidget, public ReferralScreenState {
    Q_OBJECT

public:
    static constexpr int kTabCount = 4;

    explicit ReferralScreen(QWidget *parent = nullptr);
    ~ReferralScreen() override;

    int currentTab() const { return currentTab_; }
    // Selects a tab as a tap on its label does; its data loads when it was not loaded yet.
    void selectTab(int index);
    const QSet<int> &loadedTabs() const { return loadedTabs_; }
    // "month" or "year": the period of the earnings tab's statistics.
    const QString &commissionPeriod() const override { return commissionPeriod_; }
    void setCommissionPeriod(const QString &period) override;

    // Loads one tab's data unless it was loaded this visit (or force); signed out, or
    // without the account holder, nothing.
    QCoro::Task<void> loadReferralTab(int tab, bool force = false);
    QCoro::Task<void> refreshReferral();

    bool isSpinnerShown() const;
    ApiProvider *account() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUnavailable();
    void buildFrame();
    void retranslate();
    void applyTheme();
    void redraw();
    void onReferralTabChanged();

    QPointer<ApiProvider> account_;
    QSet<int> loadedTabs_;
    QString commissionPeriod_ = QStringLiteral("month");
    int currentTab_ = 0;
    bool firstShown_ = false;

    QWidget *header_ = nullptr;
    QWidget *tabBar_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *unavailable_ = nullptr;
    QAbstractButton *back_ = nullptr;
    class RoundGlyphButton *refresh_ = nullptr;
    std::array<QPushButton *, kTabCount> tabs_{};
    QStackedWidget *content_ = nullptr;  // the pages, or the spinner
    QStackedWidget *pages_ = nullptr;
    LoadingSpinner *spinner_ = nullptr;
    std::array<ReferralPage *, kTabCount> pageViews_{};
};

}  // namespace orvo
