#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsOpacityEffect>

class QVariantAnimation;
class QWidget;

namespace orvo {

// The fade of a page's content or side panel, drawn shifted by a fraction of the
// widget's own size while it rises or slides into place. The widget keeps its place in
// the layout (and takes clicks there); only its picture moves.
class EntranceEffect : public QGraphicsOpacityEffect {
    Q_OBJECT

public:
    explicit EntranceEffect(QObject *parent = nullptr);

    // (0, 0.2) draws the widget a fifth of its height below its place.
    QPointF shift() const { return shift_; }
    void setShift(const QPointF &fraction);

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    QPointF shift_;
};

// How a page opens: its content fades in (the short variant also rises a little), and a
// page with a side panel has a second controller that fades and slides the panel in from
// the right when the page starts it. The page owns this helper (it is the parent), so
// the controllers end with the page.
//
// Qt draws one effect per widget and none inside another's, so the side panel must be a
// sibling of the content, not inside it.
class EntranceAnimations : public QObject {
    Q_OBJECT

public:
    explicit EntranceAnimations(QWidget *page);
    ~EntranceAnimations() override;

    // The curves: ease out (0, 0, 0.58, 1) and ease out cubic (0.215, 0.61, 0.355, 1).
    static qreal easeOut(qreal t);
    static qreal easeOutCubic(qreal t);
    // Where t lies in [begin, end], as 0 … 1 (0 before, 1 after).
    static qreal interval(qreal t, qreal begin, qreal end);

    // The animated values as functions of the elapsed fraction of their controller.
    static qreal contentFadeAt(qreal fraction);      // 0 -> 1 over 0 … 0.6, ease out
    static QPointF contentRiseAt(qreal fraction);    // (0, 0.2) -> (0, 0) over 0.2 … 0.8, ease out cubic
    static qreal fadeInAt(qreal fraction);           // 0 -> 1 over the whole controller, ease out
    static QPointF sideSlideAt(qreal fraction);      // (1, 0) -> (0, 0) over the whole, ease out cubic

    // Long: the content fades in over Timings::entranceLong. Short: it fades and rises over
    // Timings::entranceShort. Both start at once; the side-panel variants also set up the
    // panel's controller (Timings::entranceSidePanel), which waits for startSidePanel.
    void setUpLong(QWidget *content);
    void setUpShort(QWidget *content);
    void setUpLongWithSidePanel(QWidget *content, QWidget *sidePanel);
    void setUpShortWithSidePanel(QWidget *content, QWidget *sidePanel);
    // The sign-in and sign-up pages' names for the two side-panel variants.
    void initLoginPageAnimations(QWidget *content, QWidget *sidePanel) { setUpLongWithSidePanel(content, sidePanel); }
    void initRegisterPageAnimations(QWidget *content, QWidget *sidePanel) {
        setUpShortWithSidePanel(content, sidePanel);
    }

    // Runs the side panel in.
    void startSidePanel();

    QVariantAnimation *entranceController() const { return entrance_; }
    QVariantAnimation *sideController() const { return side_; }
    // The current values (the rise and slide as fractions of the widget's size).
    qreal entranceFade() const;
    QPointF entranceRise() const;
    qreal sideFade() const;
    QPointF sideSlide() const;

private:
    void setUpEntrance(QWidget *content, bool rise);
    void setUpSidePanel(QWidget *sidePanel);
    void applyEntrance();
    void applySide();
    qreal entranceFraction() const;
    qreal sideFraction() const;

    QPointer<QWidget> content_;
    QPointer<QWidget> sidePanel_;
    QPointer<EntranceEffect> contentEffect_;
    QPointer<EntranceEffect> sideEffect_;
    QVariantAnimation *entrance_ = nullptr;
    QVariantAnimation *side_ = nullptr;
    bool rise_ = false;
};

}  // namespace orvo
