#pragma once

#include "app/shell/modal_panel.h"

#include <functional>

class QLabel;

namespace orvo {

class DialogButton;
class GlyphIcon;

// What the session-expired dialog's ways out do. onCancel is offered only with a
// stored configuration.
struct SessionExpiredActions {
    std::function<void()> onLoginAgain;
    std::function<void()> onCancel;
    std::function<void()> onDismiss;
};

// The dialog shown when the service no longer accepts the session: a card over a dark
// barrier that fills the overlay it is put on. Every way out (a button, a click on the
// barrier, Escape) closes it and runs onDismiss first, so the episode ends even when the
// button's own action fails; then the button's action runs.
class SessionExpiredDialog : public CardDialog {
    Q_OBJECT

public:
    SessionExpiredDialog(bool hasStoredConfig, SessionExpiredActions actions, QWidget *overlay);
    ~SessionExpiredDialog() override;

    bool hasCancel() const { return cancel_ != nullptr; }

    // The barrier's colour: black at 0xDD.
    static QColor barrierColour();

signals:
    // true after "Login Again", false for every other way out.
    void finished(bool loginAgain);

protected:
    void dismiss() override { closeWith(false, {}); }
    void retranslate() override;
    void applyTheme() override;
    int cardHeight(int width) override;
    QColor barrier() const override { return barrierColour(); }
    void paintCard(QPainter &painter, const QRectF &card) const override;

private:
    void closeWith(bool result, const std::function<void()> &action);

    SessionExpiredActions actions_;
    QWidget *header_;
    GlyphIcon *lock_;
    GlyphIcon *info_;
    QWidget *infoBox_;
    QLabel *title_;
    QLabel *message_;
    QLabel *explanation_;
    DialogButton *loginAgain_;
    DialogButton *cancel_ = nullptr;
    DialogButton *skip_;
};

// Puts the dialog on the overlay (a layer that fills the window), fading it in.
SessionExpiredDialog *showSessionExpiredDialog(QWidget *overlay, bool hasStoredConfig, SessionExpiredActions actions);

}  // namespace orvo
