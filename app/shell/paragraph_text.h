#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace orvo {

// How much of a server text a view shows: megabytes laid out on the loop would freeze
// the window, and nobody reads past this in a panel or card.
inline constexpr int kServerTextDisplayLimit = 10000;

// The text as shown under the limit: whole when it fits, else cut at the last character
// boundary (never inside a surrogate pair or a grapheme) at or before the limit, with "…".
QString textForDisplay(const QString &text, int limit = kServerTextDisplayLimit);

// Plain text wrapped to the width with a line height of a factor of the font's, for the
// body paragraphs of panels and cards. Nothing in the text is interpreted. Lines start
// at the page's reading start (right in a right-to-left page, whatever the text's first
// character) and keep the text's own order, with a right-to-left page's left-to-right runs
// isolated (text_label.h). The text is kept whole (text() answers it, for
// copying) and shown up to the display limit; each width is laid out once.
class ParagraphText : public QWidget {
    Q_OBJECT

public:
    explicit ParagraphText(const QString &text = {}, QWidget *parent = nullptr);
    ~ParagraphText() override;

    const QString &text() const { return text_; }
    void setText(const QString &text);
    // The text as drawn: cut at the display limit.
    const QString &displayedText() const { return shown_; }
    void setDisplayLimit(int characters);
    void setLineHeight(qreal factor);
    // Invalid: the palette's window text.
    void setColour(const QColor &colour);
    // Leading (the default), trailing, centred or absolute; leading and trailing are read
    // by the page's direction.
    void setAlignment(Qt::Alignment alignment);
    // The alignment the lines are drawn with (absolute).
    Qt::Alignment drawnAlignment() const;

    // Characters laid out since construction: how much work the size queries and paints cost.
    qint64 laidOutCharacters() const { return laidOut_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Laid;
    const Laid &laidOutAt(int width) const;
    void invalidate();

    QString text_;
    QString shown_;
    int displayLimit_ = kServerTextDisplayLimit;
    qreal lineHeight_ = 1.5;
    QColor colour_;
    Qt::Alignment alignment_ = Qt::AlignLeading;
    // The latest widths laid out, newest last; a layout pass asks a few widths in turn.
    mutable std::vector<std::unique_ptr<Laid>> laid_;
    mutable qreal naturalWidth_ = -1;
    mutable qint64 laidOut_ = 0;
};

}  // namespace orvo
