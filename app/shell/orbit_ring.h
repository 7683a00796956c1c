#pragma once

#include <QtWidgets/QWidget>

#include <chrono>

class QVariantAnimation;

namespace orvo {

// The turning ring of arcs (OrbitRingPainter), driven by a looping 0 -> 1 animation of
// one period per turn and redrawn on each of its ticks. It turns only while shown.
class OrbitRing : public QWidget {
    Q_OBJECT

public:
    explicit OrbitRing(std::chrono::milliseconds period, QWidget *parent = nullptr);

    QVariantAnimation *animation() const { return animation_; }
    // The animation's current value (0 to 1).
    qreal phase() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *animation_;
};

}  // namespace orvo
