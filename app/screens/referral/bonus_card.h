#pragma once

// One bonus card of the membership tab, and the claim a tap on an available one starts.

#include "app/screens/referral/bonus_display.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace orvo {

// The gap between two cards and their corner radius, which the list and its notes share.
constexpr qreal kBonusCardGap = 12;
constexpr qreal kBonusCardRadius = 16;

// Claims the bonus and tells the outcome, unless the context went meanwhile. Never throws.
QCoro::Task<void> claimBonusFromCard(QWidget *context, QString name);

// One bonus ("bonus-card-<index>", property "bonusName"). Signed in, an available card
// claims on a tap (the share bonus opens its share dialog); claimed and locked cards take
// no tap. Signed out, every card invites to register and a tap anywhere opens "/register".
class BonusCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString bonusName READ bonusName CONSTANT)

public:
    BonusCard(const JsonValue &bonus, bool signedIn, int index, QWidget *parent = nullptr);

    QString bonusName() const { return record_.name; }
    const BonusRecord &record() const { return record_; }
    bool signedIn() const { return signedIn_; }
    BonusCardState state() const { return state_; }
    bool isTappable() const { return !signedIn_ || state_ == BonusCardState::available; }

    // What a tap does; held back by the tap guard of the bonus's name.
    void tap();
    // Where the work a tap starts reports: the cards are built anew whenever the holder
    // changes (a claim reloads the list), so it is the section around them, which outlives
    // the tap. The card itself without one.
    void setTapContext(QWidget *context) { tapContext_ = context; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildSignedIn(int index);
    void buildSignedOut(int index);
    // The bonus's name over its reward chip, as both card forms show them.
    QVBoxLayout *labelAndReward(const QString &labelText, const QString &rewardText, const QColor &labelInk,
                                const QColor &rewardInk);

    JsonValue bonus_;
    BonusRecord record_;
    bool signedIn_;
    BonusCardState state_;
    QColor colour_;
    QColor border_;
    QColor gradientFrom_;
    QColor gradientTo_;
    QWidget *badge_ = nullptr;
    QPointer<QWidget> tapContext_;
    bool pressed_ = false;
};

}  // namespace orvo
