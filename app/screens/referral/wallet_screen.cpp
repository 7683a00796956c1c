#include "app/screens/referral/wallet_screen.h"

#include "app/screens/referral/money.h"
#include "app/screens/referral/withdrawal_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "app/service/core/detached.h"
#include "app/service/core/guarded_call.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/elided_label.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const Glyph kCart{Glyph::materialIcons, 0xE8CC};
const Glyph kMinusCircle{Glyph::materialIcons, 0xE15D};
const Glyph kPlusCircle{Glyph::materialIcons, 0xE148};
const Glyph kGift{Glyph::materialIcons, 0xE8B1};
const Glyph kGiftCard{Glyph::materialIcons, 0xE8F6};
const Glyph kReceipt{Glyph::materialIcons, 0xE8B0};
const Glyph kWallet{Glyph::materialIcons, 0xE850};
const Glyph kArrowUp{Glyph::materialIcons, 0xE5D8};

const QColor kTeal(0x15, 0x9E, 0x9A);
const QColor kDarkGreen(0x07, 0x5A, 0x4C);
const QColor kLightTeal(0x3B, 0xBF, 0xB2);

const char *const kFilters[3] = {"all", "credit", "debit"};

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

TextLabel *plainLabel(qreal fontSize, int weight = 400) {
    TextLabel *label = textLabel();
    label->setFont(ScreenScale::pixelFont(ScreenScale::font(fontSize), weight));
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// A record's amount in whole minor units: the number cut toward zero; 0 when missing or
// not a number.
qint64 wholeAmount(const Json &record) {
    if (!record.is_object()) return 0;
    const auto found = record.find("amount");
    if (found == record.end() || !found->is_number()) return 0;
    const double value = std::trunc(found->get<double>());
    constexpr double limit = 9.0e15;
    return qint64(std::clamp(value, -limit, limit));
}

QString textOf(const Json &record, const char *key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

bool payoutConfigEmpty(const JsonValue &config) { return !config || !config->is_object() || config->empty(); }

// The balance, scaled down to fit the card's width when it is too long.
class FitLabel : public QWidget {
public:
    explicit FitLabel(qreal designSize) : designSize_(designSize) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(font(designSize_)).height())));
    }
    void setText(const QString &text) {
        text_ = text;
        update();
    }
    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QFont f = font(designSize_);
        const qreal wide = QFontMetricsF(f).horizontalAdvance(text_);
        if (wide > width() && wide > 0) f.setPixelSize(std::max(1, int(f.pixelSize() * width() / wide)));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    static QFont font(qreal size) { return ScreenScale::pixelFont(ScreenScale::font(size), 700); }
    qreal designSize_;
    QString text_;
};

// A faint white panel that reacts to a press anywhere on it.
class TapPanel : public QWidget {
public:
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 38));
        const qreal r = ScreenScale::scale(12);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

// The card's full-width button: a white outline, an icon and a label, both white.
class OutlinedButton : public QAbstractButton {
public:
    explicit OutlinedButton(const Glyph &icon) : icon_(icon) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    }
    QSize sizeHint() const override { return {px(200), px(46)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ScreenScale::scale(12);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 30));
            p.drawRoundedRect(box, r, r);
        }
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
        const qreal iconSize = ScreenScale::icon(18);
        const qreal gap = ScreenScale::scale(8);
        const QFontMetricsF metrics(font());
        const qreal textWidth = std::min<qreal>(metrics.horizontalAdvance(text()), width() - iconSize - gap - px(24));
        const qreal total = iconSize + gap + textWidth;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal start = (width() - total) / 2;
        const QRectF iconBox(rtl ? start + textWidth + gap : start, (height() - iconSize) / 2, iconSize, iconSize);
        const QRectF textBox(rtl ? start : start + iconSize + gap, 0, textWidth, height());
        QFont glyphFont{QString(Glyph::materialIcons)};
        glyphFont.setPixelSize(std::max(1, int(iconSize)));
        p.setPen(Qt::white);
        p.setFont(glyphFont);
        p.drawText(iconBox, Qt::AlignCenter, icon_.text());
        p.setFont(font());
        p.drawText(textBox, Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, textWidth));
    }
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    Glyph icon_;
};

}  // namespace

