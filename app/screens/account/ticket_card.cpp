/*
 * Draws one support ticket as a card in a list, with a coloured status chip, and reports a tap
 * through a callback. The card reads the ticket's JSON once, in its constructor, through
 * ticketField, and keeps only what it needs later, so changed ticket data calls for a new card.
 * Texts that depend on the language or the current time are set in retranslate, which the card
 * passes on to its chip. The backgrounds are painted by hand from the theme and the status colour,
 * beneath the child labels and icons.
 */
#include "app/screens/account/ticket_card.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/support_texts.h"
#include "app/screens/account/ticket_unread.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

const Glyph kHourglass{Glyph::materialIcons, 0xE88B};     // hourglass_empty
const Glyph kQuestion{Glyph::materialIcons, 0xE8FD};      // help_outline

// The status is matched in any letter case, so "Open" and "open" give the same icon. A status not
// listed here gets the question mark.
Glyph statusGlyph(const QString &status) {
    const QString key = status.toLower();
    if (key == QLatin1String("open")) return Glyph::radioButtonUnchecked;
    if (key == QLatin1String("admin_responded")) return Glyph::headsetMic;
    if (key == QLatin1String("user_responded")) return kHourglass;
    if (key == QLatin1String("closed")) return Glyph::close;
    return kQuestion;
}

QLabel *plainLabel(QWidget *parent) { return textLabel({}, parent); }

