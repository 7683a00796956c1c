#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace orvo {

// A circular progress indicator of the given size and stroke, centred in the widget, in
// the colour (primary when none). It turns only while it is shown.
class LoadingSpinner : public QWidget {
    Q_OBJECT

public:
    explicit LoadingSpinner(qreal size = 24, qreal strokeWidth = 3, QColor colour = {}, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const;
    qreal diameter() const { return size_; }
    // The turn's animation (runs while shown).
    QVariantAnimation *animation() const { return animation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal size_;
    qreal stroke_;
    QColor colour_;
    QVariantAnimation *animation_;
};

}  // namespace orvo