// ---------------------------------------------------------------------------------------

bool isCreditTransaction(const Json &record) {
    const QString type = textOf(record, "type").toLower();
    if (type == QLatin1String("credit")) return true;
    if (type == QLatin1String("debit")) return false;
    return wholeAmount(record) >= 0;
}

qint64 signedTransactionAmount(const Json &record) {
    const qint64 magnitude = std::abs(wholeAmount(record));
    return isCreditTransaction(record) ? magnitude : -magnitude;
}

QString signedAmountText(const Json &record) {
    const qint64 amount = signedTransactionAmount(record);
    // formatMoney of the magnitude, the sign in front of the prefix.
    const QString magnitude = formatMoney(double(std::abs(amount))).mid(currencyPrefix().size());
    return (amount < 0 ? QStringLiteral("-") : QStringLiteral("+")) + currencyPrefix() + magnitude;
}

QColor transactionColour(bool credit) { return credit ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF4, 0x43, 0x36); }

Glyph transactionReasonIcon(const Json &record) {
    const QString reason = textOf(record, "reason").toLower();
    if (reason == QLatin1String("purchase")) return kCart;
    if (reason == QLatin1String("withdrawal")) return kMinusCircle;
    if (reason == QLatin1String("deposit")) return kPlusCircle;
    if (reason == QLatin1String("commission") || reason == QLatin1String("commission_reversal")) return kGift;
    if (reason == QLatin1String("promo_cashback")) return kGiftCard;
    return kReceipt;
}

QString transactionReasonLabel(const AppLocalizations &l10n, const QString &reason) {
    const QString key = reason.toLower();
    if (key == QLatin1String("purchase")) return l10n.purchaseLabel();
    // The noun of the transaction list, not the button's verb.
    if (key == QLatin1String("withdrawal")) return l10n.withdraw();
    if (key == QLatin1String("deposit")) return l10n.deposit();
    if (key == QLatin1String("commission")) return l10n.referralReward();
    if (key == QLatin1String("commission_reversal")) return l10n.referralRewardReversed();
    if (key == QLatin1String("promo_cashback")) return l10n.promoCashback();
    return reason;
}

QString relativeTime(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return {};
    const std::optional<QDateTime> time = parseServerTime(*text);
    if (!time) return *text;
    const qint64 seconds = time->secsTo(nowUtc());
    // A time ahead of the clock (a skewed clock) reads as now, not as a negative count.
    if (seconds < 60) return QStringLiteral("Just now");
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    const auto counted = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (days == 0) {
        if (hours != 0) return counted(hours, "hour", "hours");
        return QStringLiteral("%1 min ago").arg(minutes);
    }
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QStringLiteral("%1 days ago").arg(days);
    if (days < 30) return counted(days / 7, "week", "weeks");
    if (days < 365) return counted(days / 30, "month", "months");
    return counted(days / 365, "year", "years");
}

// ---------------------------------------------------------------------------------------

