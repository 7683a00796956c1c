#pragma once

#include "app/shell/modal_panel.h"

class QLabel;
class QScrollArea;

namespace orvo {

class GlyphIcon;
class ParagraphText;
class RoundGlyphButton;

// Explains a first connection that takes long: a card over a dark barrier that fills the
// root's dialog layer, at most 380 wide and clamp(0.6 x the window's height, 0, 460)
// high, with an information icon, the title, a close icon, and the explanation in a
// scrolling area. The close icon, a click on the barrier and Escape close it.
class PendingConnectionDialog : public CardDialog {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 380;
    static constexpr qreal kMaxHeight = 460;
    static constexpr qreal kHeightShare = 0.6;

    explicit PendingConnectionDialog(QWidget *layer);

    // Puts the dialog on the dialog layer of the root at or above the context (the
    // context's window without a root), fades it in and answers it; never modal in the
    // sense of a nested event loop.
    static PendingConnectionDialog *open(QWidget *context);

protected:
    void retranslate() override;
    void applyTheme() override;
    int cardHeight(int width) override;

private:
    GlyphIcon *info_;
    QLabel *title_;
    RoundGlyphButton *closeIcon_;
    QScrollArea *scroll_;
    ParagraphText *explanation_;
};

}  // namespace orvo
