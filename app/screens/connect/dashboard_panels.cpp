// The dashboard's smaller pieces: the usage note with its explanation, the guest card and
// the service-log panel.

#include "app/screens/connect/dashboard_panels.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/connect_flow.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/settings_section.h"
#include "app/shell/theme.h"
#include "app/vpn/dorn_provider.h"
#include "app/shell/text_label.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Dashboard");

// Material icons.
const Glyph kTerminalGlyph{Glyph::materialIcons, 0xEB8E};   // terminal

// The guest card's brand colours.
const QColor kGuestLight(0x0A, 0xA8, 0x9D);
// Also the colour of the pill's text and, at 0.22 opacity, of the card's shadow, so a change here
// moves those along with the gradient's end.
const QColor kGuestDark(0x07, 0x5F, 0x59);
// The debug and verbose lines' blue; red and orange are the tunnel holder's swatches.
const QColor kLogBlue(0x21, 0x96, 0xF3);

// Design sizes.
constexpr qreal kUsageFont = 13;
constexpr qreal kUsageGap = 2;
constexpr qreal kUsageIcon = 16;
constexpr qreal kGuestRadius = 16;
constexpr qreal kGuestPadding = 14;
constexpr qreal kGuestShadow = 6;
constexpr qreal kGuestFont = 12;
constexpr qreal kPillFont = 11;
constexpr qreal kLogBoxHeight = 300;
constexpr qreal kLogBoxRadius = 8;
constexpr qreal kLogPadding = 12;
constexpr qreal kLogFont = 11;
// A factor on the scaled font size, not a design size of its own, so it must not go through px().
constexpr qreal kLogLineHeight = 1.4;
constexpr qreal kLogLineGap = 4;
constexpr qreal kLogCountFont = 10;
constexpr qreal kLogCountGap = 8;

// The fixed note when there is no tunnel holder: developers' text, not the catalogue's.
const QString kLogsUnavailable = QStringLiteral("Service Logs (Provider not available)");

// Layout margins and fixed sizes take whole pixels, so the scaled size is rounded to the nearest
// one, halves away from zero: 10.5 gives 11, 10.4 gives 10.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QColor mutedText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

// Labels draw their text with WindowText and tool buttons with ButtonText, so setting both lets
// one helper serve either kind. The colour goes to all the palette's groups, which means a
// disabled widget keeps it as well.
void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// For glyphs drawn as text. QFont refuses a pixel size of zero or less, so a very small scale is
// held at 1.
QFont iconFont(qreal designSize) {
    QFont font{QString(Glyph::materialIcons)};
    font.setPixelSize(std::max(1, int(std::lround(ScreenScale::icon(designSize)))));
    return font;
}

// The glyph is set as the button's text, so it shows as an icon once the caller has given the
// button iconFont(), and setTextColour() is what colours it. Size and font are left to the caller.
QToolButton *iconButton(const QString &key, const Glyph &glyph, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setText(glyph.text());
    return button;
}

// The scale is read at each call, so the delegate, which asks for the font while painting, picks
// up a new one at its next repaint.
QFont logFont() {
    return ScreenScale::pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), ScreenScale::font(kLogFont));
}

// The white pill of the guest card.
class GuestPill : public QAbstractButton {
public:
    explicit GuestPill(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("guest-card-create"));
        setCursor(Qt::PointingHandCursor);
    }
    // The text plus 14 design pixels on either side and 7 above and below: at scale 1, a text 100
    // wide in a font 15 high asks for 128 by 29.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + px(14) * 2, m.height() + px(7) * 2};
    }
    // The same as the hint, so that in a narrow card the row takes width from the text beside the
    // pill and does not cut the pill's own label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() || isDown() ? QColor(0xF2, 0xFB, 0xFA) : QColor(Qt::white));
        const QRectF r = QRectF(rect());
        // Half the height as the radius turns the short ends into half circles.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(font());
        p.setPen(kGuestDark);
        drawReadingText(p, rect(), Qt::AlignCenter, text());
    }
    // The fill depends on underMouse(), so the pill has to be redrawn when the pointer comes or
    // goes. The event still goes on to the base class, which does the button's own handling.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(event);
    }
};

