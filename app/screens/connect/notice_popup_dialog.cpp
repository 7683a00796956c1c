#include "app/screens/connect/notice_popup_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/account/notice_time.h"
#include "app/service/core/timings.h"
#include "app/shell/app_root.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const Glyph kMegaphone{Glyph::materialIcons, 0xEF49};  // campaign
const Glyph kClose{Glyph::materialIcons, 0xE5CD};      // close

constexpr qreal kRadius = 24;
constexpr qreal kPadding = 20;

QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

void setTextColour(QWidget *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

const ThemeData &themeFor(const QObject *context) {
    if (ThemeController *controller = ThemeController::find(context)) return controller->theme();
    static const ThemeData light = buildLightTheme();
    return light;
}

QLabel *plainLabel(QWidget *parent = nullptr) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A round icon button: the glyph in its colour, a faint disc under the pointer.
class IconButton : public QAbstractButton {
public:
    IconButton(const Glyph &glyph, qreal glyphSize, qreal size, QWidget *parent = nullptr)
        : QAbstractButton(parent), glyph_(glyph), glyphSize_(glyphSize) {
        setFixedSize(int(size), int(size));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setColour(const QColor &colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(faded(colour_, isDown() ? 0.16 : 0.08));
            p.drawEllipse(QRectF(rect()));
        }
        QFont font{QString(glyph_.family)};
        font.setPixelSize(int(glyphSize_));
        p.setFont(font);
        p.setPen(colour_);
        p.drawText(QRectF(rect()), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    qreal glyphSize_;
    QColor colour_ = Qt::black;
};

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
        if (underMouse() || hasFocus()) {
            p.setBrush(faded(foreground_, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(r, radius, radius);
        }
        p.setPen(foreground_);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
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
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    int contentHeight(int width) const {
        QWidget *child = widget();
        if (!child) return 0;
        return child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    }
};

}  // namespace

NoticePopupDialog::NoticePopupDialog(std::vector<Notice> notices, int moreUnread, std::function<void()> viewAll,
                                     QWidget *layer)
    : QWidget(layer), moreUnread_(moreUnread), viewAll_(std::move(viewAll)) {
    setObjectName(QStringLiteral("notice-popup-dialog"));
    setFocusPolicy(Qt::StrongFocus);
    ScreenScale::init(layer);
    const qreal padding = ScreenScale::scale(kPadding);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("notice-popup-card"));
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the megaphone, the title and the close icon.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(int(padding), int(padding * 0.8), int(padding * 0.6), int(padding * 0.6));
    header->setSpacing(int(ScreenScale::scale(10)));
    megaphone_ = new GlyphIcon(kMegaphone, ScreenScale::icon(22));
    header->addWidget(megaphone_, 0, Qt::AlignVCenter);
    heading_ = plainLabel();
    heading_->setObjectName(QStringLiteral("notice-popup-title"));
    heading_->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 800));
    header->addWidget(heading_, 1, Qt::AlignVCenter);
    auto *closeIcon = new IconButton(kClose, ScreenScale::icon(20), ScreenScale::scale(36));
    closeIcon->setObjectName(QStringLiteral("notice-popup-close-icon"));
    closeIcon_ = closeIcon;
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
        entry.title->setText(notice.title);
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
        entry.notice = std::move(notice);
        entries_.push_back(std::move(entry));
        itemsColumn->addWidget(item);
    }
    list_->setWidget(items);
    column->addWidget(list_, 1);

    // The more-unread line and the actions.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(int(padding), int(padding * 0.4), int(padding), int(padding));
    footer->setSpacing(int(ScreenScale::scale(8)));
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
        if (action) action();
    });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { close(); });

    if (LocalizationScope *scope = LocalizationScope::find(layer))
        connect(scope, &LocalizationScope::changed, this, &NoticePopupDialog::retranslate);
    if (ThemeController *controller = ThemeController::find(layer))
        connect(controller, &ThemeController::changed, this, &NoticePopupDialog::applyTheme);
    retranslate();
    applyTheme();

    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(int(Timings::current().dialogFade.count()));
    connect(fade_, &QVariantAnimation::valueChanged, this, [effect](const QVariant &v) { effect->setOpacity(v.toReal()); });
    connect(fade_, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    if (layer) {
        setGeometry(layer->rect());
        layer->installEventFilter(this);
    }
}

