#pragma once

// The membership tab ("/shop"): whether the account's membership runs, as a trial or
// not at all, until when and how long is left, as the account holder has it at each
// moment; a signed-out user is invited to sign in. Below it stand the bonus cards. The
// page loads no membership of its own: a refresh started anywhere shows here at once.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

namespace orvo {

class ApiProvider;
class BonusSection;
class LogoHeader;
class SectionStack;
class SectionTitle;
class TabPageBody;

// The membership area ("shop-membership-section"): the signed-out card, or, for a
// signed-in user, the loading card while the membership refreshes, else the empty state
// or the membership's card. It follows every change of the account holder, building a
// card anew only when another one is due.
class MembershipSection : public QWidget {
    Q_OBJECT

public:
    explicit MembershipSection(QWidget *parent = nullptr);
    ~MembershipSection() override;

    // The holder to follow and whether the user was signed in when the page was built.
    void setAccount(ApiProvider *account, bool signedIn);
    bool signedIn() const { return signedIn_; }
    // Builds the content anew from the holder (a change of the holder updates it instead).
    void redraw();
    // The card shown now.
    QWidget *content() const { return content_; }

private:
    enum class Kind { none, signedOut, loading, empty, card };
    Kind currentKind() const;
    // A change of the holder.
    void follow();

    QPointer<ApiProvider> account_;
    QMetaObject::Connection accountConnection_;
    bool signedIn_ = false;
    QWidget *content_ = nullptr;
    Kind shownKind_ = Kind::none;
};

class MembershipPage : public QWidget {
    Q_OBJECT

public:
    explicit MembershipPage(QWidget *parent = nullptr);
    ~MembershipPage() override;

    // Builds the page anew: reads whether the user is signed in and redraws the section.
    void rebuild();
    // True from the first frame on; the resume handler does nothing before.
    bool isReady() const { return ready_; }

    MembershipSection *membershipSection() const { return section_; }
    // The place of the bonus cards, under their section title ("shop-bonus-slot").
    SectionStack *bonusSlot() const { return bonusSlot_; }
    BonusSection *bonusSection() const { return bonusSection_; }
    ApiProvider *accountProvider() const;

    // The application is in front again: after a share for a bonus, the bonuses are
    // reloaded once.
    QCoro::Task<void> resume();

signals:
    // After the bonuses were reloaded on a return from a share.
    void bonusesReloaded();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void attach();
    void retranslate();

    QPointer<ApiProvider> account_;
    bool ready_ = false;
    bool framed_ = false;
    QMetaObject::Connection lifecycleConnection_;

    QWidget *unavailable_ = nullptr;
    TabPageBody *body_ = nullptr;
    LogoHeader *header_ = nullptr;
    MembershipSection *section_ = nullptr;
    SectionTitle *bonusTitle_ = nullptr;
    SectionStack *bonusSlot_ = nullptr;
    BonusSection *bonusSection_ = nullptr;
};

}  // namespace orvo
