/*
 * Shows an account's bonuses as one of three contents: a spinner, a note or a list of cards. A
 * change of the holder reaches follow(), which compares wanted() with the content last built and
 * calls redraw() when they differ; redraw() retires the old content and builds the new. The list
 * makes cards just for the stretch around the view. It measures one card of each kind, computes
 * the other places from that, and runs fill() again on scrolling, resizing and showing.
 */
#include "app/screens/referral/bonus_section.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_cards.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace orvo {

namespace {

constexpr qreal kCardGap = kBonusCardGap;
constexpr qreal kCardRadius = kBonusCardRadius;


// An empty box in the look of the cards. Its layout is already set, so the caller adds the content
// through layout().
QWidget *textBox(QWidget *parent, const QString &key, const QMarginsF &inset) {
    const ColorScheme &s = kitTheme(parent).scheme;
    CardBox *box = card(key, CardLook{s.surface, withOpacity(s.outline, 0.2), 1, kCardRadius});
    box->setParent(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(inset.toMargins());
    return box;
}

}  // namespace

// --- the lazy list of cards ---------------------------------------------------------------

namespace {

// The cards of a list of any length, made only while they are within a screen of the
// part of the page in view and dropped once they leave it: the records cost their
// memory, the cards only that of a few screens. Cards of a kind (signed in; signed out,
// share bonus or other) are all as high, so a card's place is computed, not laid out:
// the share bonuses come first, so the list is two runs of even steps.
class BonusCardList : public QWidget {
public:
    BonusCardList(std::vector<JsonValue> bonuses, bool signedIn, QWidget *parent)
        : QWidget(parent), bonuses_(std::move(bonuses)), signedIn_(signedIn) {
        setObjectName(QStringLiteral("bonus-section-cards"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The length of the leading run of share bonuses, which relies on the order
        // orderedBonuses() gives: two share bonuses before three others make 2, and a list without
        // any makes 0.
        shares_ = std::size_t(std::find_if(bonuses_.begin(), bonuses_.end(), [](const JsonValue &b) {
                                  return !isBonusNamed(b, "share_bonus");
                              }) - bonuses_.begin());
        gap_ = int(ScreenScale::scale(kCardGap));
    }

    std::size_t count() const { return bonuses_.size(); }
    std::size_t made() const { return made_; }
    // The map is sorted by index, so the cards come out in list order.
    QList<BonusCard *> cards() const {
        QList<BonusCard *> list;
        for (const auto &[index, card] : cards_) list.append(card);
        return list;
    }

    bool hasHeightForWidth() const override { return true; }
    // The sum of all steps, so a gap follows the last card too. With two share steps of 112 and
    // three others of 92 it is 224 + 276 = 500. The sum is made in 64 bits and capped at the
    // greatest height Qt allows a widget.
    int heightForWidth(int width) const override {
        const Steps s = steps(width);
        return int(std::min<qint64>(QWIDGETSIZE_MAX, topOf(bonuses_.size(), s)));
    }
    // Before the list has a width, 360 stands in for it, so that the layout gets a height to start
    // from.
    QSize sizeHint() const override { return {width() > 0 ? width() : 360, heightForWidth(width() > 0 ? width() : 360)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        fill();
    }
    // The scroll area is looked up before filling, because inView() measures against it. From here
    // on the list counts as visible and its real place is used.
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        follow();
        fill();
    }
    // Another parent may lie in another scroll area, and the filter and the connection have to
    // move along.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::ParentChange) follow();
        return QWidget::event(event);
    }
    // The viewport is what follow() puts under this filter. A higher viewport brings more cards
    // into reach without the list itself being resized. The event goes on to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) fill();
        return QWidget::eventFilter(watched, event);
    }

private:
    // The height of a card of each kind at a width, and the step to the next card.
    struct Steps {
        // Both values include the gap below the card, and stay 0 for a kind the list does not
        // hold.
        int share = 0;
        int other = 0;
    };

