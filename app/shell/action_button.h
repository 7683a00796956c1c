#pragma once

#include "app/shell/glyph.h"

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>

namespace orvo {

class LoadingSpinner;

// The kit's main button: full width, height and corners of 12 through ScreenScale, in
// primary. A press fires the selection haptic, then onPressed and triggered(). While
// loading it is primary at 50 % with only a progress circle and takes no press;
// disabled (setEnabled(false)) it is primary at 50 % with its label and takes none
// either. Listen to triggered() or onPressed, not clicked().
class ActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ActionButton(const QString &label = {}, qreal height = 52, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    void setGlyph(std::optional<Glyph> glyph);
    const std::optional<Glyph> &glyph() const { return glyph_; }
    // The design height; the button is ScreenScale::scale of it.
    void setDesignHeight(qreal height);
    LoadingSpinner *spinner() const { return spinner_; }
    // The fill in the current state.
    QColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void applyTheme();
    void placeSpinner();

    std::function<void()> onPressed_;
    std::optional<Glyph> glyph_;
    qreal designHeight_;
    bool loading_ = false;
    LoadingSpinner *spinner_;
};

// A square back button: a box of surface at 80 % with corners of 12 and a soft shadow,
// holding the arrow-left glyph (U+F060). A press fires the light haptic, then onTap.
class RoundBackButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RoundBackButton(std::function<void()> onTap = {}, QWidget *parent = nullptr);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> onTap_;
};

}  // namespace orvo
