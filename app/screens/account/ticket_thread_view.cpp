#include "app/screens/account/ticket_thread_view.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/support_texts.h"
#include "app/screens/account/ticket_card.h"
#include "app/screens/account/ticket_thread.h"
#include "app/service/core/timings.h"
#include "app/shell/glyph.h"
#include "app/shell/input_formatters.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtGui/QPalette>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const QColor kBusyGrey(0x9E, 0x9E, 0x9E);

QFont sized(QFont font, qreal pixels, int weight = QFont::Normal) {
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QLabel *plainLabel(QWidget *parent) { return textLabel({}, parent); }

// The status bar's box: the card colour with a faint border. Painted, as a style sheet
// would take the status colour from the chip's label.
class StatusBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ThemeData &theme = kitTheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = ScreenScale::current().scale(12);
        painter.setPen(QPen(theme.cardBorder, 1));
        painter.setBrush(theme.cardColour);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// The faded colour of times and hints: the theme's quiet text, which still reads.
QColor faded(const ThemeData &theme) { return theme.mutedText; }

// Padding and border of the reply input, in pixels at the current scale.
int replyPadding() { return qRound(ScreenScale::current().scale(8)); }

}  // namespace

// ---- Bubble

TicketBubble::TicketBubble(const Json &message, QWidget *parent) : QWidget(parent), user_(isUserMessage(message)) {
    const ScreenMetrics &m = ScreenScale::current();
    auto *column = new QVBoxLayout(this);
    const int padH = qRound(m.scale(14)), padV = qRound(m.scale(10));
    column->setContentsMargins(padH, padV, padH, padV);
    column->setSpacing(qRound(m.scale(4)));
    auto *header = new QHBoxLayout;
    header->setSpacing(qRound(m.scale(6)));
    icon_ = new GlyphIcon(user_ ? Glyph::personOutline : Glyph::headsetMic, m.icon(14), QColor(), this);
    sender_ = plainLabel(this);
    sender_->setFont(sized(font(), m.font(12), QFont::DemiBold));
    header->addWidget(icon_);
    header->addWidget(sender_);
    header->addStretch(1);
    column->addLayout(header);
    body_ = plainLabel(this);
    body_->setObjectName(QStringLiteral("ticket-bubble-text"));
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->setFont(sized(font(), m.font(14)));
    body_->setText(messageField(message, "txt").value_or(QString()));
    column->addWidget(body_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

QString TicketBubble::bodyText() const {
    return body_->text();
}

void TicketBubble::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    sender_->setText(user_ ? l10n->you() : l10n->supportAgent());
}

int TicketBubble::preferredWidth(int cap) const {
    int text = 0;
    const QFontMetrics metrics = body_->fontMetrics();
    for (const QString &line : body_->text().split(QLatin1Char('\n')))
        text = std::max(text, metrics.horizontalAdvance(line));
    const auto *row = static_cast<QBoxLayout *>(layout()->itemAt(0)->layout());
    const int header = icon_->sizeHint().width() + (row ? row->spacing() : 0) +
                       sender_->fontMetrics().horizontalAdvance(sender_->text());
    const QMargins margins = layout()->contentsMargins();
    // A pixel more than the text: wrapping decides on whole pixels.
    return std::min(cap, std::max(text + 2, header) + margins.left() + margins.right());
}

void TicketBubble::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const QColor accent = user_ ? theme.scheme.primary : theme.scheme.onSurfaceVariant;
    icon_->setColour(accent);
    setTextColour(sender_, accent);
    setTextColour(body_, theme.scheme.onSurface);
    update();
}

void TicketBubble::paintEvent(QPaintEvent *) {
    const ScreenMetrics &m = ScreenScale::current();
    const ThemeData &theme = kitTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = std::min<qreal>(m.scale(16), box.height() / 2);
    const qreal tight = std::min<qreal>(m.scale(4), r);
    // The sender's side, as drawn: the user's is the trailing one.
    const bool squareRight = user_ != (layoutDirection() == Qt::RightToLeft);
    const qreal bottomLeft = squareRight ? r : tight;
    const qreal bottomRight = squareRight ? tight : r;
    const QPainterPath path = roundedCornersPath(box, r, r, bottomRight, bottomLeft);
    if (user_) {
        painter.setBrush(withOpacity(theme.scheme.primary, theme.isDark() ? 0.22 : 0.12));
        painter.setPen(QPen(withOpacity(theme.scheme.primary, 0.6), 1));
    } else {
        painter.setBrush(theme.cardColour);
        painter.setPen(QPen(theme.cardBorder, 1));
    }
    painter.drawPath(path);
}