    // Measuring may build a whole card, so the result is kept until the width changes. Scrolling
    // at one width therefore measures nothing.
    Steps steps(int width) const {
        if (width != stepsWidth_) {
            stepsWidth_ = width;
            stepsAt_ = {};
            if (shares_ > 0) stepsAt_.share = measured(0, width);
            if (shares_ < bonuses_.size()) stepsAt_.other = measured(shares_, width);
        }
        return stepsAt_;
    }
    // The height of a card like the given one, from a card made for it and dropped again.
    int measured(std::size_t index, int width) const {
        // The sample needs the list as its parent, while the layout asks for heights through const
        // methods. Outwardly nothing changes: a sample made here does not enter cards_ and is gone
        // before the return.
        auto *self = const_cast<BonusCardList *>(this);
        auto it = cards_.find(index);
        BonusCard *sample = it != cards_.end() ? it->second : new BonusCard(bonuses_[index], signedIn_, int(index), self);
        // At least 1, so that a step of a kind present stays above zero and indexAt() can divide
        // by it.
        const int height = std::max(1, preferredHeight(sample, width));
        if (it == cards_.end()) {
            sample->setParent(nullptr);
            delete sample;
        }
        return height + gap_;
    }
    // With two share steps of 112 and others of 92, card 3 starts at 224 + 92 = 316. An index
    // equal to the count gives the end of the list.
    qint64 topOf(std::size_t index, const Steps &s) const {
        const std::size_t first = std::min(index, shares_);
        return qint64(first) * s.share + qint64(index - first) * s.other;
    }
    // The first card whose bottom lies below y.
    std::size_t indexAt(qint64 y, const Steps &s) const {
        // The inverse of topOf(). With the same steps, y = 300 lies 76 past the end of the shares
        // at 224, and 76 / 92 is 0, so the card is 2. The gap below a card counts as part of it.
        // Beyond the end the result is the count, which names no card.
        if (y <= 0) return 0;
        const qint64 sharesEnd = qint64(shares_) * s.share;
        if (y < sharesEnd) return std::size_t(y / s.share);
        if (s.other <= 0) return bonuses_.size();
        return std::min(bonuses_.size(), shares_ + std::size_t((y - sharesEnd) / s.other));
    }

