/*
 * Builds the app's standard dialog: a handle, a header with icon and title, a divider, a body and
 * a footer with one action button. The open functions initialise the screen scale, construct the
 * dialog and hand it to a ModalPanel; the show functions do the same and return a task for the
 * panel's result. The dialog works out its own height from its fixed rows plus the body's full
 * height, capped at a share of the window, and a DialogBody scrolls whatever does not fit. Theme
 * and language changes arrive through KitHooks callbacks, which recolour the parts and resolve the
 * texts again.
 */
#include "app/shell/app_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/clamped_scroll_physics.h"
#include "app/shell/colour_contrast.h"
#include "app/shell/elided_label.h"
#include "app/shell/modal_panel.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QMargins rounded(const QMarginsF &m) { return m.toMargins(); }

// A 1 px line across the width.
class Rule : public QWidget {
public:
    explicit Rule(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A plain field: whoever sets it must also call update(), as AppDialog::applyTheme does.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// A body's column: it answers its whole height for a width even when none of its views
// wraps, so the scroll view keeps every view at its height and scrolls, instead of
// squeezing the views towards their least heights once the panel reaches its limit.
class BodyColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The fallback ignores the width, which is right when no view wraps: the sum of the hinted
        // heights then holds at any width.
        return QVBoxLayout::hasHeightForWidth() ? QVBoxLayout::heightForWidth(width) : sizeHint().height();
    }
};

// The footer: a top border line over the action.
class Footer : public QWidget {
public:
    using QWidget::QWidget;
    QColor border;

protected:
    // Drawn on the footer's own top pixel, inside its margin, so the line needs no row in the
    // dialog's column.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(0, 0, width(), 1), border); }
};

}  // namespace

DialogAction DialogAction::closing(LocalizedText label) {
    DialogAction action;
    action.label = std::move(label);
    // The context is the pressed button, handed over by DialogActionButton, so the action needs no
    // pointer to the dialog it will close.
    action.onPressed = [](QWidget *context) { closePanel(context); };
    action.isPrimary = true;
    return action;
}

// Destructive is tested first and wins over primary: an action with both flags gets the tinted
// look. Its own colour then changes only the tint, while the label stays in the error colour. An
// action with neither flag ignores its colour altogether.
DialogActionLook dialogActionLook(const DialogAction &action, const ColorScheme &scheme) {
    if (action.isDestructive)
        return {action.isPrimary, withOpacity(action.color.value_or(scheme.error), 0.10), scheme.error};
    if (action.isPrimary) {
        // A fill of the caller's own colour may not suit the scheme's on-primary (white on
        // a light teal): the label then takes the themes' text ink that reads on it, and on
        // a mid-tone fill where neither does, the dark theme's canvas.
        static const QColor deepest = buildDarkTheme().pageBackground;
        const QColor fill = action.color.value_or(scheme.primary);
        return {true, fill,
                readableInk(fill, {scheme.onPrimary, ColorScheme::light().onSurface, ColorScheme::dark().onSurface,
                                   deepest})};
    }
    return {false, scheme.secondaryContainer, scheme.onSecondaryContainer};
}

// ---------------------------------------------------------------------------------------

DialogActionButton::DialogActionButton(DialogAction action, QWidget *parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setObjectName(QStringLiteral("app-dialog-action"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(px(52));
    setFont(ScreenScale::pixelFont(ScreenScale::font(14), 700));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Copied: the action may close the dialog and with it this button.
        const auto run = action_.onPressed;
        // Nothing may touch the button after this call, because the action may have destroyed it.
        if (run) run(this);
    });
    // The label is resolved in the language hook and not in the constructor body, so a language
    // change renews both the shown text and the accessible name.
    new KitHooks(this, [this] { update(); }, [this] {
        setText(action_.label.resolve(this));
        setAccessibleName(text());
    });
}

// Worked out on each call and not stored, so a theme change needs only the repaint requested by
// the hook.
DialogActionLook DialogActionButton::look() const { return dialogActionLook(action_, kitTheme(this).scheme); }