// The teal card: identifier and currency, the balance, the clearing breakdown while part
// of the balance is held, and the withdraw button.
class BalanceCard : public QWidget {
public:
    explicit BalanceCard(WalletScreen *screen) {
        setObjectName(QStringLiteral("wallet-card"));
        auto *column = new QVBoxLayout(this);
        const int pad = px(20);
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(px(8));

        auto *top = new QHBoxLayout;
        top->setSpacing(px(10));
        auto *disc = new QWidget;
        disc->setFixedSize(px(36), px(36));
        disc->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38); border-radius: %1px;").arg(px(18)));
        auto *discRow = new QHBoxLayout(disc);
        discRow->setContentsMargins(0, 0, 0, 0);
        discRow->addWidget(new GlyphIcon(kWallet, ScreenScale::icon(20), Qt::white), 0, Qt::AlignCenter);
        top->addWidget(disc);
        id_ = new ElidedLabel;
        id_->setObjectName(QStringLiteral("wallet-id"));
        id_->setFont(ScreenScale::pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), ScreenScale::font(12)));
        id_->setColour(QColor(255, 255, 255, 178));
        top->addWidget(id_, 1, Qt::AlignVCenter);
        currency_ = plainLabel(13, 600);
        currency_->setObjectName(QStringLiteral("wallet-currency"));
        top->addWidget(currency_);
        column->addLayout(top);
        column->addSpacing(px(8));

        caption_ = plainLabel(14);
        column->addWidget(caption_);
        balance_ = new FitLabel(34);
        balance_->setObjectName(QStringLiteral("wallet-balance"));
        column->addWidget(balance_);

        breakdown_ = new TapPanel;
        breakdown_->setObjectName(QStringLiteral("wallet-breakdown"));
        breakdown_->setCursor(Qt::PointingHandCursor);
        breakdown_->onTap = [screen] { screen->showCommissionBalanceInfo(); };
        auto *rows = new QVBoxLayout(breakdown_);
        const int inner = px(12);
        rows->setContentsMargins(inner, inner, inner, inner);
        rows->setSpacing(px(6));
        auto *head = new QHBoxLayout;
        breakdownTitle_ = plainLabel(13, 600);
        head->addWidget(breakdownTitle_, 1);
        head->addWidget(new GlyphIcon(Glyph::infoOutline, ScreenScale::icon(16), QColor(255, 255, 255, 220)));
        rows->addLayout(head);
        const auto row = [&](QLabel *&label, QLabel *&value, const char *key, bool emphasised) {
            auto *line = new QHBoxLayout;
            label = plainLabel(13, emphasised ? 600 : 400);
            value = plainLabel(13, emphasised ? 700 : 500);
            value->setObjectName(QString::fromLatin1(key));
            const QColor colour(255, 255, 255, emphasised ? 242 : 191);
            setTextColour(label, colour);
            setTextColour(value, colour);
            line->addWidget(label, 1);
            line->addWidget(value);
            rows->addLayout(line);
        };
        row(totalLabel_, total_, "wallet-breakdown-total", false);
        row(clearingLabel_, clearing_, "wallet-breakdown-clearing", false);
        row(availableLabel_, available_, "wallet-breakdown-available", true);
        column->addWidget(breakdown_);
        column->addSpacing(px(6));

        withdraw_ = new OutlinedButton(kArrowUp);
        withdraw_->setObjectName(QStringLiteral("wallet-withdraw"));
        QObject::connect(withdraw_, &QAbstractButton::clicked, screen, [screen] {
            lightHaptic();
            ApiProvider *holder = ApiProvider::findAccountProvider(screen);
            const qint64 available = holder ? holder->availableBalance() : 0;
            detached(QStringLiteral("WalletScreen"), screen->openWithdrawal(available));
        });
        column->addWidget(withdraw_);

        for (QLabel *label : {caption_, breakdownTitle_, currency_}) setTextColour(label, Qt::white);
        setTextColour(balance_, Qt::white);
    }

    void setTexts(const AppLocalizations &l10n) {
        caption_->setText(l10n.currentBalanceLabel());
        breakdownTitle_->setText(l10n.commissionBalance());
        totalLabel_->setText(l10n.total());
        clearingLabel_->setText(l10n.clearing());
        availableLabel_->setText(l10n.availableAlt());
        withdraw_->setText(l10n.withdrawAction());
    }

    void setValues(const QString &walletId, qint64 balance, qint64 held, qint64 available) {
        id_->setText(walletId);
        currency_->setText(currencyLabel());
        balance_->setText(formatMoney(double(balance)));
        breakdown_->setVisible(held > 0);
        total_->setText(formatMoney(double(balance)));
        clearing_->setText(formatMoney(double(held)));
        available_->setText(formatMoney(double(available)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ScreenScale::scale(20);
        const QRectF box = QRectF(rect()).adjusted(px(2), px(2), -px(2), -px(6));
        paintSoftShadow(p, box, r, withOpacity(kDarkGreen, 0.30), ScreenScale::scale(12), QPointF(0, ScreenScale::scale(4)));
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, kTeal);
        gradient.setColorAt(1, kDarkGreen);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box, r, r);
    }