// Works on its own copy of the font, so the caller's stays as it was. Qt does not accept a pixel
// size of zero or less, so a scaled size such as 0.4, which rounds to 0, is raised to 1.
QFont sized(QFont font, qreal pixels, int weight = QFont::Normal) {
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace

// Values that are not text come back in their JSON form, so the number 42 gives "42", while a
// string comes without quotes. Absent, null and empty text all give the same empty result; a
// caller that must tell them apart has to look at the ticket itself.
QString ticketField(const nlohmann::ordered_json &ticket, const char *key) {
    if (!ticket.is_object()) return {};
    const auto it = ticket.find(key);
    if (it == ticket.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

TicketStatusChip::TicketStatusChip(QWidget *parent) : QWidget(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(m.scale(8)), qRound(m.scale(4)), qRound(m.scale(10)), qRound(m.scale(4)));
    row->setSpacing(qRound(m.scale(4)));
    // colour_ has no valid value yet; icon, label and background get their real colour from
    // setStatus.
    icon_ = new GlyphIcon(kQuestion, m.icon(14), colour_, this);
    label_ = plainLabel(this);
    label_->setFont(sized(label_->font(), m.font(11), QFont::DemiBold));
    row->addWidget(icon_);
    row->addWidget(label_);
    // Keeps the chip at the size of its content, so that spare width in the card goes to the
    // titles.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Stores the status and colour before anything else, since retranslate reads the one and
// paintEvent the other. The closing update is needed because the tint is painted by the chip
// itself and not by its children.
void TicketStatusChip::setStatus(const QString &status) {
    status_ = status;
    colour_ = ticketStatusColour(status);
    icon_->setGlyph(statusGlyph(status));
    icon_->setColour(colour_);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, colour_);
    label_->setPalette(palette);
    retranslate();
    update();
}

QString TicketStatusChip::labelText() const {
    return label_->text();
}

void TicketStatusChip::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    // Without localizations the raw status is shown in capitals, so the chip is not left blank.
    label_->setText(l10n ? ticketStatusLabel(status_, *l10n) : status_.toUpper());
}

void TicketStatusChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour_;
    tint.setAlphaF(0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    const QRectF box = QRectF(rect());
    // A radius of half the height rounds the ends fully: a chip 24 pixels high gets a radius of
    // 12.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

TicketCard::TicketCard(const nlohmann::ordered_json &ticket, bool unread, std::function<void()> onTap,
                       QWidget *parent)
    : QWidget(parent), unread_(unread), onTap_(std::move(onTap)) {
    const ScreenMetrics &m = ScreenScale::current();
    const ThemeData &theme = kitTheme(parent ? static_cast<const QObject *>(parent) : this);
    const QString id = ticketIdText(ticket);
    setObjectName(QStringLiteral("ticket-card-") + id);
    setCursor(Qt::PointingHandCursor);
    // The background comes from paintEvent, so no style sheet background is wanted here.
    setAttribute(Qt::WA_StyledBackground, false);

    auto *column = new QVBoxLayout(this);
    const int pad = qRound(m.scale(16));
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(qRound(m.scale(8)));

    auto *top = new QHBoxLayout;
    top->setSpacing(qRound(m.scale(8)));
    // The dot is created only for an unread ticket and is not added or removed later; the
    // subject's weight is fixed here in the same way.
    if (unread) {
        auto *dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("ticket-unread-") + id);
        const int size = qRound(m.scale(8));
        dot->setFixedSize(size, size);
        // Half the side as radius turns the square into a disc, for example 8 pixels with a radius
        // of 4.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                               .arg(theme.scheme.primary.name())
                               .arg(size / 2));
        top->addWidget(dot, 0, Qt::AlignTop);
    }
    auto *titles = new QVBoxLayout;
    titles->setSpacing(qRound(m.scale(2)));
    auto *subject = new ElidedLabel(ticketField(ticket, "subject"), 2, this);
    subject->setFont(sized(font(), m.font(15), unread ? QFont::Bold : QFont::DemiBold));
    subject->setColour(theme.scheme.onSurface);
    auto *number = plainLabel(this);
    number->setText(QStringLiteral("#") + id);
    number->setFont(sized(font(), m.font(12)));
    QPalette faded = number->palette();
    faded.setColor(QPalette::WindowText, theme.scheme.onSurfaceVariant);
    number->setPalette(faded);
    titles->addWidget(subject);
    titles->addWidget(number);
    top->addLayout(titles, 1);
    chip_ = new TicketStatusChip(this);
    // An absent or null status is shown as "unknown", while an empty text is passed on unchanged.
    // ticketField alone could not tell these cases apart.
    const bool hasStatus = ticket.is_object() && ticket.contains("status") && !ticket["status"].is_null();
    chip_->setStatus(hasStatus ? ticketField(ticket, "status") : QStringLiteral("unknown"));
    top->addWidget(chip_, 0, Qt::AlignTop);
    column->addLayout(top);

    // The footer is removed before the text is shortened, so it takes up no room in the preview.
    auto *content = new ElidedLabel(stripDeviceFooter(ticketField(ticket, "content")), 4, this);
    content->setFont(sized(font(), m.font(14)));
    content->setColour(theme.scheme.onSurfaceVariant);
    column->addWidget(content);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(qRound(m.scale(6)));
    bottom->addWidget(new GlyphIcon(Glyph::schedule, m.icon(14), theme.scheme.onSurfaceVariant, this));
    time_ = plainLabel(this);
    time_->setFont(sized(font(), m.font(12)));
    time_->setPalette(faded);
    bottom->addWidget(time_);
    bottom->addStretch(1);
    column->addLayout(bottom);

    // Remembers whether there was a time at all, because createdAt_ is empty both for a missing
    // value and for an empty text.
    hasCreatedAt_ = ticket.is_object() && ticket.contains("created_at") && !ticket["created_at"].is_null();
    createdAt_ = ticketField(ticket, "created_at");
    // Must come last, as it uses the chip, the time label and the creation time set above.
    retranslate();
}

// Also works out the relative time afresh, so calling it moves "ago" texts on. The chip goes first
// because it has its own fallback; without localizations the time label keeps its text.
void TicketCard::retranslate() {
    chip_->retranslate();
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    time_->setText(formatTicketTime(hasCreatedAt_ ? std::optional<QString>(createdAt_) : std::nullopt, *l10n));
}

void TicketCard::paintEvent(QPaintEvent *) {
    const ScreenMetrics &m = ScreenScale::current();
    const ThemeData &theme = kitTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m.scale(16);
    // The inset leaves room for the border and, with one more pixel at the bottom, for the shadow
    // that is shifted down. A card of 300 by 100 gets a box of 298 by 97.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    // Painted before the card, which then covers the inner part of the shadow.
    paintSoftShadow(painter, box, radius, theme.cardShadow, m.scale(6), QPointF(0, m.scale(2)));
    painter.setPen(QPen(theme.cardBorder, 1));
    painter.setBrush(theme.cardColour);
    painter.drawRoundedRect(box, radius, radius);
}

// The tap counts on release and only inside the card, so sliding off before letting go cancels it.
// No member is read after the callback returns.
void TicketCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        lightHaptic();
        if (onTap_) onTap_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace orvo
