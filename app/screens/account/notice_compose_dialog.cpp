/*
 * Builds and runs a modal form for a notice: a dimmed layer with a centred card that holds a title
 * field, a message field and two buttons. Typing only updates the counters; sending validates both
 * fields, locks the form, awaits the publish callback and then either closes the dialog or unlocks
 * it with the text intact. The Cancel button, Escape and a press beside the card all go through
 * cancel(), which a running send blocks. The card has no fixed place: place() measures and centres
 * it again after a resize, a change of language or a check of the inputs, and the dialog paints
 * the frame around it.
 */
#include "app/screens/account/notice_compose_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/service/core/detached.h"
#include "app/shell/action_button.h"
#include "app/shell/glyph.h"
#include "app/shell/input_formatters.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const Glyph kTitle{Glyph::materialIcons, 0xE264};      // title
const Glyph kNotes{Glyph::materialIcons, 0xE26C};      // notes

constexpr qreal kMaxWidth = 480;
constexpr qreal kRadius = 24;
constexpr qreal kPadding = 24;

// The "Cancel" text button.
class TextButton : public QAbstractButton {
public:
    TextButton() {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The colours are read at each paint, so a repaint is enough here.
        new KitHooks(this, [this] { update(); });
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // The scaled 32 leaves 16 on each side of the text. At scale 1 a text 50.3 wide gives
        // ceil(82.3) = 83 by 48; rounding up keeps the last letter from being cut.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + ScreenScale::scale(32))), int(ScreenScale::scale(48)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = kitTheme(this).scheme.primary;
        if (!isEnabled()) ink = withOpacity(ink, 0.4);
        // The pill appears on hover or keyboard focus and doubles in strength while pressed; a
        // disabled button gets only the faded text.
        if (isEnabled() && (underMouse() || hasFocus())) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(ink, isDown() ? 0.14 : 0.07));
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        p.setPen(ink);
        p.setFont(font());
        drawReadingText(p, QRectF(rect()), Qt::AlignCenter, text());
    }
};

}  // namespace

namespace notices {

std::optional<QString> validateNoticeTitle(const QString &text, const AppLocalizations &strings) {
    // Surrounding blanks do not count: "  Sale  " has 4 characters and is refused, "Sales" has 5
    // and passes. size() counts UTF-16 units, so a character outside the basic plane, such as many
    // emoji, counts as two.
    const qsizetype length = text.trimmed().size();
    if (length < 5 || length > 100) return strings.use5To100Characters();
    return std::nullopt;
}

std::optional<QString> validateNoticeMessage(const QString &text, const AppLocalizations &strings) {
    // trimmed() removes line breaks as well, so a message of nothing but empty lines has length 0.
    // There is no upper bound here; the field's own input limit sets it.
    if (text.trimmed().size() < 10) return strings.use5To100Characters();
    return std::nullopt;
}

}  // namespace notices

