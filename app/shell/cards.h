#pragma once

#include "app/shell/glyph.h"

#include <QtCore/QMarginsF>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvo {

class ElidedLabel;
class GlyphIcon;
class OuterShadow;

// A box in the surface colour with corners of 12, a faint primary border and a soft
// primary shadow, 16 around the child, inside the given margin (all scaled). The shadow
// is painted around the box, also past the view's edges. With onTap
// the box reacts to the pointer and a press fires the light haptic, then onTap.
class SurfaceCard : public QWidget {
    Q_OBJECT

public:
    explicit SurfaceCard(QWidget *child = nullptr, QMarginsF margin = {}, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return bool(onTap_); }
    // The box inside the margin.
    QRectF box() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void tap();

    QWidget *child_;
    QMarginsF margin_;
    OuterShadow *shadow_;
    std::function<void()> onTap_;
    bool pressed_ = false;
    bool hovered_ = false;
};

// A surface box with corners of 16 and a faint outline: a header with the optional icon
// and the title in primary, a divider, and the children in a column below. Without a
// title and an icon there is no header and no divider.
class TitledCard : public QWidget {
    Q_OBJECT

public:
    explicit TitledCard(const QString &title = {}, std::optional<Glyph> icon = std::nullopt,
                        QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void addChild(QWidget *child);
    QVBoxLayout *column() const { return column_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void refreshHeader();

    GlyphIcon *icon_ = nullptr;
    QWidget *header_;
    ElidedLabel *title_;
    QWidget *divider_;
    QVBoxLayout *column_;
};

// A label (two fifths) and a value (three fifths, at 500, at the right edge in either
// direction), 16 apart and 8 above the next row. A value view, when given, stands in the value's place and
// the value text is not shown.
class InfoRow : public QWidget {
    Q_OBJECT

public:
    InfoRow(const QString &label, const QString &value, QWidget *valueView = nullptr, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setValue(const QString &value);
    QLabel *labelView() const { return label_; }
    // The value text's label, or null when a value view stands in its place.
    QLabel *valueLabel() const { return valueLabel_; }
    QWidget *valueView() const { return valueView_; }

private:
    void applyTheme();

    QLabel *label_;
    QLabel *valueLabel_ = nullptr;
    QWidget *valueView_ = nullptr;
};

// A surface card (12 below it) holding the icon in a tinted 40 x 40 circle, the title
// over a muted subtitle, and the trailing view. A press fires the light haptic, then onTap.
class IconTextRow : public QWidget {
    Q_OBJECT

public:
    IconTextRow(const Glyph &icon, const QColor &colour, const QString &title, const QString &subtitle,
                QWidget *trailing = nullptr, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    SurfaceCard *card() const { return card_; }

private:
    void applyTheme();

    QColor colour_;
    SurfaceCard *card_;
    QWidget *disc_;
    ElidedLabel *title_;
    ElidedLabel *subtitle_;
};

// A section heading: a 4 x 18 rounded bar with a gradient from secondary to primary, 8
// apart from the title at 800.
class SectionTitle : public QWidget {
    Q_OBJECT

public:
    explicit SectionTitle(const QString &title = {}, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;

private:
    void applyTheme();

    QWidget *bar_;
    ElidedLabel *title_;
};

}  // namespace orvo