    // The scroll area the page scrolls in, watched for scrolling and resizing.
    void follow() {
        QScrollArea *area = nullptr;
        for (QWidget *w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea *>(w);
        // The same area keeps its filter and connection; connecting again would run fill() twice
        // for one scroll.
        if (area == area_) return;
        if (area_) {
            area_->viewport()->removeEventFilter(this);
            disconnect(scrolled_);
        }
        area_ = area;
        if (!area_) return;
        area_->viewport()->installEventFilter(this);
        scrolled_ = connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    }

    // The part of the list in view, in the list's coordinates: the scroll area's view, or
    // the window's when there is none; before the list is placed, its first screen.
    std::pair<qint64, qint64> inView() const {
        QWidget *frame = area_ ? area_->viewport() : window();
        if (frame && frame != this && isVisible() && frame->height() > 0) {
            // The top of the frame in the list's coordinates, negative while the list starts below
            // it. A list 200 below the top of a page scrolled by 500 gives 300, and a viewport of
            // 800 makes the view 300 to 1100.
            const int y = mapFrom(frame, QPoint(0, 0)).y();
            return {y, qint64(y) + frame->height()};
        }
        return {0, 1000};
    }

    // Brings the made cards in line with the view. Without a width there is nothing to measure by,
    // and the resize that brings one calls this again.
    void fill() {
        if (bonuses_.empty() || width() <= 0) return;
        const Steps s = steps(width());
        auto [from, to] = inView();
        // A screen more on each side, so a scroll of a screen finds its cards made.
        const qint64 screen = to - from;
        // A view of 300 to 1100 widens to -500 to 1900.
        from -= screen;
        to += screen;
        const std::size_t first = indexAt(from, s);
        std::size_t last = indexAt(to, s);
        // indexAt() names the card the lower edge falls in, while last is exclusive, so it moves
        // one past that card to include it.
        if (last < bonuses_.size()) ++last;
        for (auto it = cards_.begin(); it != cards_.end();) {
            if (it->first >= first && it->first < last) {
                ++it;
                continue;
            }
            // The map has to forget the card together with its retirement, as cards() hands out
            // these pointers and the loop below would place it again.
            retireWidget(it->second);
            it = cards_.erase(it);
        }
        for (std::size_t i = first; i < last; ++i) {
            // A missing index enters the map as null here, and the reference lets the new card
            // fill that entry.
            BonusCard *&card = cards_[i];
            if (!card) {
                card = new BonusCard(bonuses_[i], signedIn_, int(i), this);
                // The section, not the list, is the context: a scroll can drop the card, and a
                // redraw the list, while a claim still runs.
                card->setTapContext(parentWidget());
                ++made_;
            }
            const int step = i < shares_ ? s.share : s.other;
            // Cards that stayed are placed again as well, since the width and with it the steps
            // may have changed. The step includes the gap, which is taken off for the card's own
            // height.
            card->setGeometry(0, int(topOf(i, s)), width(), step - gap_);
            card->show();
        }
    }

    std::vector<JsonValue> bonuses_;
    bool signedIn_;
    std::size_t shares_ = 0;
    int gap_ = 0;
    // The cards that exist now, by index in bonuses_.
    std::map<std::size_t, BonusCard *> cards_;
    std::size_t made_ = 0;
    QPointer<QScrollArea> area_;
    QMetaObject::Connection scrolled_;
    // The width stepsAt_ was measured at; -1 before the first measuring. Both are mutable because
    // heightForWidth() is const.
    mutable int stepsWidth_ = -1;
    mutable Steps stepsAt_;
};

}  // namespace

// --- the section --------------------------------------------------------------------------

BonusSection::BonusSection(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bonus-section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both hooks go straight to redraw(), past the comparison in follow(), which looks at nothing
    // but the kind, the bonuses and the sign-in.
    new KitHooks(this, [this] { redraw(); }, [this] { redraw(); });
}

// Cut before the members go, so a signal during the rest of the destruction does not reach
// follow().
BonusSection::~BonusSection() { disconnect(accountConnection_); }

ApiProvider *BonusSection::account() const { return account_; }

BonusSection *BonusSection::around(const QObject *view) {
    for (const QObject *o = view; o; o = o->parent())
        if (auto *section = qobject_cast<BonusSection *>(const_cast<QObject *>(o))) return section;
    return nullptr;
}

void BonusSection::setAccount(ApiProvider *account, std::optional<bool> signedIn) {
    signedIn_ = signedIn;
    // The same holder keeps its connection, so changed() does not arrive twice. The redraw below
    // comes in either case, since signedIn may be what changed.
    if (account != account_) {
        disconnect(accountConnection_);
        account_ = account;
        if (account_) accountConnection_ = connect(account_, &ApiProvider::changed, this, &BonusSection::follow);
    }
    redraw();
}

QList<BonusCard *> BonusSection::cards() const {
    // BonusCardList has no Q_OBJECT, so qobject_cast cannot tell it. A spinner, a note or no
    // content at all yields an empty list.
    if (auto *list = dynamic_cast<BonusCardList *>(content_)) return list->cards();
    return {};
}

std::size_t BonusSection::cardsMade() const {
    if (auto *list = dynamic_cast<BonusCardList *>(content_)) return list->made();
    return 0;
}

bool BonusSection::Shown::operator==(const Shown &other) const {
    if (kind != other.kind || signedIn != other.signedIn || bonuses.size() != other.bonuses.size()) return false;
    for (std::size_t i = 0; i < bonuses.size(); ++i) {
        const JsonValue &a = bonuses[i], &b = other.bonuses[i];
        // Equal pointers settle it without reading the records. Otherwise the contents are
        // compared, so a reload that brings the same bonuses in new objects counts as no change.
        if (a != b && (!a || !b || *a != *b)) return false;
    }
    return true;
}

// The sign-in is filled in for cards alone, so a change of it does not rebuild a spinner or a
// note. Without a holder the kind stays empty.
BonusSection::Shown BonusSection::wanted() const {
    Shown w;
    if (!account_) return w;
    if (account_->isLoadingBonuses()) {
        w.kind = QStringLiteral("loading");
        return w;
    }
    w.bonuses = orderedBonuses(account_->bonuses());
    w.kind = w.bonuses.empty() ? QStringLiteral("empty") : QStringLiteral("cards");
    if (!w.bonuses.empty()) w.signedIn = signedIn_.value_or(account_->isLoggedIn());
    return w;
}

void BonusSection::follow() {
    if (shown_ && *shown_ == wanted()) return;
    redraw();
}

void BonusSection::redraw() {
    ScreenScale::init(this);
    retireWidget(content_);
    content_ = nullptr;
    // Recorded before the return below, so that a section without a holder also knows what it
    // shows. The branches further down ask the same questions as wanted() and have to stay in step
    // with it, or follow() would compare against something not on screen.
    shown_ = wanted();
    if (!account_) return;
    const auto strings = AppLocalizations::of(this);
    const ColorScheme &s = kitTheme(this).scheme;

    if (account_->isLoadingBonuses()) {
        content_ = textBox(this, QStringLiteral("bonus-section-loading"), ScreenScale::symmetric(0, 40));
        content_->layout()->addWidget(new LoadingSpinner(24, 3, s.primary, content_));
        content_->layout()->setAlignment(Qt::AlignCenter);
    } else if (std::vector<JsonValue> bonuses = orderedBonuses(account_->bonuses()); bonuses.empty()) {
        content_ = textBox(this, QStringLiteral("bonus-section-empty"), ScreenScale::all(20));
        QLabel *note = cardText(strings ? strings->noBonusesAvailable() : QString(), withOpacity(s.onSurface, 0.5), 14,
                                400, true);
        note->setObjectName(QStringLiteral("bonus-section-empty-text"));
        note->setAlignment(Qt::AlignCenter);
        content_->layout()->addWidget(note);
    } else {
        content_ = new BonusCardList(std::move(bonuses), signedIn_.value_or(account_->isLoggedIn()), this);
    }
    layout()->addWidget(content_);
    // A child added to a parent already visible stays hidden until it is shown.
    content_->show();
}

}  // namespace orvo