NoticeComposeDialog::NoticeComposeDialog(Publish publish, QWidget *layer) : QWidget(layer), publish_(std::move(publish)) {
    setObjectName(QStringLiteral("notice-compose-dialog"));
    setFocusPolicy(Qt::StrongFocus);
    // Must come before current(), whose metrics size everything below.
    ScreenScale::init(layer);
    const ScreenMetrics &m = ScreenScale::current();
    const int padding = qRound(m.scale(kPadding));

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("notice-compose-card"));
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(qRound(m.scale(8)));

    auto *header = new QHBoxLayout;
    header->setSpacing(qRound(m.scale(10)));
    megaphone_ = new GlyphIcon(Glyph::campaign, m.icon(24));
    header->addWidget(megaphone_, 0, Qt::AlignVCenter);
    heading_ = plainLabel(QStringLiteral("notice-compose-heading"));
    heading_->setFont(ScreenScale::pixelFont(m.font(20), 800));
    header->addWidget(heading_, 1, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(qRound(m.scale(8)));

    // Fills the two members through references to the pointers. The label takes all the spare
    // width, which pushes the counter to the far edge, and the counter never wraps.
    auto labelRow = [&](QLabel *&label, QLabel *&counter, const QString &counterKey) {
        auto *row = new QHBoxLayout;
        label = plainLabel();
        label->setFont(ScreenScale::pixelFont(m.font(13), 600));
        row->addWidget(label, 1);
        counter = plainLabel(counterKey);
        counter->setWordWrap(false);
        counter->setFont(ScreenScale::pixelFont(m.font(12)));
        row->addWidget(counter);
        column->addLayout(row);
    };
    labelRow(titleLabel_, titleCounter_, QStringLiteral("notice-compose-title-counter"));
    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("notice-compose-title"));
    title_->setMaxLength(notices::kTitleInputLimit);
    followReadingStart(title_);
    title_->setMinimumHeight(qRound(m.scale(44)));
    // The icon stays empty until applyTheme() draws it in the theme's colour.
    titleIcon_ = title_->addAction(QIcon(), QLineEdit::LeadingPosition);
    column->addWidget(title_);
    titleError_ = plainLabel(QStringLiteral("notice-compose-title-error"));
    titleError_->setFont(ScreenScale::pixelFont(m.font(12)));
    titleError_->hide();
    column->addWidget(titleError_);
    column->addSpacing(qRound(m.scale(8)));

    labelRow(messageLabel_, messageCounter_, QStringLiteral("notice-compose-content-counter"));
    message_ = new QPlainTextEdit;
    message_->setObjectName(QStringLiteral("notice-compose-content"));
    // Tab moves on to the buttons instead of typing a tab character into the message.
    message_->setTabChangesFocus(true);
    followReadingStart(message_);
    const int line = message_->fontMetrics().lineSpacing();
    // Four to eight lines plus a scaled 16: with a line of 20 at scale 1 the field is between 96
    // and 176 high. This range lets the layout shrink the card on a low screen.
    message_->setMinimumHeight(line * 4 + qRound(m.scale(16)));
    message_->setMaximumHeight(line * 8 + qRound(m.scale(16)));
    column->addWidget(message_);
    messageError_ = plainLabel(QStringLiteral("notice-compose-content-error"));
    messageError_->setFont(ScreenScale::pixelFont(m.font(12)));
    messageError_->hide();
    column->addWidget(messageError_);
    column->addSpacing(qRound(m.scale(12)));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(qRound(m.scale(8)));
    actions->addStretch(1);
    auto *cancelButton = new TextButton;
    cancelButton->setObjectName(QStringLiteral("notice-compose-cancel"));
    cancelButton->setFont(ScreenScale::pixelFont(m.font(15), 600));
    cancel_ = cancelButton;
    actions->addWidget(cancel_);
    submit_ = new ActionButton({}, 48);
    submit_->setObjectName(QStringLiteral("notice-compose-submit"));
    submit_->setGlyph(Glyph::send);
    submit_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    actions->addWidget(submit_);
    column->addLayout(actions);

    connect(title_, &QLineEdit::textChanged, this, [this] { updateCounters(); });
    // Enter in the title leads on to the message and does not send.
    connect(title_, &QLineEdit::returnPressed, message_, qOverload<>(&QWidget::setFocus));
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no maximum length of its own, so the limit is applied after each
        // change. A cut changes the text and so raises textChanged again; the counters wait for
        // the pass that cuts nothing.
        if (!cutPlainTextAt(message_, notices::kMessageInputLimit)) updateCounters();
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    QPointer<NoticeComposeDialog> self(this);
    submit_->setOnPressed([self] {
        if (self) detached(QStringLiteral("NoticeComposeDialog"), self->submitCompose());
    });

    // Comes after all the widgets, because both callbacks dereference them.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    if (layer) {
        setGeometry(layer->rect());
        // A child does not grow with its parent on its own; eventFilter() passes the layer's
        // resizes on.
        layer->installEventFilter(this);
    }
}

NoticeComposeDialog::~NoticeComposeDialog() = default;