QSize DialogActionButton::sizeHint() const {
    // 24 a side, while paintEvent elides at 16 a side: a label 100 wide hints 148 and is then
    // given 116, so it shows whole at the hinted width.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 48)), height()};
}

void DialogActionButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DialogActionLook l = look();
    const qreal radius = ScreenScale::scale(12);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(l.background);
    p.drawRoundedRect(r, radius, radius);
    if (isDown() || underMouse() || hasFocus()) {
        p.setBrush(withOpacity(l.foreground, isDown() ? 0.10 : 0.08));
        p.drawRoundedRect(r, radius, radius);
    }
    p.setPen(l.foreground);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, r.width() - 32);
    drawReadingText(p, r, Qt::AlignCenter, shown);
}

// ---------------------------------------------------------------------------------------

RoundGlyphButton::RoundGlyphButton(const Glyph &glyph, qreal glyphSize, qreal size, QWidget *parent)
    : QAbstractButton(parent), glyph_(glyph), glyphSize_(glyphSize) {
    // The size is used as given, with fractions cut off (40.9 becomes 40); any scaling is up to
    // the caller. Being square, the button gets a true circle from drawEllipse.
    setFixedSize(int(size), int(size));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// This button installs no theme hook, so its owner must call this again when the theme changes.
void RoundGlyphButton::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void RoundGlyphButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour_, isDown() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(rect()));
    }
    QFont font{QString(glyph_.family)};
    font.setPixelSize(int(glyphSize_));
    p.setFont(font);
    p.setPen(colour_);
    p.drawText(QRectF(rect()), Qt::AlignCenter, glyph_.text());
}

// ---------------------------------------------------------------------------------------

