/*
 * Turns the service's membership map and a given time into the membership cards. The free
 * functions make the decisions: they read the record, choose expired, trial or active, and work
 * out the remaining time, texts and colours without reading a clock, so one "now" gives consistent
 * answers. MembershipCard builds its widgets from them, and its update() later refreshes the same
 * widgets or returns false when the map calls for a differently built card. The signed-out, empty
 * and loading cards share MembershipCardBox, which paints the rounded background and border.
 */
#include "app/screens/account/membership_card.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/member_api.h"
#include "app/service/api/user_profile.h"
#include "app/shell/action_button.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

// Material icons.
const Glyph kExpiredGlyph{Glyph::materialIcons, 0xE615};     // event_busy
const Glyph kMembershipGlyph{Glyph::materialIcons, 0xE8F7};  // card_membership
const Glyph kSignInGlyph{Glyph::materialIcons, 0xEA77};      // login

const QColor kOrange(0xFF, 0x98, 0x00);

// Design sizes.
constexpr qreal kCardRadius = 16;
constexpr qreal kTile = 40;

// A time of the service, or none when the text is empty or no time.
std::optional<QDateTime> readTime(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    return parseServerTime(text);
}

// The map's value for the key as text when the map has one (null counts as none).
std::optional<QString> presentText(const Json &map, const char *key) {
    // A map that is no object is treated like one without the key, so callers can pass on whatever
    // the service sent.
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    return jsonTextForm(*it);
}

// The single source for days, hours and minutes left. An expiry that has passed or cannot be read
// gives 0 before membershipExpiryDate() is asked, so its fallback date does not enter the
// subtraction.
qint64 remainingMs(const Membership &membership, const QDateTime &now) {
    if (isExpiryPassed(membership.expiredAt, now)) return 0;
    return std::max<qint64>(0, now.msecsTo(membershipExpiryDate(membership)));
}

std::shared_ptr<const AppLocalizations> stringsAt(const QObject *context) { return AppLocalizations::of(context); }