// The lines' box: rounded, with a faint outline; black in the dark theme, light grey
// otherwise.
class LogBox : public QWidget {
public:
    explicit LogBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("service-log-box")); }

protected:
    void paintEvent(QPaintEvent *) override {
        // Looked up at every paint and not stored, which is why the panel's applyTheme() needs
        // just an update() on this box and on the note.
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(orColour(s.outlineVariant, s.outline), 0.5), 1));
        p.setBrush(s.darkMode ? QColor(Qt::black) : QColor(0xF5, 0xF5, 0xF5));
        const qreal radius = ScreenScale::radius(kLogBoxRadius);
        // The 1 pixel pen is centred on the path, so the half-pixel inset keeps the outline whole:
        // in a box 200 wide it runs along 0.5 and 199.5 and covers the outermost pixels, where
        // without the inset half of it would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// The note without a holder: a rounded, bordered box.
class NoteBox : public QWidget {
public:
    explicit NoteBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        const ThemeData &theme = kitTheme(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(orColour(theme.scheme.outlineVariant, theme.cardBorder), 1));
        p.setBrush(orColour(theme.cardColour, theme.scheme.surface));
        const qreal radius = ScreenScale::radius(14);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// One log line: monospace, one line with an ellipsis, in its level's colour, with the
// gap below it.
class ServiceLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must not depend on the line, because the list has uniform item sizes on and takes
    // one row's hint for all of them. At scale 1 it is 11 * 1.4 + 4 = 19.4, rounded up to 20.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        const qreal font = ScreenScale::font(kLogFont);
        return {option.rect.width(), int(std::ceil(font * kLogLineHeight + ScreenScale::scale(kLogLineGap)))};
    }
    // Draws the text alone and does not call the base class, so no item background covers the
    // box's own fill. The colour comes from the model's ForegroundRole.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const QString line = index.data(Qt::DisplayRole).toString();
        const QColor colour = index.data(Qt::ForegroundRole).value<QColor>();
        const QFont font = logFont();
        const qreal lineHeight = ScreenScale::font(kLogFont) * kLogLineHeight;
        // The text keeps to the top of the row and what remains below is the gap: at scale 1 the
        // line takes 16 of the row's 20 pixels.
        const QRect box(option.rect.left(), option.rect.top(), option.rect.width(), int(std::ceil(lineHeight)));
        // The view uses one painter for several rows, so the font and pen set here must not leak
        // into the next one.
        painter->save();
        painter->setFont(font);
        painter->setPen(colour);
        // Measured with the same font and width as the drawing below; a different font would cut
        // the line too early or let it run past the box.
        const QString shown = QFontMetrics(font).elidedText(line, Qt::ElideRight, box.width());
        painter->drawText(box, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        painter->restore();
    }
};

}  // namespace

// The holder's lines, with each line's colour; new lines at the end keep the view where
// the reader left it.
class ServiceLogModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: a valid parent is one of the lines, and lines have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(lines_.size()); }
    // The level is worked out from the text whenever a colour is asked for, so nothing besides
    // lines_ has to be kept in step. The tooltip gives the whole line, which the delegate may have
    // shortened.
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= lines_.size()) return {};
        const QString &line = lines_.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return line;
        if (role == Qt::ForegroundRole) return dashboard::serviceLogColour(dashboard::serviceLogLevel(line), text_);
        return {};
    }
    // Tells the view as little as it can. Equal lists do nothing; a list that begins with all the
    // held lines becomes an insertion at the end; anything else, such as a dropped first line or a
    // cleared log, becomes a reset. From [a, b] to [a, b, c, d] rows 2 to 3 are inserted, while
    // from [a, b] to [b, c] the model resets.
    void setLines(const QStringList &lines) {
        if (lines == lines_) return;
        const qsizetype held = lines_.size();
        if (lines.size() > held && std::equal(lines_.cbegin(), lines_.cend(), lines.cbegin())) {
            // The last row is inclusive, hence the minus 1. lines_ may change only between the
            // begin and end calls, as the view relies on the old row count up to the first and on
            // the new one after the second.
            beginInsertRows({}, int(held), int(lines.size() - 1));
            lines_ = lines;
            endInsertRows();
            return;
        }
        beginResetModel();
        lines_ = lines;
        endResetModel();
    }
    const QStringList &lines() const { return lines_; }
    // Repaints the rows without touching their text or count. An empty list has no first and last
    // index to report, so the signal is left out then.
    void setTextColour(const QColor &text) {
        if (text == text_) return;
        text_ = text;
        if (!lines_.isEmpty()) emit dataChanged(index(0), index(int(lines_.size() - 1)), {Qt::ForegroundRole});
    }

