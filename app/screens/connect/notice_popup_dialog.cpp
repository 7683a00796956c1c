/*
 * Builds a card that lists notices under a heading, with an optional more-unread line and two
 * buttons below. The constructor lays out the widgets and fills in the notices' own titles and
 * contents; words and colours that depend on language and theme are left to retranslate and
 * applyTheme, which can run again over the same widgets. cardHeight measures the column and caps
 * it, so a long list scrolls while header and footer stay in view. The notices move into entries_
 * beside their labels, because the date lines are rebuilt from them.
 */
#include "app/screens/connect/notice_popup_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/app_dialog.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/notice_time.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

constexpr qreal kPadding = 20;

void setTextColour(QWidget *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel *plainLabel(QWidget *parent = nullptr) { return wrappedLabel({}, parent); }

// A dialog action: filled (a rounded fill) or a text button, with a one-line label.
class PillButton : public QAbstractButton {
public:
    PillButton(bool filled, QWidget *parent = nullptr) : QAbstractButton(parent), filled_(filled) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setLook(const QColor &fill, const QColor &foreground) {
        fill_ = fill;
        foreground_ = foreground;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // The width is rounded up so the text is not cut by a fraction of a pixel: a 52.3 wide
        // label with scale(40) at 40 gives 93 by 40.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + ScreenScale::scale(40))), int(ScreenScale::scale(40)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal radius = r.height() / 2;
        p.setPen(Qt::NoPen);
        if (filled_) {
            p.setBrush(fill_);
            p.drawRoundedRect(r, radius, radius);
        }
        // The tint lies over the fill and under the text, and is the only background a text button
        // gets. Pressing doubles it from 8 % to 16 %, but only while the button is hovered or
        // focused.
        if (underMouse() || hasFocus()) {
            p.setBrush(withOpacity(foreground_, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(r, radius, radius);
        }
        // The shapes were drawn with NoPen, so the pen has to be set again or the text would not
        // show.
        p.setPen(foreground_);
        p.setFont(font());
        drawReadingText(p, r, Qt::AlignCenter, text());
    }

private:
    bool filled_;
    QColor fill_ = Qt::transparent;
    QColor foreground_ = Qt::black;
};

// A thin line in the divider colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(1); }
    // A plain field without a repaint of its own: applyTheme writes it and ends with update() on
    // the dialog, which repaints the lines too.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// The list inside the card: as high as its content, so the card grows until its limit
// and then the list scrolls.
class NoticeList : public QScrollArea {
public:
    explicit NoticeList(QWidget *parent = nullptr) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so long text wraps; with the horizontal bar
        // off there is no scrolling sideways.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Wrapped text gets higher as the card gets narrower, so the height is asked for the given
    // width; sizeHint only serves content that does not depend on width. Without content the
    // answer is 0.
    int contentHeight(int width) const {
        QWidget *child = widget();
        if (!child) return 0;
        return child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    }
};

}  // namespace

// Takes the notices by value and keeps their order. The widgets are made without a parent and get
// one when their layout or the scroll area joins the card, so one left out of the layouts would
// have no owner.
NoticePopupDialog::NoticePopupDialog(std::vector<Notice> notices, int moreUnread, std::function<void()> viewAll,
                                     QWidget *layer)
    : CardDialog(layer, kMaxWidth), moreUnread_(moreUnread), viewAll_(std::move(viewAll)) {
    setObjectName(QStringLiteral("notice-popup-dialog"));
    const qreal padding = ScreenScale::scale(kPadding);

    card()->setObjectName(QStringLiteral("notice-popup-card"));
    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the megaphone, the title and the close icon.
    auto *header = new QHBoxLayout;
    // With a padding of 20 the insets are 20 left, 16 top, 12 right and 12 bottom.
    header->setContentsMargins(int(padding), int(padding * 0.8), int(padding * 0.6), int(padding * 0.6));
    header->setSpacing(int(ScreenScale::scale(10)));
    megaphone_ = new GlyphIcon(Glyph::campaign, ScreenScale::icon(22));
    header->addWidget(megaphone_, 0, Qt::AlignVCenter);
    heading_ = plainLabel();
    heading_->setObjectName(QStringLiteral("notice-popup-title"));
    heading_->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 800));
    // The stretch gives the heading the spare width, which keeps the close icon at the right edge.
    header->addWidget(heading_, 1, Qt::AlignVCenter);
    closeIcon_ = new RoundGlyphButton(Glyph::close, ScreenScale::icon(20), ScreenScale::scale(36));
    closeIcon_->setObjectName(QStringLiteral("notice-popup-close-icon"));
    header->addWidget(closeIcon_, 0, Qt::AlignVCenter);
    connect(closeIcon_, &QAbstractButton::clicked, this, [this] { close(); });
    column->addLayout(header);
    auto *topDivider = new Divider;
    dividers_ << topDivider;
    column->addWidget(topDivider);

    // The notices.
    auto *list = new NoticeList;
    list->setObjectName(QStringLiteral("notice-popup-list"));
    list_ = list;
    auto *items = new QWidget;
    items->setObjectName(QStringLiteral("notice-popup-items"));
    auto *itemsColumn = new QVBoxLayout(items);
    itemsColumn->setContentsMargins(int(padding), int(padding * 0.8), int(padding), int(padding * 0.8));
    itemsColumn->setSpacing(int(ScreenScale::scale(14)));
    for (Notice &notice : notices) {
        // An entry is stored at the end of its round, so entries_ is empty only for the first
        // notice: three notices get two lines between them and none before the first.
        if (!entries_.empty()) {
            auto *between = new Divider;
            dividers_ << between;
            itemsColumn->addWidget(between);
        }
        auto *item = new QWidget;
        item->setObjectName(QStringLiteral("notice-popup-item-") + notice.id);
        auto *itemColumn = new QVBoxLayout(item);
        itemColumn->setContentsMargins(0, 0, 0, 0);
        itemColumn->setSpacing(int(ScreenScale::scale(6)));
        Entry entry;
        entry.title = plainLabel();
        entry.title->setObjectName(QStringLiteral("notice-popup-item-title"));
        entry.title->setFont(ScreenScale::pixelFont(ScreenScale::font(16), 800));
        entry.title->setText(textForDisplay(notice.title));
        itemColumn->addWidget(entry.title);
        entry.content = new ParagraphText(notice.content);
        entry.content->setObjectName(QStringLiteral("notice-popup-item-content"));
        entry.content->setLineHeight(1.45);
        entry.content->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
        itemColumn->addWidget(entry.content);
        entry.dateLine = plainLabel();
        entry.dateLine->setObjectName(QStringLiteral("notice-popup-item-date"));
        entry.dateLine->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
        itemColumn->addWidget(entry.dateLine);
        // The move has to come after the reads of id, title and content above, since it empties
        // the source. The entry keeps the notice for its createdAt, which retranslate needs.
        entry.notice = std::move(notice);
        entries_.push_back(std::move(entry));
        itemsColumn->addWidget(item);
    }
    // The scroll area takes ownership of the items here, once their layout is in place; a layout
    // added after setWidget would not show by itself.
    list_->setWidget(items);
    column->addWidget(list_, 1);

    // The more-unread line and the actions.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(int(padding), int(padding * 0.4), int(padding), int(padding));
    footer->setSpacing(int(ScreenScale::scale(8)));
    // With a count of 0 or below the label is not made and its pointer stays null, which is why
    // retranslate and applyTheme test it.
    if (moreUnread_ > 0) {
        moreUnreadLabel_ = plainLabel();
        moreUnreadLabel_->setObjectName(QStringLiteral("notice-popup-more-unread"));
        moreUnreadLabel_->setFont(ScreenScale::pixelFont(ScreenScale::font(13), 600));
        footer->addWidget(moreUnreadLabel_);
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(int(ScreenScale::scale(8)));
    actions->addStretch(1);
    auto *viewAllButton = new PillButton(false);
    viewAllButton->setObjectName(QStringLiteral("notice-popup-view-all"));
    viewAllButton->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
    viewAllButton_ = viewAllButton;
    actions->addWidget(viewAllButton_);
    auto *closeButton = new PillButton(true);
    closeButton->setObjectName(QStringLiteral("notice-popup-close-button"));
    closeButton->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
    closeButton_ = closeButton;
    actions->addWidget(closeButton_);
    footer->addLayout(actions);
    column->addLayout(footer);
    connect(viewAllButton_, &QAbstractButton::clicked, this, [this] {
        lightHaptic();
        // The action may outlive the dialog: copy it before the dialog goes.
        const std::function<void()> action = viewAll_;
        close();
        // Calling an empty std::function throws, so the test lets a caller pass no action.
        if (action) action();
    });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { close(); });

    // Has to stay last: retranslate and applyTheme use the heading, the list and both buttons
    // without a null check.
    followKit();
}

