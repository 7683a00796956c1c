#pragma once

#include "app/screens/connect/sign_in_parts.h"
#include "app/shell/glyph.h"
#include "app/shell/input_formatters.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;

namespace orvo {

class GlyphIcon;

// Formatters of the sign-up's fields, in the shape of input_formatters.h.
// At most `max` characters: an edit that would pass the limit keeps the old text when
// that already stood at the limit, else the new text cut to the limit.
EditValue lengthLimited(const EditValue &oldValue, const EditValue &newValue, int max);
// Only the characters that match `allowed` (a one-character pattern such as
// "[A-Za-z0-9]") stay; the selection moves with the characters it stood between.
EditValue allowedOnly(const EditValue &oldValue, const EditValue &newValue, const QRegularExpression &allowed);

// Runs every edit of a line edit through formatters, in order, and puts the result back
// (text and selection). The helper belongs to the line edit.
class EditFormatting : public QObject {
    Q_OBJECT

public:
    using Formatter = std::function<EditValue(const EditValue &oldValue, const EditValue &newValue)>;
    EditFormatting(QLineEdit *edit, std::vector<Formatter> formatters);

private:
    void edited();
    void remember();

    QLineEdit *edit_;
    std::vector<Formatter> formatters_;
    EditValue last_;
};

// One of the two sign-up ways: a rounded tile with a glyph and a label of up to two
// lines (then an ellipsis), filled with the primary colour while selected, a light
// surface with a thin primary border otherwise.
class ModeTile : public QAbstractButton {
    Q_OBJECT

public:
    ModeTile(const Glyph &glyph, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setColours(const QColor &primary, const QColor &onPrimary, const QColor &surface, const QColor &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList labelLines(qreal width) const;
    qreal textWidth(int width) const;

    Glyph glyph_;
    bool selected_ = false;
    QColor primary_, onPrimary_, surface_, text_;
};

// A tinted box with a glyph and a wrapped text: the colour at 8 % behind, at 30 % as
// the border, corners of 12.
class NoticeBox : public QWidget {
    Q_OBJECT

public:
    NoticeBox(const Glyph &glyph, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    void setColours(const QColor &tint, const QColor &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *icon_;
    QLabel *label_;
    QColor tint_;
};

// The consent check box: a rounded square, filled and with a check mark in the ink
// while ticked, a border only otherwise.
class ConsentBox : public PaintedSquareButton {
    Q_OBJECT

public:
    explicit ConsentBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A text that is a link or a small action: drawn in its colour (at 50 % while
// disabled), optionally underlined, sized to its text.
class LinkText : public QAbstractButton {
    Q_OBJECT

public:
    explicit LinkText(QWidget *parent = nullptr);
    void setColour(const QColor &colour);
    void setUnderlined(bool underlined);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor colour_;
};

// Places its items side by side, a space apart, and wraps to a new line when the width
// runs out, from the leading edge in either reading direction.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget *parent = nullptr);
    ~WrapLayout() override;

    void setHorizontalGap(int gap) { gap_ = gap; invalidate(); }
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> items_;
    int gap_ = 4;
};

}  // namespace orvo