private:
    QStringList lines_;
    QColor text_;
};

namespace dashboard {

// The tags are looked for anywhere in the line, case-sensitively, and the most severe one wins: a
// line with both "[W]" and "[E]" is an error. The order of the tests is therefore part of the
// rule.
LogLevel serviceLogLevel(const QString &line) {
    if (line.contains(QLatin1String("[E]"))) return LogLevel::error;
    if (line.contains(QLatin1String("[W]"))) return LogLevel::warning;
    if (line.contains(QLatin1String("[D]")) || line.contains(QLatin1String("[V]"))) return LogLevel::debug;
    return LogLevel::plain;
}

// The theme's text colour matters for plain lines alone; the other levels have colours that do not
// depend on it.
QColor serviceLogColour(LogLevel level, const QColor &text) {
    switch (level) {
    case LogLevel::error: return ColorSwatch::red().primary();
    case LogLevel::warning: return ColorSwatch::orange().primary();
    case LogLevel::debug: return kLogBlue;
    case LogLevel::plain: break;
    }
    return withOpacity(text, 0.8);
}

}  // namespace dashboard

// ---- The usage limit's explanation ------------------------------------------------------

ModalPanel *openQuotaInfo(QWidget *context) {
    // Returns the panel without waiting for it to close; showQuotaInfo() below is the variant to
    // await. Both use the same two texts, so a change to one belongs in the other.
    return openInfoDialog(context, [](const AppLocalizations &l) { return l.monthlyUsageLimit(); },
                          [](const AppLocalizations &l) { return l.yourMonthlyUsageIsUsed(); });
}

QCoro::Task<void> showQuotaInfo(QWidget *context) {
    // Named before the await: g++ 12 destroys lambda temporaries of an awaited call twice.
    LocalizedText title = LocalizedText::Lookup([](const AppLocalizations &l) { return l.monthlyUsageLimit(); });
    LocalizedText message = LocalizedText::Lookup([](const AppLocalizations &l) { return l.yourMonthlyUsageIsUsed(); });
    co_await showInfoDialog(context, std::move(title), std::move(message));
}

// ---- Usage note ---------------------------------------------------------------------------

UsageNote::UsageNote(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usage-note"));
    text_ = new ElidedLabel({}, 1, this);
    text_->setObjectName(QStringLiteral("usage-note-text"));
    text_->setFont(ScreenScale::pixelFont(ScreenScale::font(kUsageFont), 600));
    info_ = iconButton(QStringLiteral("usage-note-info"), Glyph::errorOutline, this);
    info_->setFont(iconFont(kUsageIcon));
    // The 16 icon with 4 design pixels around it, 24 in all at scale 1, gives the pointer a larger
    // target than the glyph.
    const int side = px(kUsageIcon + 8);
    info_->setFixedSize(side, side);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(kUsageGap));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addWidget(info_, 0, Qt::AlignVCenter);
    // Takes the spare width, so the button stays right beside the text and does not drift to the
    // far edge.
    row->addStretch(1);
    // A click handler cannot await, so the dialog's task is handed to detached() to run on its
    // own.
    connect(info_, &QToolButton::clicked, this, [this] {
        lightHaptic();
        detached(kWhat, showQuotaInfo(this));
    });
    // Stays hidden until setUsage() brings figures whose show flag is set.
    setVisible(false);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