// ---- Send button

ReplySendButton::ReplySendButton(QWidget *parent) : QAbstractButton(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    spinner_ = new LoadingSpinner(m.scale(18), 2, Qt::white, this);
    spinner_->setObjectName(QStringLiteral("ticket-send-spinner"));
    spinner_->hide();
    tint_ = new QVariantAnimation(this);
    tint_->setEasingCurve(QEasingCurve::OutCubic);
    connect(tint_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        busyShare_ = value.toReal();
        update();
    });
    new KitHooks(this, [this] { update(); });
}

void ReplySendButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    spinner_->setVisible(busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    tint_->stop();
    tint_->setDuration(int(std::max<qint64>(1, Timings::current().replySendTint.count())));
    tint_->setStartValue(busyShare_);
    tint_->setEndValue(busy ? 1.0 : 0.0);
    tint_->start();
    update();
}

QColor ReplySendButton::fill() const {
    return lerpColour(kitTheme(this).scheme.primary, kBusyGrey, busyShare_);
}

QSize ReplySendButton::sizeHint() const {
    const int side = qRound(ScreenScale::current().scale(44));
    return {side, side};
}

void ReplySendButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const QSize hint = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ReplySendButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawEllipse(circle);
    if (busy_) return;
    QFont glyphFont(Glyph::send.family);
    glyphFont.setPixelSize(qMax(1, qRound(side * 0.45)));
    painter.setFont(glyphFont);
    painter.setPen(kitTheme(this).scheme.onPrimary);
    // The plane flies toward the reading direction's end.
    if (layoutDirection() == Qt::RightToLeft) {
        painter.translate(circle.center());
        painter.scale(-1, 1);
        painter.translate(-circle.center());
    }
    painter.drawText(circle, Qt::AlignCenter, Glyph::send.text());
}

// ---- Thread view

TicketThreadView::TicketThreadView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ticket-thread-view"));
    const ScreenMetrics &m = ScreenScale::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    states_ = new QStackedWidget(this);
    outer->addWidget(states_);

    auto *loading = new QWidget(states_);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = new LoadingSpinner(m.scale(32), m.scale(3));
    spinner->setObjectName(QStringLiteral("ticket-thread-spinner"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    states_->addWidget(loading);

    auto *shown = new QWidget(states_);
    auto *column = new QVBoxLayout(shown);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(m.scale(10)));

    statusBar_ = new StatusBox(shown);
    statusBar_->setObjectName(QStringLiteral("ticket-status"));
    auto *status = new QHBoxLayout(statusBar_);
    const int pad = qRound(m.scale(10));
    status->setContentsMargins(pad, pad, qRound(m.scale(14)), pad);
    status->setSpacing(qRound(m.scale(6)));
    chip_ = new TicketStatusChip(statusBar_);
    status->addWidget(chip_);
    status->addStretch(1);
    status->addWidget(new GlyphIcon(Glyph::schedule, m.icon(14), QColor(), statusBar_));
    created_ = plainLabel(statusBar_);
    created_->setObjectName(QStringLiteral("ticket-status-time"));
    created_->setFont(sized(font(), m.font(12)));
    status->addWidget(created_);
    column->addWidget(statusBar_);

    // See-through without a style sheet, which would take the kit's look from the scroll bar.
    const ScrollColumn scroll = transparentScrollColumn(shown);
    list_ = scroll.scroll;
    list_->setObjectName(QStringLiteral("ticket-thread"));
    messages_ = scroll.column;
    column_ = scroll.layout;
    column_->setContentsMargins(0, qRound(m.scale(4)), qRound(m.scale(6)), qRound(m.scale(4)));
    column_->setSpacing(qRound(m.scale(12)));
    empty_ = new QWidget(messages_);
    auto *emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new GlyphIcon(Glyph::headsetMic, m.icon(64), QColor(), empty_);
    emptyIcon->setObjectName(QStringLiteral("ticket-thread-empty-icon"));
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyText_ = plainLabel(empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    empty_->hide();
    column_->addWidget(empty_);
    column_->addStretch(1);
    // The bubbles' widths follow the list's own width, which settles after the view's.
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);

    auto *bar = new QWidget(shown);
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(qRound(m.scale(4)));
    counter_ = plainLabel(bar);
    counter_->setObjectName(QStringLiteral("ticket-reply-counter"));
    counter_->setFont(sized(font(), m.font(12)));
    counter_->hide();
    barColumn->addWidget(counter_, 0, Qt::AlignRight);
    auto *row = new QHBoxLayout;
    row->setSpacing(qRound(m.scale(10)));
    reply_ = new QPlainTextEdit(bar);
    reply_->setObjectName(QStringLiteral("ticket-reply"));
    reply_->setTabChangesFocus(true);
    followReadingStart(reply_);
    reply_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reply_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reply_->installEventFilter(this);
    row->addWidget(reply_, 1, Qt::AlignBottom);
    send_ = new ReplySendButton(bar);
    send_->setObjectName(QStringLiteral("ticket-send"));
    row->addWidget(send_, 0, Qt::AlignBottom);
    barColumn->addLayout(row);
    column->addWidget(bar);
    states_->addWidget(shown);
    states_->setCurrentIndex(1);

    connect(send_, &QAbstractButton::clicked, this, &TicketThreadView::sendRequested);
    connect(reply_, &QPlainTextEdit::textChanged, this, [this] {
        // The cut's own change comes back here and updates the counter.
        if (cutPlainTextAt(reply_, kTicketReplyLimit)) return;
        updateCounter();
        fitReplyHeight();
    });

    scroll_ = new QVariantAnimation(this);
    scroll_->setStartValue(0.0);
    scroll_->setEndValue(1.0);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The end is read at every step: a bubble that is still being laid out moves it.
        QScrollBar *bar = list_->verticalScrollBar();
        bar->setValue(scrollFrom_ + qRound((bar->maximum() - scrollFrom_) * value.toReal()));
    });

    fitReplyHeight();
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