// A square tile of the tint holding the glyph in the colour.
class IconTile : public QWidget {
public:
    IconTile(const Glyph &glyph, const QColor &tint, const QColor &colour, qreal side, qreal radius, qreal iconSize,
             QWidget *parent)
        : QWidget(parent), glyph_(glyph), tint_(tint), colour_(colour), radius_(radius), iconSize_(iconSize) {
        const int px = int(ScreenScale::scale(side));
        setFixedSize(px, px);
        // Makes the icon's code point readable from outside as a dynamic property; painting uses
        // glyph_ instead.
        setProperty("glyph", QVariant::fromValue(uint(glyph.codePoint)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tint_);
        const qreal r = ScreenScale::radius(radius_);
        p.drawRoundedRect(QRectF(rect()), r, r);
        QFont icon{QString(glyph_.family)};
        // QFont does not accept a pixel size of 0 or less, so a very small scale still yields 1.
        icon.setPixelSize(std::max(1, int(ScreenScale::icon(iconSize_))));
        p.setFont(icon);
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    QColor tint_;
    QColor colour_;
    qreal radius_;
    qreal iconSize_;
};

// A thin bar filled from the leading edge to the value's share of its width.
class ThinProgress : public QWidget {
public:
    ThinProgress(qreal value, const QColor &track, const QColor &fill, QWidget *parent)
        : QWidget(parent), track_(track), fill_(fill) {
        setObjectName(QStringLiteral("shop-membership-progress"));
        setValue(value);
        // At least one pixel, so that the bar does not vanish at small scales.
        setFixedHeight(std::max(1, int(ScreenScale::scale(3))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(qreal value) {
        // Values outside 0 to 1 are clamped, which keeps the filled part inside the track in
        // paintEvent().
        value_ = std::clamp<qreal>(value, 0, 1);
        setProperty("value", value_);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF all(rect());
        const qreal r = all.height() / 2;
        p.setBrush(track_);
        p.drawRoundedRect(all, r, r);
        // With nothing left the track stands alone, without a sliver of fill.
        if (value_ <= 0) return;
        QRectF filled = all;
        filled.setWidth(all.width() * value_);
        // The fill starts at the right in right-to-left layouts. A bar 200 wide with the value
        // 0.25 has a fill of 50, which then covers 150 to 200 instead of 0 to 50.
        if (layoutDirection() == Qt::RightToLeft) filled.moveRight(all.right());
        p.setBrush(fill_);
        p.drawRoundedRect(filled, r, r);
    }

private:
    qreal value_ = 0;
    QColor track_;
    QColor fill_;
};

// The key becomes the object name. The size is used as given, in pixels, so callers scale it first
// with ScreenScale.
ElidedLabel *textLine(const QString &key, const QString &text, int lines, qreal size, int weight, const QColor &colour,
                      QWidget *parent) {
    auto *label = new ElidedLabel(text, lines, parent);
    label->setObjectName(key);
    label->setFont(ScreenScale::pixelFont(size, weight));
    label->setColour(colour);
    return label;
}

QColor over(const QColor &surface, const QColor &colour, qreal opacity) {
    return lerpColour(surface, colour, opacity * colour.alphaF());
}

}  // namespace

// --- the decisions ------------------------------------------------------------------------

Membership membershipRecordOf(const Json &map) {
    // Any exception from the strict reading leads to the lenient one below, so one odd field does
    // not cost the user the whole card.
    try {
        return Membership::fromJson(map);
    } catch (...) {
        // A field of another type than the record expects: the three fields the card
        // needs are read one by one.
        Membership m;
        if (!map.is_object()) return m;
        // The status is taken when it is a string and otherwise left at the record's default. The
        // two dates accept any value that is not null in its text form, and a missing date becomes
        // empty text, which isExpiryPassed() counts as expired.
        if (const auto status = map.find("status"); status != map.end() && status->is_string())
            m.status = QString::fromStdString(status->get<std::string>());
        m.expiredAt = presentText(map, "expired_at").value_or(QString());
        m.updatedAt = presentText(map, "updated_at").value_or(QString());
        return m;
    }
}

// The comparison is strict: at the very instant of expiry the membership still runs, although
// remainingMs() is already 0.
bool isExpiryPassed(const QString &expiredAt, const QDateTime &now) {
    const auto expiry = readTime(expiredAt);
    // An expiry that cannot be read counts like none: the membership shows as expired.
    return !expiry || now > *expiry;
}

QDateTime membershipExpiryDate(const Membership &membership) {
    if (const auto expiry = readTime(membership.expiredAt)) return *expiry;
    // Stands in for an expiry that cannot be read, so callers get a valid date in any case;
    // formatDayMonthYear() turns it into 1/1/1970.
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// Whole days, rounded down. Days, hours and minutes are each the full remaining time in that unit
// and not parts to be added up: 36 hours left are 1 day, 36 hours or 2160 minutes.
qint64 remainingDays(const Membership &membership, const QDateTime &now) { return remainingMs(membership, now) / kDayMs; }

qint64 remainingHours(const Membership &membership, const QDateTime &now) {
    return remainingMs(membership, now) / kHourMs;
}

qint64 remainingMinutes(const Membership &membership, const QDateTime &now) {
    return remainingMs(membership, now) / kMinuteMs;
}

// Names the largest unit that has at least one whole step: 36 hours left read as 1 day, 90 minutes
// as 1 hour, 45 minutes as 45 minutes. Below one minute this gives 0 minutes, a case
// hasRemainingLine() keeps off the card.
QString remainingTimeText(const AppLocalizations &strings, const Membership &membership, const QDateTime &now) {
    const qint64 days = remainingDays(membership, now);
    if (days > 0) return strings.daysRemaining(days);
    const qint64 hours = remainingHours(membership, now);
    if (hours < 1) return strings.mRemaining(remainingMinutes(membership, now));
    return strings.hRemaining(hours);
}

// The share of the period still ahead: 6 days into a period of 30 it is 1 - 6/30 = 0.8. A date
// that cannot be read gives 0. The end is tested before the start, so a time at or past the end
// gives 0 even when the two dates are the wrong way round.
qreal remainingFraction(const QString &start, const QString &end, const QDateTime &now) {
    const auto from = readTime(start);
    const auto to = readTime(end);
    if (!from || !to) return 0;
    if (now >= *to) return 0;
    if (now <= *from) return 1;
    const qint64 elapsed = from->msecsTo(now);
    const qint64 total = from->msecsTo(*to);
    if (total <= 0) return 0;
    return std::clamp(1.0 - double(elapsed) / double(total), 0.0, 1.0);
}

// Day and month carry no leading zero, so 5 March 2025 becomes 5/3/2025. The date is taken in the
// time zone the value already has, without a conversion.
QString formatDayMonthYear(const QDateTime &time) {
    const QDate date = time.date();
    return QString::number(date.day()) + QLatin1Char('/') + QString::number(date.month()) + QLatin1Char('/') +
           QString::number(date.year());
}

// Letter case is ignored for the three known words; any other status is returned unchanged and
// untranslated, so a new one from the service still shows.
QString localizedMembershipStatus(const AppLocalizations &strings, const QString &status) {
    const QString lower = status.toLower();
    if (lower == QLatin1String("active")) return strings.active();
    if (lower == QLatin1String("expired")) return strings.expired();
    if (lower == QLatin1String("trial")) return strings.trial();
    return status;
}

// Prefers the status, then the service's own label, and joins either with the word for membership.
// When both are absent or null, a general heading is used, without that word added.
QString membershipStatusTitle(const AppLocalizations &strings, const Json &map) {
    std::optional<QString> status = presentText(map, "status");
    if (!status) status = presentText(map, "status_label");
    if (!status) return strings.membershipStatus();
    return localizedMembershipStatus(strings, *status) + QLatin1Char(' ') + strings.membershipLabel();
}

MembershipDisplayState membershipDisplayState(const Membership &membership, const QDateTime &now) {
    // Expiry is decided first and overrides the status, so a trial whose time is up shows as
    // expired.
    if (isExpiryPassed(membership.expiredAt, now)) return MembershipDisplayState::expired;
    if (membership.status == QLatin1String("trial")) return MembershipDisplayState::trial;
    // Any other membership that runs is shown as active, whatever its status says.
    return MembershipDisplayState::active;
}

QString membershipStatusLabel(const AppLocalizations &strings, const Json &map, MembershipDisplayState state) {
    // The service's label wins and is shown as sent, without translation. The state supplies a
    // translated word when there is none.
    if (auto label = presentText(map, "status_label")) return *label;
    switch (state) {
    case MembershipDisplayState::trial: return localizedMembershipStatus(strings, QStringLiteral("trial"));
    case MembershipDisplayState::expired: return localizedMembershipStatus(strings, QStringLiteral("expired"));
    case MembershipDisplayState::active: break;
    }
    return localizedMembershipStatus(strings, QStringLiteral("active"));
}

Glyph membershipStatusIcon(MembershipDisplayState state) {
    switch (state) {
    case MembershipDisplayState::trial: return Glyph::history;
    case MembershipDisplayState::expired: return kExpiredGlyph;
    case MembershipDisplayState::active: break;
    }
    return Glyph::verified;
}

qreal membershipBorderWidth(MembershipDisplayState state) { return state == MembershipDisplayState::trial ? 1.5 : 1.0; }

// Bounds are inclusive and count whole days: 7 or fewer use the error colour, 8 to 14 orange, 15
// and more the primary colour. Under one day the count is 0, which falls in the first group.
QColor remainingTimeColour(qint64 days, const ColorScheme &scheme) {
    if (days <= 7) return scheme.error;
    if (days <= 14) return kOrange;
    return scheme.primary;
}

// --- the cards ------------------------------------------------------------------------------

MembershipCardBox::MembershipCardBox(QWidget *parent, const QMarginsF &inset) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(inset.toMargins());
    column->setSpacing(0);
}

// The cast relies on the constructor having installed a QVBoxLayout; the widget's layout must not
// be replaced by another kind.
QVBoxLayout *MembershipCardBox::column() const { return static_cast<QVBoxLayout *>(layout()); }

void MembershipCardBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so half its width would fall outside the widget and be cut
    // off. A border of 1.5 moves the box in by 0.75 on each side.
    const qreal half = borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = ScreenScale::radius(kCardRadius);
    // A gradient, when set, takes the place of the fill colour.
    if (gradient) {
        QLinearGradient diagonal(box.topLeft(), box.bottomRight());
        diagonal.setColorAt(0, gradient->first);
        diagonal.setColorAt(1, gradient->second);
        p.setBrush(diagonal);
    } else {
        p.setBrush(fill);
    }
    // A QPen of width 0 still draws a one-pixel line in Qt, so having no border needs Qt::NoPen.
    p.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    p.drawRoundedRect(box, radius, radius);
}

// Chooses the variant once and builds for it; state_ then stays fixed, and update() compares later
// data against it. Without localizations the texts are left empty and the remaining line is not
// built.
MembershipCard::MembershipCard(const Json &map, const QDateTime &now, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shop-membership-card"));
    const ColorScheme &s = kitTheme(parent ? static_cast<QObject *>(parent) : this).scheme;
    const auto strings = stringsAt(parent ? static_cast<QObject *>(parent) : this);
    const Membership record = membershipRecordOf(map);
    state_ = membershipDisplayState(record, now);
    const QString title = strings ? membershipStatusTitle(*strings, map) : QString();
    const QString date = formatDayMonthYear(membershipExpiryDate(record));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The expired card is complete at the return below. It has no status label, bar or remaining
    // line, so code that uses those must first know that the card is not expired.
    if (state_ == MembershipDisplayState::expired) {
        setProperty("state", QStringLiteral("expired"));
        auto *box = new MembershipCardBox(this, ScreenScale::all(14));
        box->fill = s.surface;
        box->border = withOpacity(s.error, 0.2);
        box->borderWidth = 1;
        auto *row = new QHBoxLayout;
        row->setSpacing(int(ScreenScale::scale(12)));
        row->addWidget(new IconTile(membershipStatusIcon(state_), withOpacity(s.error, 0.1), s.error, kTile, 10, 22, box),
                       0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(int(ScreenScale::scale(2)));
        title_ = textLine(QStringLiteral("shop-membership-title"), title, 2, ScreenScale::font(15), 600, s.onSurface, box);
        texts->addWidget(title_);
        expiry_ = textLine(QStringLiteral("shop-membership-expiry"), strings ? strings->expiredOnDate(date) : QString(),
                           2, ScreenScale::font(12), 400, withOpacity(s.onSurface, 0.5), box);
        texts->addWidget(expiry_);
        row->addLayout(texts, 1);
        box->column()->addLayout(row);
        outer->addWidget(box);
        return;
    }

    const bool trial = state_ == MembershipDisplayState::trial;
    setProperty("state", trial ? QStringLiteral("trial") : QStringLiteral("active"));
    borderWidth_ = membershipBorderWidth(state_);
    // The period is counted from the record's updatedAt. A later updated_at with the same expiry
    // therefore gives a fuller bar.
    progress_ = remainingFraction(record.updatedAt, record.expiredAt, now);

    auto *box = new MembershipCardBox(this, ScreenScale::all(16));
    box->gradient = std::make_pair(over(s.surface, s.primary, 0.12), over(s.surface, s.primary, 0.04));
    box->border = s.outlineVariant;
    box->borderWidth = ScreenScale::font(borderWidth_);
    // The property carries the unscaled width, while the box paints the scaled one.
    box->setProperty("borderWidth", borderWidth_);

    auto *top = new QHBoxLayout;
    top->setSpacing(int(ScreenScale::scale(12)));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(4)));
    title_ = textLine(QStringLiteral("shop-membership-title"), title, 2, ScreenScale::font(18), 700, s.onSurface, box);
    texts->addWidget(title_);
    statusLabel_ = textLine(QStringLiteral("shop-membership-status-label"),
                            strings ? membershipStatusLabel(*strings, map, state_) : QString(), 1,
                            ScreenScale::font(13), 400, withOpacity(s.onSurface, 0.6), box);
    texts->addWidget(statusLabel_);
    top->addLayout(texts, 1);
    auto *tile = new IconTile(membershipStatusIcon(state_), withOpacity(s.primary, 0.1), s.primary, 44, 12, 24, box);
    tile->setObjectName(QStringLiteral("shop-membership-icon"));
    top->addWidget(tile, 0, Qt::AlignTop);
    box->column()->addLayout(top);

    box->column()->addSpacing(int(ScreenScale::scale(10)));
    auto *bar = new ThinProgress(progress_, withOpacity(s.primary, 0.1), s.primary, box);
    bar_ = bar;
    box->column()->addWidget(bar);
    box->column()->addSpacing(int(ScreenScale::scale(8)));
    expiry_ = textLine(QStringLiteral("shop-membership-expiry"), strings ? strings->expiresOnDate(date) : QString(), 2,
                       ScreenScale::font(12), 400, withOpacity(s.onSurface, 0.5), box);
    box->column()->addWidget(expiry_);

    // The line is created empty and filled by setRemaining(), which writes through remaining_ and
    // so has to come after the assignment.
    if (strings && hasRemainingLine(record, now)) {
        box->column()->addSpacing(int(ScreenScale::scale(2)));
        remaining_ = textLine(QStringLiteral("shop-membership-remaining"), QString(), 1, ScreenScale::fontScaled(11, 1.2),
                              500, s.onSurface, box);
        box->column()->addWidget(remaining_);
        setRemaining(*strings, record, now, s);
    }
    outer->addWidget(box);
}

// True from one whole minute on. With 59 seconds left all three counts are 0 and the line is
// dropped, while the card itself still shows as running.
bool MembershipCard::hasRemainingLine(const Membership &record, const QDateTime &now) {
    return remainingDays(record, now) > 0 || remainingHours(record, now) > 0 || remainingMinutes(record, now) > 0;
}

// Needs remaining_ to exist. Text and colour are set together, since the passing of a day can
// change both.
void MembershipCard::setRemaining(const AppLocalizations &strings, const Membership &record, const QDateTime &now,
                                  const ColorScheme &scheme) {
    const QColor colour = remainingTimeColour(remainingDays(record, now), scheme);
    remaining_->setText(remainingTimeText(strings, record, now));
    remaining_->setColour(colour);
    remaining_->setProperty("colour", colour);
}

// Refreshes the card in place. All the checks come before the first change, so false means that
// nothing was touched and the caller has to build a new card. Apart from the remaining line, the
// colours stay as they were built.
bool MembershipCard::update(const Json &map, const QDateTime &now) {
    const auto strings = stringsAt(this);
    if (!strings || !title_ || !expiry_) return false;
    const Membership record = membershipRecordOf(map);
    // Another variant, or a remaining line that comes or goes, is another card.
    if (membershipDisplayState(record, now) != state_) return false;
    const bool running = state_ != MembershipDisplayState::expired;
    // Going from 1 minute to 59 seconds left, for example, ends the remaining line, and the layout
    // with its spacing was built for having one.
    if (running && (remaining_ != nullptr) != hasRemainingLine(record, now)) return false;
    const QString date = formatDayMonthYear(membershipExpiryDate(record));
    title_->setText(membershipStatusTitle(*strings, map));
    if (!running) {
        expiry_->setText(strings->expiredOnDate(date));
        return true;
    }
    statusLabel_->setText(membershipStatusLabel(*strings, map, state_));
    progress_ = remainingFraction(record.updatedAt, record.expiredAt, now);
    // bar_ is assigned a ThinProgress in the constructor and nothing else, which makes the cast
    // valid; the expired card has already returned above.
    static_cast<ThinProgress *>(bar_.data())->setValue(progress_);
    expiry_->setText(strings->expiresOnDate(date));
    if (remaining_) setRemaining(*strings, record, now, kitTheme(this).scheme);
    return true;
}

MembershipSignedOutCard::MembershipSignedOutCard(QWidget *parent) : MembershipCardBox(parent, ScreenScale::all(16)) {
    // Theme and strings are taken from the parent once, while the card is built.
    const ColorScheme &s = kitTheme(parent).scheme;
    const auto strings = stringsAt(parent);
    MembershipCardBox *box = this;
    box->setObjectName(QStringLiteral("shop-membership-signed-out-state"));
    box->fill = s.surface;
    box->border = withOpacity(s.primary, 0.16);

    auto *row = new QHBoxLayout;
    row->setSpacing(int(ScreenScale::scale(12)));
    row->addWidget(new IconTile(kMembershipGlyph, withOpacity(s.primary, 0.08), s.primary, kTile, 10, 22, box), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(2)));
    texts->addWidget(textLine(QStringLiteral("shop-membership-signed-out-title"),
                              strings ? strings->authenticationRequiredForFullAccess() : QString(), 2,
                              ScreenScale::font(15), 600, s.onSurface, box));
    texts->addWidget(textLine(QStringLiteral("shop-membership-signed-out-prompt"),
                              strings ? strings->pleaseLoginToContinue() : QString(), 2, ScreenScale::font(13), 400,
                              withOpacity(s.onSurface, 0.58), box));
    row->addLayout(texts, 1);
    box->column()->addLayout(row);
    box->column()->addSpacing(int(ScreenScale::scale(12)));

    auto *button = new ActionButton(strings ? strings->signInAction() : QString(), 48, box);
    button->setObjectName(QStringLiteral("shop-membership-sign-in"));
    button->setGlyph(kSignInGlyph);
    // The guarded pointer turns null when the card is destroyed, so a press that arrives late does
    // nothing instead of using a dead widget.
    QPointer<QWidget> context(box);
    button->setOnPressed([context] {
        if (!context) return;
        // Pushed, so going back returns to this tab.
        pushRoute(context, QStringLiteral("/login"), QStringLiteral("Membership"));
    });
    box->column()->addWidget(button);
}

MembershipEmptyState::MembershipEmptyState(QWidget *parent) : MembershipCardBox(parent, ScreenScale::all(20)) {
    const ColorScheme &s = kitTheme(parent).scheme;
    const auto strings = stringsAt(parent);
    MembershipCardBox *box = this;
    box->setObjectName(QStringLiteral("shop-membership-empty-state"));
    box->fill = s.surface;
    box->border = withOpacity(s.outline, 0.2);
    TextLabel *line = wrappedLabel(QStringLiteral("shop-membership-empty-text"), box);
    line->setAlignment(Qt::AlignCenter);
    // Without localizations the label stays empty, but the card keeps its frame.
    line->setText(strings ? strings->noMembershipYet() : QString());
    line->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, withOpacity(s.onSurface, 0.5));
    line->setPalette(palette);
    box->column()->addWidget(line);
}

// The box is created as a child of the parent, which owns it; the caller still has to put it into
// a layout.
QWidget *membershipLoadingCard(QWidget *parent) {
    const ColorScheme &s = kitTheme(parent).scheme;
    auto *box = new MembershipCardBox(parent, ScreenScale::symmetric(0, 40));
    box->setObjectName(QStringLiteral("shop-membership-loading-state"));
    box->fill = s.surface;
    box->border = withOpacity(s.outline, 0.2);
    box->column()->addWidget(new LoadingSpinner(24, 3, s.primary, box), 0, Qt::AlignCenter);
    return box;
}

}  // namespace orvo