NoticePopupDialog *NoticePopupDialog::open(QWidget *context, std::vector<Notice> notices, int moreUnread,
                                           std::function<void()> viewAll) {
    auto *dialog = new NoticePopupDialog(std::move(notices), moreUnread, std::move(viewAll), layerFor(context));
    dialog->present();
    return dialog;
}

// Without strings the texts stay as they are. The date lines are made anew from the stored
// createdAt, as their wording depends on the locale.
void NoticePopupDialog::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    heading_->setText(strings->noticeTitle());
    closeIcon_->setToolTip(strings->close());
    closeIcon_->setAccessibleName(strings->close());
    for (Entry &entry : entries_) {
        entry.dateLine->setText(noticeDateLine(entry.notice.createdAt, strings->localeName()));
        // A hidden label takes neither a row nor the spacing above it, so a notice without a date
        // line ends right after its content.
        entry.dateLine->setVisible(!entry.dateLine->text().isEmpty());
    }
    if (moreUnreadLabel_) moreUnreadLabel_->setText(strings->moreUnreadInYourInbox(moreUnread_));
    viewAllButton_->setText(strings->viewAll());
    closeButton_->setText(strings->close());
    viewAllButton_->updateGeometry();
    closeButton_->updateGeometry();
    // New words can wrap to a different number of lines and change the wanted height, so the card
    // is placed after the last text is set.
    place();
}

