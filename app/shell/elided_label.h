#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace orvo {

// Plain text wrapped at word boundaries into at most maxLines lines; when more would
// be needed the last one shown ends in "…". Nothing in the text is interpreted (no
// markup, no mnemonics), so server and user text shows exactly as given. Lines start at
// the view's leading edge (by its layout direction), not the text's own: a mirrored row
// keeps a Latin text beside its icon. Inside a line the text keeps its own order, with a
// right-to-left page's left-to-right runs isolated (see text_label.h).
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    int maxLines() const { return maxLines_; }
    void setMaxLines(int maxLines);
    // Invalid: the palette's window text.
    const QColor &colour() const { return colour_; }
    void setColour(const QColor &colour);
    // Left or right (absolute): the view's leading edge.
    Qt::Alignment lineAlignment() const;

    // The lines as shown at the current width (the last one elided when cut).
    QStringList displayedLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout {
        QStringList lines;
        bool elided = false;
    };
    Layout layoutFor(qreal width) const;
    void invalidate();

    QString text_;
    int maxLines_;
    QColor colour_;
    mutable qreal cachedWidth_ = -1;
    mutable Layout cached_;
};

}  // namespace orvo
