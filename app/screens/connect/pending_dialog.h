#pragma once

#include "app/service/core/shared_result.h"

#include <QtWidgets/QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace orvo {

class GlyphIcon;
class ParagraphText;

// Explains a first connection that takes long: a card over a dark barrier that fills the
// root's dialog layer, at most 380 wide and clamp(0.6 x the window's height, 0, 460)
// high, with an information icon, the title, a close icon, and the explanation in a
// scrolling area. The close icon, a click on the barrier and Escape close it.
class PendingConnectionDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 380;
    static constexpr qreal kMaxHeight = 460;
    static constexpr qreal kHeightShare = 0.6;

    explicit PendingConnectionDialog(QWidget *layer);
    ~PendingConnectionDialog() override;

    // Puts the dialog on the dialog layer of the root at or above the context (the
    // context's window without a root), fades it in and answers it; never modal in the
    // sense of a nested event loop.
    static PendingConnectionDialog *open(QWidget *context);

    QWidget *card() const { return card_; }
    bool isClosed() const { return closed_; }
    // Settles when the dialog has closed (also when it is taken down with its window).
    SharedResult<bool> closedResult() const { return closedResult_; }
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void applyTheme();
    void place();

    bool closed_ = false;
    SharedResult<bool> closedResult_;
    QWidget *card_;
    GlyphIcon *info_;
    QLabel *title_;
    QAbstractButton *closeIcon_;
    QScrollArea *scroll_;
    ParagraphText *explanation_;
    QVariantAnimation *fade_;
};

}  // namespace orvo
