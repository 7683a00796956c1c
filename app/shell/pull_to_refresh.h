#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QPointingDevice;
class QVariantAnimation;

namespace orvo {

class AppLocalizations;
struct ColorScheme;

namespace pull_to_refresh {

// Lengths in logical pixels; the circle, the logo and the text's threshold are design
// sizes that pass through ScreenScale.
inline constexpr qreal kStartThreshold = 10;  // travel before a drag counts as a pull
inline constexpr qreal kTravelFactor = 0.5;   // pull per pixel of travel
inline constexpr qreal kMaxPull = 160;
inline constexpr qreal kTrigger = 120;        // a release at or beyond this refreshes
inline constexpr qreal kHold = 100;           // the pull while the refresh runs
inline constexpr qreal kHidden = 30;          // no indicator below this
inline constexpr qreal kCircle = 56;
inline constexpr qreal kLogo = 44;
inline constexpr qreal kTextBelowCircle = 24;  // the hint shows from circle + this
inline constexpr qreal kTextGap = 8;

// The pull for a travel counted from the start of the drag.
qreal pullForTravel(qreal travel);

// The line under the circle: none, or the step the pull is at.
enum class Hint { none, pull, release, refreshing };

// The hint's text in the language.
QString hintText(Hint hint, const AppLocalizations &strings);

// What the indicator shows for a pull.
struct IndicatorLook {
    bool visible = false;       // anything at all
    bool circle = false;
    qreal progress = 0;         // p: the pull as a share of the trigger distance
    QColor accent;
    qreal circleOpacity = 0;
    qreal logoScale = 1;
    qreal logoRotation = 0;     // radians
    Hint hint = Hint::none;
    QString hintText;           // in the language in force; empty without a catalogue
    QColor hintColour;
    qreal hintOpacity = 1;
};

// circleSize and textThreshold are the scaled circle and the scaled pull from which the
// hint shows. The look names the hint; PullToRefresh::look() adds its text.
IndicatorLook indicatorLook(qreal pull, bool refreshing, qreal spin, const ColorScheme &scheme,
                            qreal circleSize, qreal textThreshold);

// The backdrop of the indicator's area, top to bottom.
std::pair<QColor, QColor> backdropColours(bool dark);

}  // namespace pull_to_refresh

class PullIndicator;

// Wraps a scrollable view and lets the user pull it down with the mouse or a finger to
// refresh it. Pointer events are watched on the scroll area's viewport (the child itself
// when it is none and holds none), so the child keeps handling them as before. The
// first pressed pointer is tracked, others are ignored; a drag counts only while the
// child is scrolled to its top. Above the child, which moves down by the pull, a logo in
// a glowing circle grows and turns with the pull and spins while the refresh runs.
class PullToRefresh : public QWidget {
    Q_OBJECT

public:
    using RefreshAction = std::function<QCoro::Task<void>()>;

    PullToRefresh(QWidget *child, RefreshAction onRefresh,
                  const QString &image = QStringLiteral(":/assets/logo.png"), QWidget *parent = nullptr);
    ~PullToRefresh() override;

    QWidget *child() const { return child_; }
    qreal pull() const { return pull_; }
    bool isRefreshing() const { return refreshing_; }
    bool isDragging() const { return dragging_; }
    bool atTop() const { return atTop_; }
    // The spin's turn, 0 to 1 (0 when it does not run).
    qreal spinValue() const { return spin_; }
    bool isSpinning() const;
    // What the indicator shows now.
    pull_to_refresh::IndicatorLook look() const;

    // Moves the pull to target over Timings::pullReturn (ease out cubic); ends when it is
    // there, or when another move takes over or the view goes.
    QCoro::Task<void> animatePullTo(qreal target);
    // Holds the pull while onRefresh runs and the logo spins, then lets the pull go back
    // to 0. An error of onRefresh reaches the caller after that clean-up. A release past
    // the trigger starts it through detached(), which logs the error.
    QCoro::Task<void> refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Pointer {
        const QPointingDevice *device = nullptr;
        int id = 0;
        bool operator==(const Pointer &) const = default;
    };

    void pointerDown(Pointer pointer, qreal y);
    void pointerMove(Pointer pointer, qreal y);
    void pointerUp(Pointer pointer);
    void pointerCancel(Pointer pointer);
    void handleMouse(QEvent *event);
    void handleTouch(QEvent *event);

    SharedResult<bool> movePullTo(qreal target);
    void setPull(qreal pull);
    void placeChildren();

    QPointer<QWidget> child_;
    QPointer<QAbstractScrollArea> scrollArea_;
    QPointer<QWidget> watched_;
    RefreshAction onRefresh_;
    PullIndicator *indicator_ = nullptr;
    QVariantAnimation *return_ = nullptr;
    QVariantAnimation *spinner_ = nullptr;
    SharedResult<bool> returnDone_;
    qreal returnFrom_ = 0;
    qreal returnTarget_ = 0;

    qreal pull_ = 0;
    qreal dragStartY_ = 0;
    qreal spin_ = 0;
    bool refreshing_ = false;
    bool atTop_ = true;
    bool dragging_ = false;
    std::optional<Pointer> activePointer_;
};

}  // namespace orvo
