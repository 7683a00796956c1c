#pragma once

// The profile tab's card of the signed-in account: the name with the way to the account
// page, the identity and the user id to copy, the membership badge (or the refresh's
// progress) and the registration date, over the tiles into the wallet, devices and
// referral pages.

#include "app/shell/cards.h"

#include <functional>

class QLabel;

namespace orvo {

class ApiProvider;
class AppLocalizations;
class ElidedLabel;
class QuickTile;

class AccountCard : public SurfaceCard {
    Q_OBJECT

public:
    static constexpr qreal kNameRowSideBySide = 420;

    // Colours and texts come from the context; a tap on the UID row runs onCopyUserId.
    AccountCard(std::function<void()> onCopyUserId, const QWidget *context, const AppLocalizations &strings,
                QWidget *parent = nullptr);

    // Shows what the holder holds now; the card stays, so that a press and its release
    // never straddle a rebuild.
    void showAccount(const ApiProvider &account, const AppLocalizations &strings);

private:
    ElidedLabel *name_;
    QLabel *identity_;
    ElidedLabel *uid_;
    QWidget *progress_;
    QWidget *badge_;
    QLabel *registered_;
    QuickTile *devices_;
    QuickTile *referral_;
};

}  // namespace orvo
