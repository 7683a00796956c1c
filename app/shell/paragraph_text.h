#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace orvo {

// Plain text wrapped to the width with a line height of a factor of the font's, for the
// body paragraphs of panels and cards. Nothing in the text is interpreted; each line
// follows the text's own direction.
class ParagraphText : public QWidget {
    Q_OBJECT

public:
    explicit ParagraphText(const QString &text = {}, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    void setLineHeight(qreal factor);
    // Invalid: the palette's window text.
    void setColour(const QColor &colour);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString text_;
    qreal lineHeight_ = 1.5;
    QColor colour_;
    Qt::Alignment alignment_ = Qt::AlignLeading;
};

}  // namespace orvo
