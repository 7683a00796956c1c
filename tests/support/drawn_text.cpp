/*
 * Records the text a widget paints, with its place, instead of comparing pixels. drawnTexts
 * renders the widget into a RecordingDevice, whose paint engine keeps each text item as a piece in
 * device coordinates and drops pixmaps and paths. readingOrder and inkSpan then work on that list
 * alone, to tell in what order the pieces are read and how far they reach.
 */
#include "tests/support/drawn_text.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace orvo::test {
namespace {

class TextRecorder : public QPaintEngine {
public:
    // Claims every feature so that QPainter hands its drawing over as it is instead of emulating
    // what the engine lacks.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override {
        // Text items arrive in the painter's own coordinates, so the current transform is kept to
        // map them; the state holds a valid one when this flag is set.
        if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &at, const QTextItem &item) override {
        QString text = item.text();
        text.removeIf([](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x2066 && u <= 0x2069) || (u >= 0x202A && u <= 0x202E);
        });
        // Icons come from glyph fonts at private-use code points: they are not text.
        text.removeIf([](QChar c) { return c.category() == QChar::Other_PrivateUse; });
        // Blank pieces would widen the ink span without drawing anything.
        if (text.trimmed().isEmpty()) return;
        const QPointF start = transform_.map(at);
        // Both ends are mapped: an item at 10 with width 40 under a shift of 100 spans 110 to 150.
        // A mirroring transform swaps the ends, hence the min and max below.
        const QPointF end = transform_.map(at + QPointF(item.width(), 0));
        pieces << DrawnText{text, std::min(start.x(), end.x()), std::max(start.x(), end.x()), start.y(),
                            bool(item.renderFlags() & QTextItem::RightToLeft)};
    }
    Type type() const override { return QPaintEngine::User; }

    QList<DrawnText> pieces;

private:
    QTransform transform_;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(const QWidget *like) : like_(like) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return like_->width();
        case PdmHeight: return like_->height();
        case PdmWidthMM: return like_->widthMM();
        case PdmHeightMM: return like_->heightMM();
        case PdmNumColors: return like_->colorCount();
        case PdmDepth: return like_->depth();
        case PdmDpiX: return like_->logicalDpiX();
        case PdmDpiY: return like_->logicalDpiY();
        case PdmPhysicalDpiX: return like_->physicalDpiX();
        case PdmPhysicalDpiY: return like_->physicalDpiY();
        case PdmDevicePixelRatio: return int(like_->devicePixelRatio());
        // Carries the fraction that the whole-number metric above cuts off: a ratio of 1.5 gives 1
        // there and 1.5 times the scale here.
        case PdmDevicePixelRatioScaled: return int(like_->devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget *like_;
};

}  // namespace

QList<DrawnText> drawnTexts(QWidget *widget) {
    // Painting needs a laid-out widget; a hidden one is laid out without being shown.
    widget->ensurePolished();
    RecordingDevice device(widget);
    // DrawChildren is left out, so the pieces are the widget's own text and not that of its
    // children.
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return device.engine.pieces;
}

// Sorts by the edge a reader meets first. Pieces at 0 to 30 and 40 to 70 are read in that order
// from the left and in reverse from the right, while the characters inside a piece keep their
// order. Height is not compared, so the pieces should lie on one line.
QString readingOrder(const QList<DrawnText> &pieces, bool fromTheRight) {
    QList<DrawnText> sorted = pieces;
    std::sort(sorted.begin(), sorted.end(), [&](const DrawnText &a, const DrawnText &b) {
        return fromTheRight ? a.right > b.right : a.left < b.left;
    });
    QString read;
    for (const DrawnText &piece : sorted) read += piece.text;
    read.removeIf([](QChar c) { return c.isSpace(); });
    return read;
}

// An empty list returns the starting values, with left greater than right, so callers check for
// pieces first.
std::pair<qreal, qreal> inkSpan(const QList<DrawnText> &pieces) {
    qreal left = 1e9, right = -1e9;
    for (const DrawnText &piece : pieces) {
        left = std::min(left, piece.left);
        right = std::max(right, piece.right);
    }
    return {left, right};
}

}  // namespace orvo::test