NoticeComposeDialog *NoticeComposeDialog::open(QWidget *context, Publish publish) {
    // The layer owns the dialog, and close() deletes it later, so a caller that keeps the returned
    // pointer has to guard it.
    auto *dialog = new NoticeComposeDialog(std::move(publish), CardDialog::layerFor(context));
    dialog->show();
    dialog->raise();
    dialog->title_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QCoro::Task<void> NoticeComposeDialog::submitCompose() {
    if (busy_ || closed_) co_return;
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    const std::optional<QString> titleRule = notices::validateNoticeTitle(title_->text(), *strings);
    const std::optional<QString> messageRule = notices::validateNoticeMessage(message_->toPlainText(), *strings);
    // Both rules are evaluated before either is shown, so both errors can appear at once. A field
    // that passes now gets an empty text and its earlier error is hidden.
    titleError_->setText(titleRule.value_or(QString()));
    titleError_->setVisible(titleRule.has_value());
    messageError_->setText(messageRule.value_or(QString()));
    messageError_->setVisible(messageRule.has_value());
    // An error line that appears or goes changes the height the card needs.
    place();
    if (titleRule || messageRule) co_return;

    // The dialog may be destroyed during the send, for instance with its layer; no member may be
    // touched after the wait until this pointer has been checked.
    QPointer<NoticeComposeDialog> self(this);
    setBusy(true);
    // Stays false without a publish callback, which is then reported like a refused notice.
    bool sent = false;
    try {
        if (publish_) sent = co_await publish_(title_->text().trimmed(), message_->toPlainText().trimmed());
    } catch (...) {
        // An exception counts as a refusal, so the lines below still unlock the form.
        sent = false;
    }
    if (!self) co_return;
    // Unlocked before the signal, so a receiver of published() already finds the dialog idle.
    setBusy(false);
    emit published(sent);
    if (sent) close();
}

void NoticeComposeDialog::cancel() {
    if (busy_) return;
    close();
}

void NoticeComposeDialog::close() {
    if (closed_) return;
    // Makes closing a one-time step: closed() is emitted once, and submitCompose() refuses to
    // start afterwards.
    closed_ = true;
    hide();
    // Deletion waits for the event loop, because this runs inside the dialog's own event handlers
    // and its send coroutine.
    deleteLater();
    emit closed();
}

void NoticeComposeDialog::setBusy(bool busy) {
    busy_ = busy;
    // Read-only keeps the typed text in view and selectable while it is being sent.
    title_->setReadOnly(busy);
    message_->setReadOnly(busy);
    cancel_->setEnabled(!busy);
    submit_->setLoading(busy);
}

void NoticeComposeDialog::updateCounters() {
    // Counts the raw text, blanks included, unlike the validation: "  Sale" shows 6/100 but is
    // judged as 4 characters.
    titleCounter_->setText(QStringLiteral("%1/%2").arg(title_->text().size()).arg(notices::kTitleInputLimit));
    messageCounter_->setText(QStringLiteral("%1/%2").arg(message_->toPlainText().size()).arg(notices::kMessageInputLimit));
}

void NoticeComposeDialog::retranslate() {
    const auto strings = AppLocalizations::of(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    if (!strings) return;
    heading_->setText(strings->newNotice());
    titleLabel_->setText(strings->noticeTitleLabel());
    messageLabel_->setText(strings->message());
    cancel_->setText(strings->cancelAction());
    submit_->setText(strings->sendToAllUsers());
    if (titleError_->isVisible()) titleError_->setText(strings->use5To100Characters());
    if (messageError_->isVisible()) messageError_->setText(strings->use5To100Characters());
    cancel_->updateGeometry();
    updateCounters();
    place();
}

void NoticeComposeDialog::applyTheme() {
    const ThemeData &theme = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const ColorScheme &s = theme.scheme;
    const ScreenMetrics &m = ScreenScale::current();
    megaphone_->setColour(s.primary);
    setTextColour(heading_, s.onSurface);
    for (QLabel *label : {titleLabel_, messageLabel_}) setTextColour(label, s.onSurface);
    for (QLabel *label : {titleCounter_, messageCounter_}) setTextColour(label, s.onSurfaceVariant);
    for (QLabel *label : {titleError_, messageError_}) setTextColour(label, s.error);
    // Each arg() fills the lowest marker still open, so the calls must keep the order of the
    // numbers; the call with two strings fills %3 and %4 together. HexArgb keeps the alpha of the
    // border and fill, which a plain name() would drop.
    const QString fieldStyle =
        QStringLiteral("border: 1px solid %1; border-radius: %2px; background: %3; color: %4; padding: %5px;")
            .arg(theme.fieldBorder.name(QColor::HexArgb))
            .arg(qRound(m.scale(12)))
            .arg(theme.fieldFill.name(QColor::HexArgb), s.onSurface.name())
            .arg(qRound(m.scale(8)));
    title_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle));
    // The type selector keeps the border and padding off child widgets of other classes, such as
    // the scroll bars.
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle));
    titleIcon_->setIcon(glyphIcon(kTitle, m.icon(20), s.onSurfaceVariant));
    update();
}

void NoticeComposeDialog::place() {
    const qreal margin = 24;
    // At least 24 stays free on each side: at scale 1 a dialog 800 wide gives a card of 480, one
    // 400 wide gives 352. The inner max keeps a tiny dialog from producing a negative width.
    const int w = int(std::min<qreal>(ScreenScale::scale(kMaxWidth), std::max<qreal>(0, width() - 2 * margin)));
    // Wrapped labels grow taller as the card gets narrower, so the height is asked for this very
    // width.
    const int wanted = card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(w)
                                                              : card_->sizeHint().height();
    const QRect area = areaAboveBottomBar(this);
    const int h = std::min(wanted, std::max(0, int(area.height() - 2 * margin)));
    // Centred in the area, not in the whole dialog: with an area 700 high and a card of 420 the
    // card starts 140 below the area's top.
    card_->setGeometry((width() - w) / 2, area.top() + std::max(0, (area.height() - h) / 2), w, h);
    // The frame is painted by the dialog from the card's geometry, so it has to be drawn again
    // wherever the card moves.
    update();
}

void NoticeComposeDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    const ThemeData &theme = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    p.setPen(QPen(theme.dialogOutline, theme.dialogOutlineWidth));
    p.setBrush(theme.dialogBackground);
    // The half-pixel inset keeps an outline one pixel wide inside the card's rectangle and on
    // whole pixels.
    p.drawRoundedRect(QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void NoticeComposeDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void NoticeComposeDialog::mousePressEvent(QMouseEvent *event) {
    // Presses that the card's own widgets ignore also arrive here, hence the test. The base
    // handler is not called, so the press stays accepted and does not travel on to the layer.
    if (!card_->geometry().contains(event->position().toPoint())) cancel();
}

void NoticeComposeDialog::keyPressEvent(QKeyEvent *event) {
    // Keys that the focused field leaves unhandled travel up to the dialog.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool NoticeComposeDialog::eventFilter(QObject *watched, QEvent *event) {
    // The layer already has its new size when this event arrives. Setting the geometry leads to
    // resizeEvent() and so to place(), and the event itself still reaches the layer.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