void TicketThreadView::setLoading(bool loading) {
    states_->setCurrentIndex(loading ? 0 : 1);
}

void TicketThreadView::setTicket(const Json &ticket) {
    const bool hasStatus = ticket.is_object() && ticket.contains("status") && !ticket["status"].is_null();
    chip_->setStatus(hasStatus ? ticketField(ticket, "status") : QStringLiteral("unknown"));
    createdAt_ = messageField(ticket, "created_at");
    refreshTimes();
}

void TicketThreadView::setMessages(const QList<Json> &messages) {
    scroll_->stop();
    for (QWidget *old : std::as_const(columns_)) {
        // The row holding the column goes with it.
        QWidget *row = old->parentWidget();
        column_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    columns_.clear();
    times_.clear();
    const ScreenMetrics &m = ScreenScale::current();
    int index = 0;
    for (const Json &message : messages) {
        auto *row = new QWidget(messages_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *holder = new QWidget(row);
        auto *stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(qRound(m.scale(4)));
        auto *bubble = new TicketBubble(message, holder);
        bubble->setObjectName(QStringLiteral("ticket-bubble-%1").arg(index));
        const Qt::Alignment side = bubble->isUser() ? Qt::AlignRight : Qt::AlignLeft;
        stack->addWidget(bubble);  // as wide as the holder, which fitBubbles sizes
        auto *time = plainLabel(holder);
        time->setObjectName(QStringLiteral("ticket-bubble-time-%1").arg(index));
        time->setFont(sized(font(), m.font(11)));
        stack->addWidget(time, 0, side);
        if (bubble->isUser()) line->addStretch(1);
        line->addWidget(holder);
        if (!bubble->isUser()) line->addStretch(1);
        column_->insertWidget(index, row);
        columns_.append(holder);
        times_.append({time, messageField(message, "time")});
        ++index;
    }
    empty_->setVisible(messages.isEmpty());
    fitBubbles();
    applyTheme();
    refreshTimes();
}

QList<TicketBubble *> TicketThreadView::bubbles() const {
    QList<TicketBubble *> found;
    for (QWidget *holder : columns_)
        if (auto *bubble = holder->findChild<TicketBubble *>()) found.append(bubble);
    return found;
}

void TicketThreadView::refreshTimes() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    created_->setText(formatTicketTime(createdAt_, *l10n));
    for (const TimeLine &line : std::as_const(times_))
        if (line.label) line.label->setText(formatMessageTime(line.time, *l10n));
}

QString TicketThreadView::replyText() const {
    return reply_->toPlainText();
}

void TicketThreadView::clearReply() {
    reply_->clear();
}

void TicketThreadView::setSending(bool sending) {
    send_->setBusy(sending);
}

void TicketThreadView::scrollToEnd() {
    if (!list_->isVisible()) return;
    // Bubbles added just now are laid out first, so the end is where they end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll_->stop();
    scrollFrom_ = list_->verticalScrollBar()->value();
    scroll_->setDuration(int(std::max<qint64>(1, Timings::current().threadScroll.count())));
    scroll_->start();
}

void TicketThreadView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitBubbles();
}