private:
    ElidedLabel *id_;
    QLabel *currency_;
    QLabel *caption_;
    FitLabel *balance_;
    TapPanel *breakdown_;
    QLabel *breakdownTitle_;
    QLabel *totalLabel_;
    QLabel *total_;
    QLabel *clearingLabel_;
    QLabel *clearing_;
    QLabel *availableLabel_;
    QLabel *available_;
    OutlinedButton *withdraw_;
};

// ---------------------------------------------------------------------------------------

WalletScreen::WalletScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wallet-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (parent) account_ = ApiProvider::findAccountProvider(parent);
}

WalletScreen::~WalletScreen() = default;

ApiProvider *WalletScreen::account() const { return account_.data(); }

void WalletScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    ScreenScale::init(this);
    if (!account_) account_ = ApiProvider::findAccountProvider(this);
    build();
    // The first load after the first frame.
    QTimer::singleShot(0, this, [this] { detached(QStringLiteral("WalletScreen"), refreshWallet()); });
}

void WalletScreen::build() {
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("wallet-column"));
    auto *layout = new QVBoxLayout(column);
    const int gutter = px(20);
    layout->setContentsMargins(gutter, px(12), gutter, 0);
    layout->setSpacing(px(16));

    auto *header = new QHBoxLayout;
    header->setSpacing(px(12));
    auto *back = new RoundBackButton([this] {
        if (AppRouter *router = AppRouter::of(this); router && router->canPop()) router->pop();
    });
    back->setObjectName(QStringLiteral("wallet-back"));
    header->addWidget(back);
    title_ = plainLabel(0);
    title_->setObjectName(QStringLiteral("wallet-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::titleFont(), 700));
    header->addWidget(title_, 1);
    refresh_ = new QToolButton;
    refresh_->setObjectName(QStringLiteral("wallet-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    refresh_->setFont(ScreenScale::pixelFont(QFont(QString(Glyph::materialIcons)), ScreenScale::icon(24)));
    refresh_->setMinimumSize(px(44), px(44));
    connect(refresh_, &QToolButton::clicked, this, [this] { detached(QStringLiteral("WalletScreen"), refreshWallet()); });
    header->addWidget(refresh_);
    layout->addLayout(header);

    card_ = new BalanceCard(this);
    layout->addWidget(card_);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(px(8));
    for (int i = 0; i < 3; ++i) {
        auto *chip = new QPushButton;
        chip->setObjectName(QStringLiteral("wallet-filter-") + QLatin1String(kFilters[i]));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(px(36));
        const QString value = QString::fromLatin1(kFilters[i]);
        connect(chip, &QPushButton::clicked, this, [this, value] {
            selectionHaptic();
            setFilter(value);
        });
        chips->addWidget(chip);
        chips_[i] = chip;
    }
    chips->addStretch(1);
    layout->addLayout(chips);

    listStates_ = new QStackedWidget;
    listStates_->setObjectName(QStringLiteral("wallet-list"));
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    spinner_ = new LoadingSpinner(48, 3.5);
    spinner_->setObjectName(QStringLiteral("wallet-spinner"));
    loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    listStates_->addWidget(loading);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    rowsColumn_ = new QVBoxLayout(rows_);
    rowsColumn_->setContentsMargins(0, 0, 0, px(12));
    rowsColumn_->setSpacing(0);
    rowsColumn_->addStretch(1);
    scroll->setWidget(rows_);
    listStates_->addWidget(scroll);

    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("wallet-empty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new GlyphIcon(kReceipt, ScreenScale::icon(64));
    emptyIcon_ = emptyIcon;
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyText_ = plainLabel(15);
    emptyText_->setObjectName(QStringLiteral("wallet-empty-text"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    listStates_->addWidget(empty);
    layout->addWidget(listStates_, 1);

    QPointer<WalletScreen> self(this);
    auto *pull = new PullToRefresh(column, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshWallet();
    });
    pull->setObjectName(QStringLiteral("wallet-pull"));
    static_cast<QVBoxLayout *>(this->layout())->addWidget(new PageScaffold(pull));
    (new EntranceAnimations(this))->setUpLong(column);

    if (account_) connect(account_.data(), &ApiProvider::changed, this, &WalletScreen::redraw);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

void WalletScreen::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n || !title_) return;
    title_->setText(l10n->walletTitle());
    refresh_->setToolTip(l10n->refreshAction());
    card_->setTexts(*l10n);
    chips_[0]->setText(l10n->all());
    chips_[1]->setText(l10n->income());
    chips_[2]->setText(l10n->expense());
    emptyText_->setText(l10n->noTransactionsFound());
    redraw();
}

void WalletScreen::applyTheme() {
    if (!title_) return;
    const ThemeData &t = kitTheme(this);
    const ColorScheme &s = t.scheme;
    setTextColour(title_, s.onSurface);
    refresh_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: %2px; }"
                                           "QToolButton:hover { background: %3; }")
                                .arg(s.onSurface.name(QColor::HexArgb))
                                .arg(px(12))
                                .arg(withOpacity(s.onSurface, 0.08).name(QColor::HexArgb)));
    const QString chipStyle =
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: 0 %5px; font-size: %6px; font-weight: 400; }"
                       "QPushButton:checked { color: %7; background: %8; border: 1.5px solid %7; font-weight: 600; }")
            .arg(s.onSurface.name(QColor::HexArgb), s.surface.name(QColor::HexArgb),
                 withOpacity(s.outline, 0.3).name(QColor::HexArgb))
            .arg(px(36) / 2 - 1)
            .arg(px(16))
            .arg(int(ScreenScale::font(14)))
            .arg(s.darkMode ? kLightTeal.name(QColor::HexArgb) : kDarkGreen.name(QColor::HexArgb),
                 withOpacity(kLightTeal, 0.16).name(QColor::HexArgb));
    for (QPushButton *chip : chips_) chip->setStyleSheet(chipStyle);
    spinner_->setColour(s.primary);
    static_cast<GlyphIcon *>(emptyIcon_)->setColour(withOpacity(s.onSurface, 0.3));
    setTextColour(emptyText_, withOpacity(s.onSurface, 0.5));
    redraw();
}