NoticePopupDialog::~NoticePopupDialog() {
    // Taken down with its window: whoever waits for the close goes on.
    closedResult_.set(true);
}

NoticePopupDialog *NoticePopupDialog::open(QWidget *context, std::vector<Notice> notices, int moreUnread,
                                           std::function<void()> viewAll) {
    QWidget *layer = nullptr;
    for (QWidget *w = context; w && !layer; w = w->parentWidget())
        if (auto *root = qobject_cast<AppRoot *>(w)) layer = root->overlay();
    if (!layer && context) layer = context->window();
    auto *dialog = new NoticePopupDialog(std::move(notices), moreUnread, std::move(viewAll), layer);
    dialog->show();
    dialog->raise();
    dialog->setFocus(Qt::OtherFocusReason);
    dialog->fade_->start();
    return dialog;
}

void NoticePopupDialog::close() {
    if (closed_) return;
    closed_ = true;
    hide();
    deleteLater();
    closedResult_.set(true);
    emit closed();
}

void NoticePopupDialog::retranslate() {
    const auto strings = AppLocalizations::of(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    if (!strings) return;
    heading_->setText(strings->noticeTitle());
    closeIcon_->setToolTip(strings->close());
    closeIcon_->setAccessibleName(strings->close());
    for (Entry &entry : entries_) entry.dateLine->setText(noticeDateLine(entry.notice.createdAt, strings->localeName()));
    if (moreUnreadLabel_) moreUnreadLabel_->setText(strings->moreUnreadInYourInbox(moreUnread_));
    viewAllButton_->setText(strings->viewAll());
    closeButton_->setText(strings->close());
    viewAllButton_->updateGeometry();
    closeButton_->updateGeometry();
    place();
}

void NoticePopupDialog::applyTheme() {
    const ThemeData &theme = themeFor(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const ColorScheme &s = theme.scheme;
    megaphone_->setColour(s.primary);
    setTextColour(heading_, s.onSurface);
    static_cast<IconButton *>(closeIcon_)->setColour(s.onSurfaceVariant);
    for (QWidget *divider : dividers_) static_cast<Divider *>(divider)->colour = theme.divider;
    for (Entry &entry : entries_) {
        setTextColour(entry.title, s.onSurface);
        entry.content->setColour(faded(s.onSurface, 0.78));
        setTextColour(entry.dateLine, faded(s.onSurface, 0.42));
    }
    if (moreUnreadLabel_) setTextColour(moreUnreadLabel_, s.primary);
    static_cast<PillButton *>(viewAllButton_)->setLook(Qt::transparent, s.primary);
    static_cast<PillButton *>(closeButton_)->setLook(s.primary, s.onPrimary);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Window, Qt::transparent);
    list_->setPalette(listPalette);
    list_->viewport()->setAutoFillBackground(false);
    if (list_->widget()) list_->widget()->setAutoFillBackground(false);
    update();
}

void NoticePopupDialog::place() {
    const qreal margin = kWindowMargin;
    const int w = int(std::min<qreal>(kMaxWidth, std::max<qreal>(0, width() - 2 * margin)));
    const int maxHeight = int(std::min<qreal>(height() * kMaxHeightShare, std::max<qreal>(0, height() - 2 * margin)));
    // Everything but the list at its wanted height, then the list's content up to the limit.
    auto *column = card_->layout();
    const int listWanted = static_cast<NoticeList *>(list_)->contentHeight(w);
    list_->setMinimumHeight(0);
    list_->setMaximumHeight(QWIDGETSIZE_MAX);
    const int others = column->sizeHint().height() - list_->sizeHint().height();
    const int h = std::min(maxHeight, others + listWanted);
    card_->setGeometry((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    update();
}

void NoticePopupDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    const ThemeData &theme = themeFor(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const QRectF card = QRectF(card_->geometry());
    p.setPen(QPen(theme.dialogOutline, theme.dialogOutlineWidth));
    p.setBrush(theme.dialogBackground);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void NoticePopupDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void NoticePopupDialog::mousePressEvent(QMouseEvent *event) {
    if (!card_->geometry().contains(event->position().toPoint())) close();
}

void NoticePopupDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool NoticePopupDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
