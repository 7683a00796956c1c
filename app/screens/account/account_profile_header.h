#pragma once

// The head of the account page: the round avatar in the membership's colours, with the
// gold star of an active member, above the name.

#include <QtWidgets/QWidget>

class QLabel;

namespace orvo {

// The round avatar of the profile header: the surface-container disc inside a ring of the
// membership's colour over its shadow, a person for a guest or the name's initial, and the
// gold star badge at the bottom-right for an active member.
class AccountAvatar : public QWidget {
    Q_OBJECT

public:
    explicit AccountAvatar(QWidget *parent = nullptr);
    void setState(bool guest, const QString &initial, bool active);
    bool isGuest() const { return guest_; }
    QString initial() const { return initial_; }
    bool isActive() const { return active_; }
    bool showsStar() const { return active_ && !guest_; }
    QColor ringColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool guest_ = false;
    bool active_ = false;
    QString initial_;
};

class AccountProfileHeader : public QWidget {
    Q_OBJECT

public:
    explicit AccountProfileHeader(QWidget *parent = nullptr);

    AccountAvatar *avatar() const { return avatar_; }
    // A guest shows a person and the word for a guest; anyone else the name's initial.
    void showAccount(bool guest, const QString &name, bool active);
    void applyTheme();

private:
    AccountAvatar *avatar_;
    QLabel *name_;
};

}  // namespace orvo