// usage_ is stored first because retranslate() and applyTheme() both read it. Visibility comes
// last, so a note that appears already has its new text and colour.
void UsageNote::setUsage(const Usage &usage) {
    usage_ = usage;
    retranslate();
    applyTheme();
    setVisible(usage_.show);
}

// Runs for a new language as well as for new figures, so it rebuilds the text from usage_ each
// time. The accessible name carries the full text, which the one-line label may shorten on screen.
void UsageNote::retranslate() {
    const auto strings = connect_flow::stringsFor(this);
    const QString text = strings->monthlyUsageLimitValues(usage_.usedGb, usage_.capGb);
    text_->setText(text);
    setAccessibleName(text);
    info_->setToolTip(strings->monthlyUsageLimit());
    info_->setAccessibleName(strings->monthlyUsageLimit());
}

// The text and its button share one colour, so going over the quota turns both to the theme's
// error colour.
void UsageNote::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const QColor colour = usage_.overQuota ? s.error : mutedText(s);
    text_->setColour(colour);
    setTextColour(info_, colour);
}

// ---- Guest card -------------------------------------------------------------------------

GuestCard::GuestCard(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guest-card"));
    icon_ = new GlyphIcon(Glyph::warning, ScreenScale::icon(20), Qt::white, this);
    text_ = new ElidedLabel({}, 2, this);
    text_->setObjectName(QStringLiteral("guest-card-text"));
    text_->setColour(Qt::white);
    create_ = new GuestPill(this);
    auto *row = new QHBoxLayout(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    // The one item with a stretch, so the text takes the width that the icon and the pill leave.
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addWidget(create_, 0, Qt::AlignVCenter);
    connect(create_, &QAbstractButton::clicked, this, [this] {
        lightHaptic();
        AppRouter *router = AppRouter::of(this);
        // With no router above the card the root one is used; with neither, the tap ends here
        // after the haptic.
        if (!router) router = AppRouter::rootNavigator();
        if (!router) return;
        // Turns the push, which yields a QVariant, into the void task that detached() is given
        // here, and drops the result. The task comes in as a parameter and not as a capture:
        // parameters are moved into the coroutine's frame, while captures would live in the lambda
        // temporary, which is gone once this statement ends.
        detached(kWhat, [](QCoro::Task<QVariant> pushed) -> QCoro::Task<void> {
            co_await std::move(pushed);
        }(router->push(QStringLiteral("/register"))));
    });
    const qreal blur = px(kGuestShadow);
    // The reach and the painting must use the same blur and offset, or the room reserved would not
    // match the shadow drawn: at scale 1 a blur of 6, moved 3 down. blur is captured by value
    // because the painting happens after this constructor has returned.
    new OuterShadow(this, softShadowReach(blur, QPointF(0, blur / 2)), [blur](QPainter &p, const QRectF &card) {
        paintSoftShadow(p, card, ScreenScale::radius(kGuestRadius), withOpacity(kGuestDark, 0.22), blur,
                        QPointF(0, blur / 2));
    });
    // Must follow the creation of the row, since it reaches the margins and spacing through
    // layout().
    applyMetrics();
    // The card's colours are fixed, so a theme change needs no more than a repaint.
    new KitHooks(this, [this] { update(); }, [this] { retranslate(); });
}

void GuestCard::retranslate() {
    const auto strings = connect_flow::stringsFor(this);
    text_->setText(strings->youreUsingATemporaryGuest());
    create_->setText(strings->createAccountNow());
    create_->setAccessibleName(strings->createAccountNow());
    // The pill's size hint follows its text, so the row has to be laid out again when a
    // translation is longer or shorter.
    create_->updateGeometry();
}

void GuestCard::applyMetrics() {
    const int pad = px(kGuestPadding);
    layout()->setContentsMargins(pad, pad, pad, pad);
    // The cast relies on the constructor having installed a QHBoxLayout; another kind of layout
    // there would break it.
    static_cast<QBoxLayout *>(layout())->setSpacing(px(12));
    text_->setFont(ScreenScale::pixelFont(ScreenScale::font(kGuestFont), 500));
    create_->setFont(ScreenScale::pixelFont(ScreenScale::font(kPillFont), 600));
}

void GuestCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::radius(kGuestRadius);
    const QRectF card = QRectF(rect());
    // Built from the current rectangle at each paint, so the two colours reach the corners at any
    // size.
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, kGuestLight);
    gradient.setColorAt(1, kGuestDark);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(card, radius, radius);
}