void WalletScreen::setFilter(const QString &filter) {
    if (filter != QLatin1String("all") && filter != QLatin1String("credit") && filter != QLatin1String("debit")) return;
    filter_ = filter;
    redraw();
}

bool WalletScreen::isSpinnerShown() const { return account_ && account_->isLoading(); }

void WalletScreen::redraw() {
    if (!card_) return;
    ApiProvider *holder = account();
    card_->setValues(holder ? holder->walletId() : QString(), holder ? holder->balance() : 0,
                     holder ? holder->heldBalance() : 0, holder ? holder->availableBalance() : 0);
    for (int i = 0; i < 3; ++i) chips_[i]->setChecked(filter_ == QLatin1String(kFilters[i]));
    rebuildList();
}

void WalletScreen::rebuildList() {
    const auto l10n = AppLocalizations::of(this);
    while (rowsColumn_->count() > 1) {
        QLayoutItem *item = rowsColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (isSpinnerShown()) {
        listStates_->setCurrentIndex(0);
        return;
    }
    int shown = 0;
    if (account_ && l10n) {
        const std::vector<JsonValue> records = account_->transactions();
        for (std::size_t i = 0; i < records.size(); ++i) {
            const JsonValue &record = records[i];
            if (!record) continue;
            const bool credit = isCreditTransaction(*record);
            if ((filter_ == QLatin1String("credit") && !credit) || (filter_ == QLatin1String("debit") && credit)) continue;
            auto *amount = plainLabel(15, 700);
            amount->setText(signedAmountText(*record));
            setTextColour(amount, transactionColour(credit));
            QPointer<WalletScreen> self(this);
            auto *row = new IconTextRow(transactionReasonIcon(*record), transactionColour(credit),
                                        transactionReasonLabel(*l10n, textOf(*record, "reason")),
                                        relativeTime(textOf(*record, "created_at")), amount, [self, record] {
                                            if (self) self->showTransactionDetails(record);
                                        });
            row->setObjectName(QStringLiteral("wallet-row-%1").arg(i));
            rowsColumn_->insertWidget(rowsColumn_->count() - 1, row);
            ++shown;
        }
    }
    listStates_->setCurrentIndex(shown > 0 ? 1 : 2);
}

void WalletScreen::showTransactionDetails(const JsonValue &record) {
    const auto l10n = AppLocalizations::of(this);
    if (!record || !l10n) return;
    const Json &r = *record;
    const QString reason = transactionReasonLabel(*l10n, textOf(r, "reason"));
    const qint64 amount = signedTransactionAmount(r);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("wallet-details"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(20));
    auto *details = new TitledCard(l10n->transactionDetails());
    details->addChild(new InfoRow(l10n->transactionIdLabel(), textOf(r, "id")));
    details->addChild(new InfoRow(l10n->typeLabel(), reason));
    details->addChild(new InfoRow(l10n->statusLabel(), l10n->completedStatus()));
    details->addChild(new InfoRow(l10n->createdLabel(), textOf(r, "created_at")));
    column->addWidget(details);
    auto *payment = new TitledCard(l10n->payment());
    auto *amountRow = new InfoRow(l10n->amountLabel(), formatMoney(double(std::abs(amount))));
    amountRow->setObjectName(QStringLiteral("wallet-details-amount"));
    payment->addChild(amountRow);
    payment->addChild(new InfoRow(l10n->reasonLabel(), reason));
    column->addWidget(payment);
    openAppDialog(this, [](const AppLocalizations &l) { return l.transactionDetails(); }, kReceipt, body,
                  DialogAction::closing([](const AppLocalizations &l) { return l.close(); }),
                  transactionColour(amount > 0));
}

void WalletScreen::showCommissionBalanceInfo() {
    lightHaptic();
    openInfoDialog(this, [](const AppLocalizations &l) { return l.commissionBalance(); },
                   [](const AppLocalizations &l) { return l.yourCommissionIsAddedTo(); });
}

QCoro::Task<void> WalletScreen::refreshWallet() {
    QPointer<WalletScreen> self(this);
    QPointer<ApiProvider> holder = account_;
    if (!holder || !holder->isLoggedIn()) co_return;
    // Both at once; failures stay quiet here.
    auto wallet = runGuarded(holder->loadWallet(), nullptr, false);
    auto rules = runGuarded(holder->loadReferralRules(), nullptr, false);
    co_await wallet;
    co_await rules;
    if (self) self->redraw();
}

namespace {

// The open form, or null once it has gone or begun to close.
QWidget *stillShown(const QPointer<QWidget> &form) {
    if (!form) return nullptr;
    if (const ModalPanel *panel = ModalPanel::of(form.data()); panel && panel->isClosing()) return nullptr;
    return form.data();
}

}  // namespace

QCoro::Task<void> WalletScreen::openWithdrawal(qint64 availableBalance) {
    // One form at a time: a second tap while the rules load, or while a form is open,
    // would otherwise open a second form that can send a second request.
    if (openingWithdrawal_ || stillShown(withdrawalForm_)) co_return;
    QPointer<WalletScreen> self(this);
    DornMessenger &messenger = DornMessenger::current();
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) co_return;
    QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    if (!holder || !holder->isLoggedIn()) {
        messenger.error(this, l10n->pleaseLoginToContinue());
        co_return;
    }
    JsonValue config = holder->payoutConfig();
    if (payoutConfigEmpty(config)) {
        openingWithdrawal_ = true;
        auto load = runGuarded(holder->loadReferralRules(), nullptr, false);
        co_await load;
        if (!self) co_return;
        openingWithdrawal_ = false;
        config = holder ? holder->payoutConfig() : JsonValue();
        if (payoutConfigEmpty(config)) {
            DornMessenger::current().error(self.data(), l10n->withdrawalFeeInformationNotAvailable());
            co_return;
        }
    }
    qint64 minimum = 50000;
    if (const auto found = config->find("min_withdraw_config"); found != config->end() && found->is_number()) {
        constexpr double limit = 9.0e15;
        minimum = qint64(std::clamp(std::trunc(found->get<double>()), -limit, limit));
    }
    if (availableBalance < minimum) {
        DornMessenger::current().error(self.data(), l10n->minimumWithdrawalBalance() + QStringLiteral(": ") +
                                                        formatMoney(double(minimum)));
        co_return;
    }
    ScreenScale::init(self.data());
    auto formRef = std::make_shared<QPointer<QWidget>>();
    auto *form = new WithdrawalScreen(availableBalance, config, [self, formRef](WithdrawalAccount account) {
        return submitWithdrawal(self, *formRef, std::move(account));
    });
    *formRef = form;
    withdrawalForm_ = form;
    ModalPanel::open(self.data(), form);
}

