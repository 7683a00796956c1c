#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVariantAnimation;

namespace orvo {

// A view shown over the page area it was opened from, at the bottom and at most 640
// wide, over a barrier of black at 54 %. It slides up when it opens and down when it
// closes; a click on the barrier or Escape closes it, and so does dragging its handle
// down past a third of its height (less springs back). Closing settles its result at
// once; the panel goes when it has slid out. Taken down with its page, it settles
// without a value.
class ModalPanel : public QWidget {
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
    static QColor barrierColour();
    // The widest the content is laid out.
    static constexpr int kMaxWidth = 640;

    ~ModalPanel() override;

    QWidget *content() const { return content_; }
    SharedResult<QVariant> result() const { return result_; }
    // Settles the result (the first close wins) and slides the content out.
    void close(const QVariant &result = {});
    bool isClosing() const { return closing_; }
    // 0 out of sight, 1 fully up.
    qreal position() const { return position_; }
    // The content's place in the panel at the current position.
    QRect contentGeometry() const;
    QVariantAnimation *animation() const { return animation_; }
    // Jumps a running slide to its end (a finished close deletes the panel later).
    void finishAnimation();

    // A drag of the handle: the distance moved down since the press.
    void dragTo(qreal distance);
    void endDrag();

signals:
    void closed(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ModalPanel(QWidget *content, QWidget *area);
    int contentHeight() const;
    void place();
    void slideTo(qreal target, int durationMs, bool easeOut);

    QWidget *content_;
    SharedResult<QVariant> result_;
    QPointer<QVariantAnimation> animation_;
    QPointer<QWidget> previousFocus_;
    qreal position_ = 0;
    bool closing_ = false;
    bool dragging_ = false;
};

// Waits for the panel's result (nothing when it goes without one).
QCoro::Task<QVariant> panelResult(SharedResult<QVariant> result);

// Closes the panel at or around the context with the result; false when there is none.
bool closePanel(const QObject *context, const QVariant &result = {});

// Builds a view and shows it as a panel over the context's page area; answers the value
// it was closed with. The view decides its own height (its height for the width, at most
// the area's).
QCoro::Task<QVariant> showModalPanel(QWidget *context, const std::function<QWidget *()> &builder);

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
