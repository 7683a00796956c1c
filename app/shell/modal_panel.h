#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPainter;
class QScrollArea;
class QScrollBar;
class QVariantAnimation;

namespace orvo {

// The part of a layer above a bottom bar of its window (FloatingMessenger's
// bottomBarProperty): a dialog over the layer keeps there, so the bar stays in sight.
QRect areaAboveBottomBar(const QWidget *layer);

// A layer over a whole area (a page area, the root's dialog layer or a window) that holds
// one dialog view: it follows the area's size, dims what is under it with a barrier, and
// a press on the barrier or Escape dismisses the dialog. Other keys go on to the area.
class DialogLayer : public QWidget {
    Q_OBJECT

public:
    // The barrier under a dialog: black at 54 %.
    static QColor barrierColour();
    // Where the dialog's view is: a press outside it dismisses.
    virtual QRect contentGeometry() const = 0;

protected:
    // Fills the area and follows it; without one the layer is a window of its own.
    explicit DialogLayer(QWidget *area);
    // A press on the barrier or Escape.
    virtual void dismiss() = 0;
    // Lays the view out again for the layer's size.
    virtual void place() = 0;
    // The layer's fade in from transparent, not started; no effect is left once it is in.
    QVariantAnimation *makeFadeIn(int durationMs);

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A dialog as a card in the middle of its layer over the barrier: at most maxWidth wide
// with 24 free at the sides, as high as cardHeight answers for that width, centred in
// the part of the layer above a bottom bar (FloatingMessenger::bottomBarProperty). A
// card taller than that, less 24 above and below, shows that much and scrolls, with the
// kit's thin bar over the card's edge at the reading end (the card keeps its width). It
// fades in when presented and goes at once when closed; closing settles closedResult,
// which also settles when the dialog is taken down with its window. The derived dialog
// builds its content in card() and calls followKit() at the end of its constructor.
class CardDialog : public DialogLayer {
    Q_OBJECT

public:
    static constexpr qreal kWindowMargin = 24;
    // The corners of the card paintCard draws.
    static constexpr qreal kCardRadius = 24;

    ~CardDialog() override;

    // The root's dialog layer at or above the context, else the context's window.
    static QWidget *layerFor(QWidget *context);

    QWidget *card() const { return card_; }
    // Where the card shows (the card itself is taller when it scrolls).
    QRect contentGeometry() const override;
    // The scroll view the card shows in.
    QScrollArea *cardFrame() const { return frame_; }
    // The bar that scrolls it, shown while the card is taller than what shows.
    QScrollBar *cardScrollBar() const { return bar_; }
    // The layer's part above a bottom bar of its window.
    QRect availableArea() const { return areaAboveBottomBar(this); }
    bool isClosed() const { return closed_; }
    SharedResult<bool> closedResult() const { return closedResult_; }
    // Shows it above the layer's other views, takes the focus and starts the fade in.
    void present();
    void close();

signals:
    void closed();

protected:
    CardDialog(QWidget *layer, qreal maxWidth);
    // Applies the theme and the texts now and on every change above the dialog.
    void followKit();
    virtual void applyTheme() {}
    virtual void retranslate() {}
    virtual int cardHeight(int width) = 0;
    virtual QColor barrier() const { return barrierColour(); }
    // The card's fill and frame: the theme's dialog colours, corners of 24.
    virtual void paintCard(QPainter &painter, const QRectF &card) const;

    void dismiss() override { close(); }
    void place() override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal maxWidth_;
    bool closed_ = false;
    SharedResult<bool> closedResult_;
    QScrollArea *frame_;
    QScrollBar *bar_;
    QWidget *card_;
    QVariantAnimation *fade_;
};

// A view shown over the page area it was opened from, at the bottom and at most 640
// wide, over a barrier of black at 54 %. It slides up when it opens and down when it
// closes; a click on the barrier or Escape closes it, and so does dragging its handle
// down past a third of its height (less springs back). Closing settles its result at
// once; the panel goes when it has slid out. Taken down with its page, it settles
// without a value.
class ModalPanel : public DialogLayer {
    Q_OBJECT

public:
    // Opens the content over pageAreaFor(context) and starts the slide.
    static ModalPanel *open(QWidget *context, QWidget *content);

    // Where a panel opened from the context goes: inside a tab, the tab's page (the rail
    // or bar stays uncovered); on a pushed page, the page, which fills the window;
    // anywhere else, the window.
    static QWidget *pageAreaFor(QWidget *context);
    // The panel at or around the context, or null.
    static ModalPanel *of(const QObject *context);
    // The widest the content is laid out.
    static constexpr int kMaxWidth = 640;

    ~ModalPanel() override;

    QWidget *content() const { return content_; }
    SharedResult<QVariant> result() const { return result_; }
    // Settles the result (the first close wins) and slides the content out.
    void close(const QVariant &result = {});
    bool isClosing() const { return closing_; }
    // While off, the barrier, Escape and the handle leave the panel where it is (a view
    // that must not be left half-way, such as one that is sending); close() still closes.
    void setDismissible(bool dismissible);
    bool isDismissible() const { return dismissible_; }
    // 0 out of sight, 1 fully up.
    qreal position() const { return position_; }
    // The content's place in the panel at the current position.
    QRect contentGeometry() const override;
    QVariantAnimation *animation() const;
    // Jumps a running slide to its end (a finished close deletes the panel later).
    void finishAnimation();

    // A drag of the handle: the distance moved down since the press.
    void dragTo(qreal distance);
    void endDrag();

signals:
    void closed(const QVariant &result);

protected:
    void dismiss() override {
        if (dismissible_) close();
    }
    void place() override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ModalPanel(QWidget *content, QWidget *area);
    int contentHeight() const;
    void slideTo(qreal target, int durationMs, bool easeOut);

    QWidget *content_;
    SharedResult<QVariant> result_;
    QPointer<QVariantAnimation> animation_;
    QPointer<QWidget> previousFocus_;
    qreal position_ = 0;
    bool closing_ = false;
    bool dragging_ = false;
    bool dismissible_ = true;
};

// Waits for the panel's result (nothing when it goes without one).
QCoro::Task<QVariant> panelResult(SharedResult<QVariant> result);

// Closes the panel at or around the context with the result; false when there is none.
bool closePanel(const QObject *context, const QVariant &result = {});

// Builds a view and shows it as a panel over the context's page area; answers the value
// it was closed with. The view decides its own height (its height for the width, at most
// the area's).
QCoro::Task<QVariant> showModalPanel(QWidget *context, const std::function<QWidget *()> &builder);

// A panel's sheet: the view's rectangle with its top corners rounded by 24 (scaled),
// filled with the theme's page background.
void paintPanelSheet(QWidget *view);

// The bar at the top of a panel that the user drags down to close it: a 40 x 4 rounded
// bar in the colour, 12 above and 20 below (scaled), centred in the full width.
class PanelHandle : public QWidget {
    Q_OBJECT

public:
    explicit PanelHandle(QWidget *parent = nullptr);
    void setColour(const QColor &colour);
    const QColor &colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor colour_;
    qreal pressY_ = 0;
    bool pressed_ = false;
};

}  // namespace orvo
