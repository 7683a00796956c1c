#pragma once

#include "app/shell/modal_panel.h"

#include <QtWidgets/QWidget>

#include <functional>

class QAbstractButton;
class QVariantAnimation;

namespace orvo {

class GlyphIcon;
class ParagraphText;
class ElidedLabel;

// Asks whether to sign out: a rounded card over a dark barrier on the root's dialog layer
// (key "logout-dialog"), titled "Logout" with the logout icon in red, saying what a
// sign-out means (a guest is told that everything kept on this device is lost), with
// "Cancel" ("logout-cancel"), which only closes it, and a red "Logout"
// ("logout-confirm"), which runs onConfirm. A click outside the card and Escape close it.
class LogoutDialog : public DialogLayer {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 400;
    // The red of the logout row and dialog: #F44336 at 80 %.
    static QColor logoutRed();

    LogoutDialog(bool guest, std::function<void()> onConfirm, QWidget *layer);

    // Puts the dialog on the dialog layer of the root at or above the context (the
    // context's window without one) and fades it in.
    static LogoutDialog *open(QWidget *context, bool guest, std::function<void()> onConfirm);

    bool isGuest() const { return guest_; }
    QWidget *card() const { return card_; }
    bool isClosed() const { return closed_; }
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    QRect contentGeometry() const override;
    void dismiss() override { close(); }
    void place() override;

private:
    void retranslate();
    void applyTheme();

    bool guest_;
    std::function<void()> onConfirm_;
    bool closed_ = false;
    QWidget *card_;
    GlyphIcon *icon_;
    ElidedLabel *title_;
    ParagraphText *message_;
    QAbstractButton *cancel_;
    QAbstractButton *confirm_;
    QVariantAnimation *fade_;
};

}  // namespace orvo
