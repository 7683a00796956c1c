#pragma once

// Small parts of the account page: the tinted disc that holds an icon (the information
// rows, the deletion steps' heads), and the deletion steps' labels, heads and danger
// button.

#include "app/shell/glyph.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class QLabel;
class QVBoxLayout;

namespace orvo {

class GlyphIcon;

// A circle tinted with a colour, with an optional border, holding a glyph.
class AccountIconDisc : public QWidget {
    Q_OBJECT

public:
    AccountIconDisc(const Glyph &glyph, qreal side, qreal glyphSize, QWidget *parent = nullptr);
    GlyphIcon *icon() const { return icon_; }
    void setColours(const QColor &fill, const QColor &border = {}, qreal borderWidth = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *icon_;
    QColor fill_;
    QColor border_;
    qreal borderWidth_ = 0;
};

// A full-width button filled with the theme's error colour (at 30 % while it has nothing
// to act on), a bold label, or a progress circle while its work runs.
class DangerButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DangerButton(QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    // Whether it acts on a press; a button that does not is drawn faded.
    void setReady(bool ready);
    bool isReady() const { return ready_; }
    // White, or the theme's on-error colour where the error colour is too pale for white.
    QColor labelColour() const;
    QSize sizeHint() const override;

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool loading_ = false;
    bool ready_ = true;
    QWidget *spinner_;
};

// A wrapped label of a deletion step, keyed when a key is given.
QLabel *stepLabel(const QString &key = {}, Qt::Alignment alignment = Qt::AlignCenter);

// The head of a deletion step, added to its column: the 80 disc with the glyph, 24 below
// it the title (24, bold), 12 below that the lead line (15).
struct DeletionStepHead {
    AccountIconDisc *disc;
    QLabel *title;
    QLabel *lead;
};
DeletionStepHead addDeletionStepHead(QVBoxLayout *column, const Glyph &glyph, const QString &titleKey,
                                     const QString &leadKey = {});

}  // namespace orvo