void NoticePopupDialog::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    megaphone_->setColour(s.primary);
    setTextColour(heading_, s.onSurface);
    closeIcon_->setColour(s.onSurfaceVariant);
    // The cast holds because only Divider objects are put in dividers_; that class is local to
    // this source, so the header can only name QWidget.
    for (QWidget *divider : dividers_) static_cast<Divider *>(divider)->colour = theme.divider;
    for (Entry &entry : entries_) {
        setTextColour(entry.title, s.onSurface);
        entry.content->setColour(withOpacity(s.onSurface, 0.78));
        setTextColour(entry.dateLine, withOpacity(s.onSurface, 0.42));
    }
    if (moreUnreadLabel_) setTextColour(moreUnreadLabel_, s.primary);
    // This button was made with filled false, so its fill is never painted and only the foreground
    // counts.
    static_cast<PillButton *>(viewAllButton_)->setLook(Qt::transparent, s.primary);
    static_cast<PillButton *>(closeButton_)->setLook(s.primary, s.onPrimary);
    // List, viewport and content must all let the card's surface through. setWidget switches on
    // the content's background fill, so it is switched off here.
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Window, Qt::transparent);
    list_->setPalette(listPalette);
    list_->viewport()->setAutoFillBackground(false);
    if (list_->widget()) list_->widget()->setAutoFillBackground(false);
    update();
}

// Example: in a dialog 800 high the share allows 600. If the other parts take 170, a list of 200
// gives a card of 370, while a list of 900 would need 1070, is cut to 600 and scrolls in the
// remaining 430. The inner max keeps the limit from going negative when the available area is
// smaller than its margins.
int NoticePopupDialog::cardHeight(int width) {
    const int maxHeight =
        int(std::min<qreal>(height() * kMaxHeightShare, std::max<qreal>(0, availableArea().height() - 2 * kWindowMargin)));
    // Everything but the list at its wanted height, then the list's content up to the limit.
    auto *column = card()->layout();
    // The column has no side margins, so the list is as wide as the card and the width passes
    // through unchanged.
    const int listWanted = static_cast<NoticeList *>(list_)->contentHeight(width);
    // A fixed minimum or maximum would bound the list's share in the column's hint but not the
    // list's own sizeHint, and the subtraction below would be off.
    list_->setMinimumHeight(0);
    list_->setMaximumHeight(QWIDGETSIZE_MAX);
    const int others = column->sizeHint().height() - list_->sizeHint().height();
    return std::min(maxHeight, others + listWanted);
}

}  // namespace orvo
