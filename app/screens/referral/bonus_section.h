#pragma once

// The bonus cards of the membership tab: every bonus of the account as a card that an
// available bonus can be claimed from with one tap, the share bonus through a share of
// the invitation. Signed out, the same bonuses invite to register.

#include "app/shell/glyph.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class ApiProvider;
class AppLocalizations;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// --- the decisions ----------------------------------------------------------------------------

// What a card reads of a bonus map; a missing or mistyped field takes its default. A
// "days" that is there but is no number, or none in reason (negative, beyond any
// campaign), leaves the reward unknown: the card shows none.
struct BonusRecord {
    QString name;
    double days = 0;
    bool rewardKnown = true;
    bool claimed = false;
    bool available = false;
};
BonusRecord bonusRecordOf(const nlohmann::ordered_json &map);

// The list as the section shows it: without "refer_bonus", the share bonuses first, each
// group in the given order.
std::vector<JsonValue> orderedBonuses(const std::vector<JsonValue> &bonuses);

enum class BonusCardState { available, claimed, locked };
// Available wins over claimed.
BonusCardState bonusCardState(const BonusRecord &record);

// How strongly a state tints its card: the gradient, the border and the content.
struct BonusTint {
    qreal gradient;
    qreal border;
    qreal content;
    bool operator==(const BonusTint &) const = default;
};
BonusTint bonusTint(BonusCardState state);

QColor bonusColor(const QString &name);
Glyph bonusIcon(const QString &name);
QString bonusLabel(const AppLocalizations &strings, const QString &name);
// "first_payment_bonus" reads "First Payment Bonus"; doubled separators keep a double space.
QString titleCaseName(const QString &name);
// The reward as "3d", "12h", "1.2h" or "43 minutes" in the language.
QString formatBonusDuration(const AppLocalizations &strings, double days);
// The status badge of a signed-in card.
QString bonusStatusText(const AppLocalizations &strings, const QString &name, BonusCardState state);
Glyph bonusStatusIcon(const QString &name, BonusCardState state);
// "+<duration> FREE".
QString bonusRewardText(const AppLocalizations &strings, double days);

// Claims the bonus and tells the outcome, unless the context went meanwhile. Never throws.
QCoro::Task<void> claimBonusFromCard(QWidget *context, QString name);

// --- the views --------------------------------------------------------------------------------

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildSignedIn(int index);
    void buildSignedOut(int index);

    JsonValue bonus_;
    BonusRecord record_;
    bool signedIn_;
    BonusCardState state_;
    QColor colour_;
    QColor border_;
    QColor gradientFrom_;
    QColor gradientTo_;
    QWidget *badge_ = nullptr;
    bool pressed_ = false;
};

// The cards of the account's bonuses, a spinner while they load, or a note that there
// are none. It redraws on every change of the account holder.
class BonusSection : public QWidget {
    Q_OBJECT

public:
    explicit BonusSection(QWidget *parent = nullptr);
    ~BonusSection() override;

    // The holder to follow. signedIn fixes the kind of cards (pictures of the other
    // kind); none reads the holder at each redraw.
    void setAccount(ApiProvider *account, std::optional<bool> signedIn = std::nullopt);
    ApiProvider *account() const;
    void redraw();
    // The cards made now, in order: those in and near the view.
    QList<BonusCard *> cards() const;
    // The cards made since the last redraw, including those dropped again.
    std::size_t cardsMade() const;

    // The section around a view, or null.
    static BonusSection *around(const QObject *view);

private:
    // What the section shows: "loading", "empty", or the cards of these bonuses for a
    // signed-in user or not.
    struct Shown {
        QString kind;
        bool signedIn = false;
        std::vector<JsonValue> bonuses;
        bool operator==(const Shown &other) const;
    };
    Shown wanted() const;
    // A change of the holder: the cards are built anew only when others are due, so that
    // a press on one never loses its release to a notification.
    void follow();

    QPointer<ApiProvider> account_;
    QMetaObject::Connection accountConnection_;
    std::optional<bool> signedIn_;
    QWidget *content_ = nullptr;
    std::optional<Shown> shown_;
};

}  // namespace orvo
