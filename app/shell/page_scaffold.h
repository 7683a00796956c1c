#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>

namespace orvo {

class KitHooks;
class ScreenMetrics;

// The frame of a page pushed above the tabs: a diagonal wash from the primary to the
// secondary colour over the page background, a faint ring emblem with a shield hanging
// off the top corner of the reading end (top right, top left in a right-to-left layout),
// a thin circle off the opposite edge, and the page's own view over all of it, filling
// the frame.
class PageScaffold : public QWidget {
    Q_OBJECT

public:
    // Where the decorations go on a page of this size, with the window's metrics; a
    // right-to-left page has them mirrored.
    struct Decorations {
        QRectF emblem;                     // the ring emblem's square
        std::array<qreal, 3> ringDiameters{};  // centred in the emblem
        qreal ringStroke = 0;
        qreal shieldSize = 0;              // the glyph's pixel size, centred in the emblem
        QRectF circle;                     // the thin circle's bounds
        qreal circleStroke = 0;
    };
    static Decorations decorationsFor(const ScreenMetrics &metrics, QSizeF page,
                                      Qt::LayoutDirection direction = Qt::LeftToRight);
    static qreal emblemOpacity(bool dark) { return dark ? 0.16 : 0.13; }

    // The wash's three colours (at stops 0, 0.52 and 1) over this background.
    static std::array<QColor, 3> washColours(const QColor &primary, const QColor &secondary, const QColor &background,
                                             bool dark);

    explicit PageScaffold(QWidget *child = nullptr, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // Takes the view, replacing (and deleting) the one before.
    void setChild(QWidget *child);

    // Invalid: the theme's page background.
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor &colour);

    const Decorations &decorations() const { return decorations_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();

    KitHooks *hooks_;
    QWidget *child_ = nullptr;
    QColor background_;
    Decorations decorations_;
};

}  // namespace orvo