DialogBody::DialogBody(QWidget *child, QWidget *parent) : QScrollArea(parent), child_(child) {
    setObjectName(QStringLiteral("dialog-body"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to it and only vertical scrolling is
    // needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(this);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *layout = new BodyColumn(content);
    layout->setContentsMargins(rounded(ScreenScale::only(24, 16, 24, 16)));
    layout->setSpacing(0);
    // The layout hands the child to the content widget, which setWidget then gives to the scroll
    // area, so the child is destroyed with the body. A null child leaves a body of margins alone.
    if (child_) layout->addWidget(child_);
    setWidget(content);
}

// The full height the content needs at this width, margins included, even when the body is shown
// shorter and scrolls. It asks the layout directly, so nothing has to be laid out first.
int DialogBody::heightForWidth(int width) const {
    const QWidget *content = widget();
    const QLayout *layout = content->layout();
    if (layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
    return layout->totalSizeHint().height();
}

QSize DialogBody::sizeHint() const {
    const int w = widget()->sizeHint().width();
    // Measured at the wider of the hinted and the present width: with a hint of 300 in a body
    // already 420 wide, the height is that of text wrapped at 420.
    return {w, heightForWidth(std::max(w, width()))};
}

// Keeps the view centred while the dialog is still settling into its size, until the user scrolls
// or presses. Null drops the current target. Calling it again is fine: the connections are unique,
// and eventFilter ignores a view that is no longer the target.
void DialogBody::revealOnOpen(QWidget *view) {
    reveal_ = view;
    if (!view) return;
    QScrollBar *bar = verticalScrollBar();
    // The range follows the content's layout, which may come after the body's size.
    connect(bar, &QScrollBar::rangeChanged, this, &DialogBody::reveal, Qt::UniqueConnection);
    // A drag or click on the bar is the user's.
    connect(bar, &QScrollBar::actionTriggered, this, &DialogBody::stopRevealing, Qt::UniqueConnection);
    // The view takes its place when the list is laid out, after the body's size.
    view->installEventFilter(this);
    // Tried at once for a view that is already in place; the connections and the filter repeat it
    // as the layout changes.
    reveal();
}

bool DialogBody::eventFilter(QObject *watched, QEvent *event) {
    // Move and Resize arrive after the new geometry is set, so reveal reads current values. The
    // event is only observed and still goes on to the base class.
    if (watched == reveal_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) reveal();
    return QScrollArea::eventFilter(watched, event);
}

// The connections stay, but without a target reveal returns at once, so later layout changes no
// longer pull the user back.
void DialogBody::stopRevealing() { reveal_.clear(); }

void DialogBody::reveal() {
    // mapTo needs a real ancestor, so a view not yet placed in the content, or since moved
    // elsewhere, is skipped.
    if (!reveal_ || !widget() || !widget()->isAncestorOf(reveal_)) return;
    const int top = reveal_->mapTo(widget(), QPoint(0, 0)).y();
    // Puts the view's middle at the viewport's middle: a view 40 high at 500 in a viewport of 300
    // gives 500 - 130 = 370. A view at 50 gives -80, which the bar clamps to its minimum. setValue
    // does not emit actionTriggered, so this scroll is not taken for the user's.
    verticalScrollBar()->setValue(top - (viewport()->height() - reveal_->height()) / 2);
}

bool DialogBody::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
        // The viewport has its new height here, but the bar's range is updated only in the base
        // call below. A value clamped to the old range is put right when rangeChanged calls reveal
        // again.
        reveal();
        break;
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        // Done before the base class handles the input, so no reveal can undo the scroll it
        // causes.
        stopRevealing();
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

void DialogBody::keyPressEvent(QKeyEvent *event) {
    // Any key that reaches the body counts as the user taking over, even one that does not scroll.
    stopRevealing();
    QScrollArea::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------

AppDialog::AppDialog(LocalizedText title, const Glyph &icon, QWidget *body, DialogAction action,
                     std::optional<QColor> iconColor, QWidget *parent)
    : QWidget(parent), titleText_(std::move(title)), iconColor_(iconColor), body_(body) {
    setObjectName(QStringLiteral("app-dialog"));
    // Installed on the dialog first, so the parts added below, made without a parent, become its
    // children.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    handle_ = new PanelHandle;
    column->addWidget(handle_);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(px(24), 0, px(24), 0);
    header->setSpacing(px(12));
    icon_ = new GlyphIcon(icon, ScreenScale::icon(24));
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    title_ = new ElidedLabel;
    title_->setObjectName(QStringLiteral("app-dialog-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(px(24));

    divider_ = new Rule;
    column->addWidget(divider_);
    if (!body_) body_ = new QWidget;
    // An ignored height makes the column give the body whatever the other rows leave, so it is the
    // body that shrinks when the dialog meets its limit, not the header or footer. It also means
    // the column's own hint leaves the body out, which is why heightForWidth measures it
    // separately.
    body_->setSizePolicy(body_->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    column->addWidget(body_, 1);

    footer_ = new Footer;
    auto *footerLayout = new QVBoxLayout(footer_);
    footerLayout->setContentsMargins(rounded(ScreenScale::all(16)));
    button_ = new DialogActionButton(std::move(action));
    footerLayout->addWidget(button_);
    column->addWidget(footer_);

    // Installed last, because both callbacks dereference the parts made above.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

QString AppDialog::title() const { return title_->text(); }

// One colour tints the handle, the icon and the divider, so a caller's icon colour carries to all
// of them.
QColor AppDialog::accent() const { return iconColor_.value_or(kitTheme(this).scheme.primary); }

void AppDialog::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const QColor accent = this->accent();
    handle_->setColour(withOpacity(accent, 0.30));
    icon_->setColour(accent);
    title_->setColour(s.onSurface);
    // These casts hold because the constructor puts a Rule in divider_ and a Footer in footer_;
    // replacing either there means changing it here too.
    static_cast<Rule *>(divider_)->colour = withOpacity(accent, 0.15);
    static_cast<Footer *>(footer_)->border = withOpacity(s.outline, 0.10);
    divider_->update();
    footer_->update();
    update();
}

void AppDialog::retranslate() { title_->setText(titleText_.resolve(this)); }

// With a window 1000 high the limit is 700: rows of 180 and a body of 300 give 480, while a body
// of 900 is cut to 700, which leaves it 520.
int AppDialog::heightForWidth(int width) const {
    // The body at its whole height: the layout sums the rows.
    auto *column = static_cast<QBoxLayout *>(layout());
    int chrome = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        // The header layout and the spacing have no widget, so widget() is null for them and they
        // are counted; this relies on body_ never being null.
        if (item->widget() == body_) continue;
        chrome += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    const int bodyHeight = preferredHeight(body_, width);
    // The limit follows the window the dialog sits in. Before the dialog has a parent, window() is
    // the dialog itself.
    const int limit = int(std::floor(window()->height() * 0.7));
    return std::min(chrome + bodyHeight, limit);
}

QSize AppDialog::sizeHint() const {
    const int w = width() > 0 ? width() : ModalPanel::kMaxWidth;
    return {w, heightForWidth(w)};
}

void AppDialog::paintEvent(QPaintEvent *) { paintPanelSheet(this); }

// ---------------------------------------------------------------------------------------

ModalPanel *openAppDialog(QWidget *context, LocalizedText title, const Glyph &icon, QWidget *body,
                          DialogAction action, std::optional<QColor> iconColor) {
    // Comes before the dialog is made, since its constructor takes fonts, margins and heights from
    // the scale.
    ScreenScale::init(context);
    auto *dialog = new AppDialog(std::move(title), icon, body, std::move(action), iconColor);
    return ModalPanel::open(context, dialog);
}

QCoro::Task<QVariant> showAppDialog(QWidget *context, LocalizedText title, const Glyph &icon, QWidget *body,
                                    DialogAction action, std::optional<QColor> iconColor) {
    // This function is no coroutine itself: the dialog is opened during the call, before the
    // returned task is awaited.
    ModalPanel *panel = openAppDialog(context, std::move(title), icon, body, std::move(action), iconColor);
    SharedResult<QVariant> result;
    // Without a panel there is no result to take over, so the fresh one is released and passed on,
    // and the caller gets a task either way.
    if (panel) result = panel->result();
    else result.release();
    return panelResult(result);
}

ModalPanel *openInfoDialog(QWidget *context, LocalizedText title, LocalizedText message) {
    // Needed here as well as in openAppDialog, because the paragraph's font is scaled before that
    // call.
    ScreenScale::init(context);
    auto *paragraph = new ParagraphText;
    paragraph->setObjectName(QStringLiteral("info-dialog-message"));
    paragraph->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    paragraph->setLineHeight(1.5);
    // Resolved against the context, as the paragraph is not in a window yet; later language
    // changes resolve against the paragraph itself. It must stay ahead of the hooks, whose capture
    // moves the message away.
    paragraph->setText(message.resolve(context));
    new KitHooks(
        paragraph, [paragraph] { paragraph->setColour(kitTheme(paragraph).scheme.onSurface); },
        [paragraph, message = std::move(message)] { paragraph->setText(message.resolve(paragraph)); });
    const LocalizedText close = LocalizedText::Lookup([](const AppLocalizations &l) { return l.close(); });
    // The scrolling body lets a message longer than the dialog's limit still be read in full.
    return openAppDialog(context, std::move(title), Glyph::circleInfo, new DialogBody(paragraph),
                         DialogAction::closing(close));
}

QCoro::Task<QVariant> showInfoDialog(QWidget *context, LocalizedText title, LocalizedText message) {
    ModalPanel *panel = openInfoDialog(context, std::move(title), std::move(message));
    SharedResult<QVariant> result;
    // Handled as in showAppDialog: a panel that did not open still yields a task.
    if (panel) result = panel->result();
    else result.release();
    return panelResult(result);
}

}  // namespace orvo