// ---- Service-log panel ------------------------------------------------------------------

ServiceLogPanel::ServiceLogPanel(QWidget *parent) : QWidget(parent) {
    // Builds both faces of the panel, the note and the collapsible section, into one column;
    // setProvider() then shows one and hides the other, so the hidden one takes no room.
    setObjectName(QStringLiteral("service-log-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Without a holder.
    unavailable_ = new NoteBox(this);
    unavailable_->setObjectName(QStringLiteral("service-log-unavailable"));
    unavailableIcon_ = new GlyphIcon(kTerminalGlyph, ScreenScale::icon(18), Qt::gray, unavailable_);
    unavailableText_ = wrappedLabel(QStringLiteral("service-log-unavailable-text"), unavailable_);
    unavailableText_->setText(kLogsUnavailable);
    auto *note = new QHBoxLayout(unavailable_);
    note->addWidget(unavailableIcon_, 0, Qt::AlignVCenter);
    note->addWidget(unavailableText_, 1, Qt::AlignVCenter);
    column->addWidget(unavailable_);

    // With one: the lines' box and their count, in a collapsible section.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("service-log-content"));
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, px(12), 0, 0);
    inner->setSpacing(px(kLogCountGap));
    box_ = new LogBox(content);
    auto *boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(box_);
    list_->setObjectName(QStringLiteral("service-log-lines"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and not every line, which matters for a long log. It holds
    // because the delegate's height is the same for each line.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setLayoutDirection(Qt::LeftToRight);  // log text reads left to right in every language
    // Needed together with the transparent Base colour below: either fill would paint over the
    // box's rounded background.
    list_->viewport()->setAutoFillBackground(false);
    // The box's colour shows through. A palette does it rather than a style sheet: the
    // style sheet engine, loaded for this one rule, stayed in memory for the whole run.
    QPalette clearBase = list_->palette();
    clearBase.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(clearBase);
    // A view does not take ownership of its model or its delegate, so each gets a parent here: the
    // panel for the model, the list for the delegate.
    model_ = new ServiceLogModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new ServiceLogDelegate(list_));
    boxLayout->addWidget(list_);
    TextLabel *empty = textLabel(QStringLiteral("service-log-empty"), box_);
    empty->setAlignment(Qt::AlignCenter);
    empty_ = empty;
    // Shares the box with the list. updateLines() shows one of the two at a time, so whichever is
    // visible fills the padded box.
    boxLayout->addWidget(empty_);
    inner->addWidget(box_);
    count_ = textLabel(QStringLiteral("service-log-count"), content);
    inner->addWidget(count_);

    // Made without a parent, like content, since both are handed to the section below.
    copy_ = iconButton(QStringLiteral("service-log-copy"), Glyph::contentCopy, nullptr);
    connect(copy_, &QToolButton::clicked, this, [this] { copyLogs(); });
    section_ = new SettingsSection(kTerminalGlyph, {}, content, copy_);
    section_->setObjectName(QStringLiteral("logs"));
    column->addWidget(section_);

    // From here on all children and layouts must exist: applyMetrics() asks box_ and unavailable_
    // for their layouts, and updateLines() writes to the model, the list and both labels.
    applyMetrics();
    updateLines();
    // Starts with the note showing and the section hidden, until a provider is set.
    setProvider(nullptr);
    // Comes last because its callbacks reach into nearly every child made above.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

// Ends the connection before the members go, so a change signal cannot reach updateLines() on a
// half-destroyed panel. It works by handle and does not touch dorn_; a handle that was never
// connected just makes the call return false.
ServiceLogPanel::~ServiceLogPanel() { disconnect(dornConnection_); }

void ServiceLogPanel::setProvider(DornProvider *dorn) {
    // The same provider again keeps its connection. The second test covers a connection that has
    // ended, for instance because its sender was destroyed: the handle then tests false and is
    // renewed even if the new provider has the old address.
    if (dorn != dorn_ || !dornConnection_) {
        disconnect(dornConnection_);
        dorn_ = dorn;
        if (dorn_) dornConnection_ = connect(dorn_, &DornProvider::changed, this, &ServiceLogPanel::updateLines);
    }
    unavailable_->setVisible(!dorn_);
    section_->setVisible(dorn_ != nullptr);
    // Fills the panel at once and does not wait for the next change signal; with a null provider
    // it clears the previous one's lines.
    updateLines();
}

void ServiceLogPanel::setExpanded(bool expanded, bool animate) { section_->setExpanded(expanded, animate); }
bool ServiceLogPanel::isExpanded() const { return section_->isExpanded(); }
void ServiceLogPanel::setOnToggle(std::function<void()> onToggle) { section_->setOnTap(std::move(onToggle)); }

// What the model holds, which is what the last updateLines() read, and not a fresh look at the
// provider.
QStringList ServiceLogPanel::shownLines() const { return model_->lines(); }

void ServiceLogPanel::copyLogs() {
    if (!dorn_) return;
    // The text comes from the provider's own export and not from the lines shown, so the two need
    // not match word for word.
    const QString text = dorn_->exportServiceLogs();
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    DornMessenger::current().info(this, connect_flow::stringsFor(this)->logsCopied());
}

// Runs on each change signal. The lines are read once, so the list, the empty text and the count
// describe the same moment. An unchanged log costs a comparison in the model and no row updates.
void ServiceLogPanel::updateLines() {
    const QStringList lines = dorn_ ? dorn_->serviceLogLines() : QStringList();
    model_->setLines(lines);
    list_->setVisible(!lines.isEmpty());
    empty_->setVisible(lines.isEmpty());
    count_->setText(connect_flow::stringsFor(this)->logEntryCount(lines.size()));
}

void ServiceLogPanel::retranslate() {
    const auto strings = connect_flow::stringsFor(this);
    section_->setTitle(strings->logsTitle());
    copy_->setToolTip(strings->copyLogs());
    copy_->setAccessibleName(strings->copyLogs());
    empty_->setText(strings->noLogsYet());
    // Counts the model's lines, so a language change does not read the log again. The note for a
    // missing provider is left alone, as its text is not translated.
    count_->setText(strings->logEntryCount(model_->lines().size()));
}

void ServiceLogPanel::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const QColor muted = mutedText(s);
    unavailableIcon_->setColour(muted);
    setTextColour(unavailableText_, muted);
    setTextColour(empty_, muted);
    setTextColour(count_, muted);
    setTextColour(copy_, s.onSurface);
    // The model repaints its rows itself when the colour differs; the note and the box read the
    // theme while painting and so need the updates below.
    model_->setTextColour(s.onSurface);
    unavailable_->update();
    box_->update();
}

void ServiceLogPanel::applyMetrics() {
    // Fixed, so the section keeps its height whether the log is empty, short or long, and longer
    // logs scroll inside.
    box_->setFixedHeight(px(kLogBoxHeight));
    const int pad = px(kLogPadding);
    list_->setContentsMargins(0, 0, 0, 0);
    // The padding belongs to the box's layout, which keeps both the lines and the empty text clear
    // of the outline.
    box_->layout()->setContentsMargins(pad, pad, pad, pad);
    empty_->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    count_->setFont(ScreenScale::pixelFont(ScreenScale::font(kLogCountFont)));
    unavailableText_->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    // Gives the button the icon font that its glyph text needs. At scale 1 the 18 icon sits in a
    // 28 square, with 5 on each side.
    copy_->setFont(iconFont(18));
    const int side = px(28);
    copy_->setFixedSize(side, side);
    const int notePad = px(16);
    unavailable_->layout()->setContentsMargins(notePad, notePad, notePad, notePad);
}

}  // namespace orvo
