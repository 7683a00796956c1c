#pragma once

// The bonus cards of the membership tab: every bonus of the account as a card that an
// available bonus can be claimed from with one tap, the share bonus through a share of
// the invitation. Signed out, the same bonuses invite to register.

#include "app/screens/referral/bonus_card.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

namespace orvo {

class ApiProvider;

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
