#pragma once

#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollArea>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvo {

class ElidedLabel;
class GlyphIcon;
class ModalPanel;
class PanelHandle;
struct ColorScheme;

// The one button of an app dialog. onPressed gets a widget inside the dialog, so it can
// close it (closePanel) with or without a value.
struct DialogAction {
    LocalizedText label;
    std::function<void(QWidget *dialogContext)> onPressed;
    std::optional<QColor> color;
    bool isPrimary = false;
    bool isDestructive = false;

    // A primary action that only closes the dialog.
    static DialogAction closing(LocalizedText label);
};

// How an action is drawn: destructive first (the colour or error at 10 % behind error),
// then primary (filled in the colour or primary behind on primary, or behind the ink
// that reads on a colour on primary does not), else tonal in the theme's colours. A destructive action that is also primary keeps the destructive
// colours in the filled style.
struct DialogActionLook {
    bool filled = false;
    QColor background;
    QColor foreground;
    bool operator==(const DialogActionLook &) const = default;
};
DialogActionLook dialogActionLook(const DialogAction &action, const ColorScheme &scheme);

// The action as a full-width button, 52 high with corners of 12 (scaled), label at 700.
class DialogActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DialogActionButton(DialogAction action, QWidget *parent = nullptr);
    const DialogAction &action() const { return action_; }
    DialogActionLook look() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DialogAction action_;
};

// A round button of one glyph: the glyph in its colour, a faint disc of it under the
// pointer or the focus (stronger while pressed).
class RoundGlyphButton : public QAbstractButton {
    Q_OBJECT

public:
    RoundGlyphButton(const Glyph &glyph, qreal glyphSize, qreal size, QWidget *parent = nullptr);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    qreal glyphSize_;
    QColor colour_ = Qt::black;
};

// A panel body: a vertical scroll view with 24 at the sides and 16 above and below
// (scaled) around the child. Its height for a width is the child's whole height, so the
// dialog grows with the content until its limit and then the body scrolls.
class DialogBody : public QScrollArea {
    Q_OBJECT

public:
    explicit DialogBody(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    // Keeps the view (inside the body) in the middle of what shows while the body takes
    // its size, until the user scrolls: a picker opens at its current row.
    void revealOnOpen(QWidget *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reveal();
    void stopRevealing();

    QWidget *child_;
    QPointer<QWidget> reveal_;
};

// The bottom panel's frame: a drag handle, the icon and title, a divider, the body
// taking the height left and a footer with the one action. Its height follows the
// content up to 70 % of the window's.
class AppDialog : public QWidget {
    Q_OBJECT

public:
    AppDialog(LocalizedText title, const Glyph &icon, QWidget *body, DialogAction action,
              std::optional<QColor> iconColor = std::nullopt, QWidget *parent = nullptr);

    QWidget *body() const { return body_; }
    DialogActionButton *actionButton() const { return button_; }
    PanelHandle *handle() const { return handle_; }
    QString title() const;
    // The icon colour, or primary.
    QColor accent() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void retranslate();

    LocalizedText titleText_;
    std::optional<QColor> iconColor_;
    PanelHandle *handle_;
    GlyphIcon *icon_;
    ElidedLabel *title_;
    QWidget *divider_;
    QWidget *body_;
    QWidget *footer_;
    DialogActionButton *button_;
};

// Shows an AppDialog as a bottom panel over the context's page area (ModalPanel) and
// answers the value it was closed with. The "open" forms answer the panel at once.
ModalPanel *openAppDialog(QWidget *context, LocalizedText title, const Glyph &icon, QWidget *body,
                          DialogAction action, std::optional<QColor> iconColor = std::nullopt);
QCoro::Task<QVariant> showAppDialog(QWidget *context, LocalizedText title, const Glyph &icon, QWidget *body,
                                    DialogAction action, std::optional<QColor> iconColor = std::nullopt);

// An app dialog with the circle-info glyph, the message as its body (14, line height
// 1.5, on surface) and one primary "close" action.
ModalPanel *openInfoDialog(QWidget *context, LocalizedText title, LocalizedText message);
QCoro::Task<QVariant> showInfoDialog(QWidget *context, LocalizedText title, LocalizedText message);

}  // namespace orvo
