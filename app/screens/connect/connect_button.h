#pragma once

#include "app/screens/connect/connection_visual_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

#include <array>
#include <functional>

class QVariantAnimation;

namespace orvo {

class ConnectionPoseView;
class ConnectButtonLabel;
class ConnectButtonInk;

namespace connect_button {

inline constexpr qreal kMinDiameter = 232;
inline constexpr qreal kMaxDiameter = 430;
// The window height the rest of the dashboard keeps beside an unbounded button.
inline constexpr qreal kHeightReserve = 230;
// The fixed size under the test harness.
inline constexpr qreal kHarnessDiameter = 356;
inline constexpr qreal kHarnessInset = 56;

// The disc's diameter for the room it is given (an infinite or NaN maximum is
// unbounded) in a window of this size. Under the test harness the size follows the
// window width alone: clamp(min(width - harnessInset, 356), 232, 356), where
// harnessInset is the scaled 56.
qreal diameter(qreal maxWidth, qreal maxHeight, QSizeF window, bool outsideHarness, qreal harnessInset);

inline constexpr qreal kPulseLow = 0.987;
inline constexpr qreal kPulseHigh = 1.013;
// The scale at the pulse controller's value t (0 to 1), eased in and out.
qreal pulseScale(qreal t);

}  // namespace connect_button

// The button's inputs; the tap action is handed in beside them.
struct ConnectButtonInputs {
    QString status;
    bool busy = false;
    bool enabled = false;
    QString title;     // shown on the button
    QString subtitle;  // read out after the title
    bool operator==(const ConnectButtonInputs &) const = default;
};

// The large round connect button: a disc in the visual state's gradient holding the
// connection pose, a label pill with the title, and an ink layer that takes taps while
// the button is enabled. It breathes (a slow scale pulse) while a connection is being
// made or torn down; its size follows the room it is given within the window.
class ConnectButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ConnectButton(QWidget *parent = nullptr);
    ~ConnectButton() override;

    // A change of status or busy starts or stops the pulse; a new title alone only
    // cross-fades the label. The action runs on a tap while enabled.
    void setInputs(const ConnectButtonInputs &inputs, std::function<void()> onTap);
    const ConnectButtonInputs &inputs() const { return inputs_; }
    OrvoConnectionVisualState visualState() const { return state_; }

    bool isPulsing() const;
    // The pulse controller: runs forward and back while pulsing, rests at 0 otherwise.
    QVariantAnimation *pulseAnimation() const { return pulse_; }
    qreal currentScale() const;
    // The diameter the room asks for, and the one drawn while a resize animates.
    qreal targetDiameter() const { return target_; }
    qreal shownDiameter() const { return shown_; }

    ConnectionPoseView *poseView() const { return pose_; }
    // The text element of the label, keyed "<state>-<title>".
    QWidget *labelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *event) override;

private:
    void applyTheme();
    void synchronisePulse();
    void updateTarget();
    void layoutLayers();
    void updateAccessibility();
    QRectF discRect() const;

    ConnectButtonInputs inputs_;
    std::function<void()> onTap_;
    OrvoConnectionVisualState state_ = OrvoConnectionVisualState::disconnected;
    QVariantAnimation *pulse_;
    QVariantAnimation *resize_;
    qreal target_ = 0;
    qreal shown_ = 0;
    bool dark_ = false;
    bool inputsSet_ = false;
    ConnectionPoseView *pose_;
    ConnectButtonLabel *label_;
    ConnectButtonInk *ink_;
};

}  // namespace orvo