bool TicketThreadView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) fitBubbles();
    if (watched == reply_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            emit sendRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TicketThreadView::fitBubbles() {
    // A bubble takes at most three quarters of the window, and never more than the list.
    const int window = this->window() ? this->window()->width() : width();
    const QMargins margins = column_->contentsMargins();
    const int room = list_->viewport()->width() - margins.left() - margins.right();
    const int cap = std::max(1, std::min(window * 3 / 4, room));
    for (QWidget *holder : std::as_const(columns_)) {
        if (auto *bubble = holder->findChild<TicketBubble *>()) holder->setFixedWidth(bubble->preferredWidth(cap));
    }
}

void TicketThreadView::fitReplyHeight() {
    // One to three lines show; more scroll inside the input.
    const int lines = std::clamp(reply_->document()->lineCount(), 1, 3);
    int wrapped = lines;
    if (reply_->document()->documentLayout())
        wrapped = std::clamp(qRound(reply_->document()->documentLayout()->documentSize().height()), 1, 3);
    const int shown = std::max(lines, wrapped);
    const bool overflows = std::max(reply_->document()->lineCount(),
                                    reply_->document()->documentLayout()
                                        ? qRound(reply_->document()->documentLayout()->documentSize().height())
                                        : 0) > 3;
    reply_->setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int chrome = 2 * (replyPadding() + 1) + qRound(2 * reply_->document()->documentMargin());
    reply_->setFixedHeight(shown * reply_->fontMetrics().lineSpacing() + chrome);
}

void TicketThreadView::updateCounter() {
    const int length = static_cast<int>(reply_->toPlainText().size());
    counter_->setVisible(length > 0);
    counter_->setText(ticketCounterText(length, kTicketReplyLimit));
    setTextColour(counter_, counterToneColour(replyCounterTone(length), kitTheme(this).scheme.onSurfaceVariant));
}

void TicketThreadView::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    reply_->setPlaceholderText(l10n->typeYourMessage());
    emptyText_->setText(l10n->typeYourMessage());
    chip_->retranslate();
    for (TicketBubble *bubble : bubbles()) bubble->retranslate();
    fitBubbles();
    refreshTimes();
}

void TicketThreadView::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ScreenMetrics &m = ScreenScale::current();
    statusBar_->update();
    setTextColour(created_, faded(theme));
    for (GlyphIcon *icon : statusBar_->findChildren<GlyphIcon *>(Qt::FindDirectChildrenOnly)) icon->setColour(faded(theme));
    setTextColour(emptyText_, theme.scheme.onSurfaceVariant);
    if (auto *icon = empty_->findChild<GlyphIcon *>()) icon->setColour(withOpacity(theme.scheme.onSurfaceVariant, 0.4));
    for (const TimeLine &line : std::as_const(times_))
        if (line.label) setTextColour(line.label, faded(theme));
    reply_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: %2px; background: %3; padding: %4px; }")
            .arg(theme.fieldBorder.name(QColor::HexArgb))
            .arg(qRound(m.scale(12)))
            .arg(theme.fieldFill.name(QColor::HexArgb))
            .arg(replyPadding()));
    // The text colours go through the palette, set after the style sheet has polished the
    // box: a style sheet's colour would also draw the hint, at half of it, too faint to read.
    QPalette palette = reply_->palette();
    palette.setColor(QPalette::Text, theme.scheme.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.mutedText);
    reply_->setPalette(palette);
    updateCounter();
    send_->update();
}

}  // namespace orvo