QCoro::Task<void> WalletScreen::submitWithdrawal(QPointer<WalletScreen> wallet, QPointer<QWidget> form,
                                                 WithdrawalAccount account) {
    DornMessenger &messenger = DornMessenger::current();
    QObject *context = form ? static_cast<QObject *>(form.data()) : wallet.data();
    const auto l10n = AppLocalizations::of(context);
    if (!l10n) co_return;
    QPointer<ApiProvider> holder = context ? ApiProvider::findAccountProvider(context) : nullptr;
    if (!holder) {
        messenger.error(context, l10n->serviceUnavailable());
        co_return;
    }
    if (!holder->authToken()) {
        messenger.error(context, l10n->pleaseLoginToContinue());
        co_return;
    }
    // No time limit of its own: the request routine bounds it, and a request given up on
    // here could still be booked by the service and invite a second one.
    Json answer;
    QString failure;
    try {
        answer = co_await holder->saveWithdrawalAccount(std::move(account));
    } catch (...) {
        failure = userErrorText(std::current_exception());
    }
    const auto refresh = [&wallet, &holder] {
        if (wallet) detached(QStringLiteral("WalletScreen"), wallet->refreshWallet());
        else if (holder) detached(QStringLiteral("WalletScreen"), holder->loadWallet());
    };
    if (!failure.isEmpty()) {
        if (QWidget *shown = stillShown(form)) DornMessenger::current().error(shown, failure);
        co_return;
    }
    const int code = answer.is_object() && answer.contains("code") && answer["code"].is_number_integer()
                         ? answer["code"].get<int>()
                         : -1;
    if (code == 0) {
        // Reported and refreshed even when the form has gone: an unchanged balance with
        // no word of the success would invite a second withdrawal.
        if (QWidget *shown = stillShown(form)) closePanel(shown);
        DornMessenger::current().success(wallet.data(), l10n->withdrawalSubmitted());
        refresh();
        co_return;
    }
    // A transport failure or a time-out leaves the outcome open: the wallet shows it.
    if (code == -1 || code == 408) refresh();
    if (QWidget *shown = stillShown(form)) {
        QString message;
        if (answer.is_object() && answer.contains("message") && answer["message"].is_string())
            message = QString::fromStdString(answer["message"].get<std::string>());
        DornMessenger::current().error(shown, message.isEmpty() ? l10n->somethingWentWrong() : message);
    }
}

}  // namespace orvo
