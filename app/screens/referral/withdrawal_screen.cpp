#include "app/screens/referral/withdrawal_screen.h"

#include "app/screens/connect/sign_in_parts.h"
#include "app/screens/referral/money.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/wallet.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/shell/action_button.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {

namespace {

const Glyph kCurrencyExchange{Glyph::materialIcons, 0xEB70};
const Glyph kArrowDropDown{Glyph::materialIcons, 0xE5C5};
const Glyph kClose{Glyph::materialIcons, 0xE5CD};
const Glyph kReceipt{Glyph::materialIcons, 0xE8B0};
const Glyph kInfo{Glyph::materialIcons, 0xE88E};
const Glyph kWarning{Glyph::materialIcons, 0xE002};
const Glyph kPerson{Glyph::materialIcons, 0xE7FD};
const Glyph kBank{Glyph::materialIcons, 0xE84F};
const Glyph kCard{Glyph::materialIcons, 0xE870};
const Glyph kHome{Glyph::materialIcons, 0xE88A};
const Glyph kCity{Glyph::materialIcons, 0xE7F1};
const Glyph kMap{Glyph::materialIcons, 0xE55B};
const Glyph kMailbox{Glyph::materialIcons, 0xE554};

const char *const kFieldKeys[kWithdrawalInputCount] = {"withdraw-name",    "withdraw-bank-1", "withdraw-bank-2",
                                                       "withdraw-bank-3",  "withdraw-address", "withdraw-city",
                                                       "withdraw-region",  "withdraw-postcode"};

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

TextLabel *plainLabel(qreal fontSize, int weight = 400, bool wrap = false) {
    TextLabel *label = wrap ? wrappedLabel() : textLabel();
    label->setFont(ScreenScale::pixelFont(ScreenScale::font(fontSize), weight));
    return label;
}

// The value with the count of decimals, half away from zero; a negative value keeps its
// sign; no grouping.
QString fixedDecimals(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    const double factor = std::pow(10.0, decimals);
    const double scaled = std::round(std::fabs(value) * factor);
    const bool negative = std::signbit(value) && value != 0;
    const double whole = std::floor(scaled / factor);
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(whole, 'f', 0);
    if (decimals > 0) {
        const qint64 fraction = qint64(scaled - whole * factor);
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    }
    return text;
}

// A rounded box in a colour, with an optional outline.
class TintedBox : public QWidget {
public:
    explicit TintedBox(qreal radius, QWidget *parent = nullptr) : QWidget(parent), radius_(radius) {}
    void setColours(const QColor &fill, const QColor &outline = {}) {
        fill_ = fill;
        outline_ = outline;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ScreenScale::scale(radius_);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(outline_.isValid() ? QPen(outline_, 1) : Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(box, r, r);
    }

private:
    qreal radius_;
    QColor fill_;
    QColor outline_;
};

class Rule : public QWidget {
public:
    Rule() { setFixedHeight(1); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

}  // namespace

// ---------------------------------------------------------------------------------------

// The anchor of the currency menu: an icon, the code and name of the selection (cut when
// too long) and a drop-down arrow.
class WithdrawalPicker : public QAbstractButton {
public:
    WithdrawalPicker() {
        setObjectName(QStringLiteral("withdraw-currency"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setCurrency(const WithdrawalCurrency &currency) {
        setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
        setAccessibleName(text());
        update();
    }
    void setOpen(bool open) {
        open_ = open;
        update();
    }
    QSize sizeHint() const override { return {px(240), px(52)}; }
    QSize minimumSizeHint() const override { return {px(120), px(52)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ThemeData &t = kitTheme(this);
        const ColorScheme &s = t.scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ScreenScale::scale(12);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool active = open_ || hasFocus() || underMouse();
        p.setPen(QPen(active ? t.fieldFocusBorder : t.fieldBorder, active ? 1.5 : 1));
        p.setBrush(t.fieldFill);
        p.drawRoundedRect(box, r, r);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal pad = ScreenScale::scale(14);
        const qreal icon = ScreenScale::icon(20);
        QRectF iconBox(rtl ? width() - pad - icon : pad, (height() - icon) / 2, icon, icon);
        QRectF arrowBox(rtl ? pad : width() - pad - icon, (height() - icon) / 2, icon, icon);
        QFont glyphFont{QString(Glyph::materialIcons)};
        glyphFont.setPixelSize(int(icon));
        p.setFont(glyphFont);
        p.setPen(s.primary);
        p.drawText(iconBox, Qt::AlignCenter, kCurrencyExchange.text());
        p.setPen(withOpacity(s.onSurface, 0.6));
        p.drawText(arrowBox, Qt::AlignCenter, kArrowDropDown.text());

        const qreal gap = ScreenScale::scale(10);
        QRectF textBox(pad + icon + gap, 0, width() - 2 * (pad + icon + gap), height());
        const QFont font = ScreenScale::pixelFont(ScreenScale::font(15), 500);
        p.setFont(font);
        p.setPen(s.onSurface);
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width()));
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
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
    bool open_ = false;
};

namespace {

// One row of the currency menu.
class MenuRow : public QAbstractButton {
public:
    MenuRow(const WithdrawalCurrency &currency, bool selected) : selected_(selected) {
        setObjectName(QStringLiteral("withdraw-currency-") + currency.code);
        setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isSelectedRow() const { return selected_; }
    QSize sizeHint() const override { return {px(200), px(44)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        if (selected_) p.fillRect(rect(), withOpacity(s.primary, 0.12));
        else if (underMouse()) p.fillRect(rect(), withOpacity(s.onSurface, 0.06));
        const QFont font = ScreenScale::pixelFont(ScreenScale::font(14), selected_ ? 600 : 400);
        p.setFont(font);
        p.setPen(selected_ ? s.primary : s.onSurface);
        const qreal pad = ScreenScale::scale(16);
        const QRectF box(pad, 0, width() - 2 * pad, height());
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(box.width()));
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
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
    bool selected_;
};

}  // namespace

// The open currency menu: a layer over the whole window that closes the menu when it is
// pressed outside the list, and the list itself under the anchor.
class WithdrawalCurrencyMenu : public QWidget {
public:
    WithdrawalCurrencyMenu(WithdrawalScreen *form, QWidget *window) : QWidget(window), form_(form) {
        setObjectName(QStringLiteral("withdraw-currency-menu"));
        setGeometry(window->rect());
        box_ = new TintedBox(12, this);
        box_->setObjectName(QStringLiteral("withdraw-currency-list"));
        auto *boxLayout = new QVBoxLayout(box_);
        const int inset = px(6);
        boxLayout->setContentsMargins(0, inset, 0, inset);
        scroll_ = new QScrollArea(box_);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *list = new QWidget;
        list->setAutoFillBackground(false);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        const QString selected = form->selectedCurrency().code;
        MenuRow *selectedRow = nullptr;
        for (const WithdrawalCurrency &currency : form->currencies()) {
            auto *row = new MenuRow(currency, currency.code == selected);
            if (row->isSelectedRow()) selectedRow = row;
            const QString code = currency.code;
            QObject::connect(row, &QAbstractButton::clicked, this, [this, code] {
                selectionHaptic();
                if (form_) form_->selectCurrency(code);
            });
            rows->addWidget(row);
            rowsHeight_ += row->sizeHint().height();
        }
        scroll_->setWidget(list);
        boxLayout->addWidget(scroll_);
        const ThemeData &t = kitTheme(form);
        box_->setColours(t.scheme.surface, withOpacity(t.scheme.outline, 0.2));
        place();
        show();
        raise();
        if (selectedRow) scroll_->ensureWidgetVisible(selectedRow, 0, 0);
        window->installEventFilter(this);
    }

    // Under the anchor, as wide as it, as high as the rows or the form's limit.
    void place() {
        if (!form_ || !parentWidget()) return;
        setGeometry(parentWidget()->rect());
        QWidget *anchor = form_->findChild<QWidget *>(QStringLiteral("withdraw-currency"));
        if (!anchor) return;
        const QPoint topLeft = anchor->mapTo(parentWidget(), QPoint(0, anchor->height() + px(4)));
        const int height = std::min(rowsHeight_ + 2 * px(6), form_->menuHeightLimit());
        box_->setGeometry(QRect(topLeft, QSize(anchor->width(), std::max(height, px(44)))));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The list's shadow; the rest of the layer stays clear.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSoftShadow(p, QRectF(box_->geometry()), ScreenScale::scale(12), QColor(0, 0, 0, 60), ScreenScale::scale(12),
                        QPointF(0, ScreenScale::scale(4)));
    }
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        if (form_) form_->setMenuOpen(false);
        else deleteLater();
    }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<WithdrawalScreen> form_;
    TintedBox *box_;
    QScrollArea *scroll_;
    int rowsHeight_ = 0;
};

// ---------------------------------------------------------------------------------------

// The summary card: the balance, the deductions, and roughly what arrives.
class WithdrawalSummaryCard : public TintedBox {
public:
    WithdrawalSummaryCard() : TintedBox(16) {
        setObjectName(QStringLiteral("withdraw-summary"));
        auto *column = new QVBoxLayout(this);
        const int pad = px(16);
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(px(10));
        auto *header = new QHBoxLayout;
        header->setSpacing(px(8));
        icon_ = new GlyphIcon(kReceipt, ScreenScale::icon(20));
        header->addWidget(icon_);
        title_ = plainLabel(16, 700);
        header->addWidget(title_, 1);
        column->addLayout(header);

        const auto addRow = [&](QLabel *&label, QLabel *&value, const char *key, QWidget *badge = nullptr) {
            auto *row = new QHBoxLayout;
            row->setSpacing(px(8));
            label = plainLabel(14);
            row->addWidget(label);
            if (badge) row->addWidget(badge, 0, Qt::AlignVCenter);
            row->addStretch(1);
            value = plainLabel(14, 500);
            value->setObjectName(QString::fromLatin1(key));
            row->addWidget(value);
            column->addLayout(row);
        };
        addRow(balanceLabel_, balance_, "withdraw-summary-balance");
        addRow(feeLabel_, fee_, "withdraw-summary-fee");
        badge_ = plainLabel(11, 600);
        badge_->setObjectName(QStringLiteral("withdraw-summary-code"));
        addRow(conversionLabel_, conversion_, "withdraw-summary-conversion", badge_);
        rule_ = new Rule;
        column->addWidget(rule_);
        addRow(receivedLabel_, received_, "withdraw-summary-received");
        receivedLabel_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
        received_->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 700));

        note_ = new TintedBox(8);
        auto *noteRow = new QHBoxLayout(note_);
        const int notePad = px(10);
        noteRow->setContentsMargins(notePad, notePad, notePad, notePad);
        noteRow->setSpacing(px(8));
        noteIcon_ = new GlyphIcon(kInfo, ScreenScale::icon(16));
        noteRow->addWidget(noteIcon_, 0, Qt::AlignTop);
        noteText_ = plainLabel(12, 400, true);
        noteText_->setObjectName(QStringLiteral("withdraw-summary-note"));
        noteRow->addWidget(noteText_, 1);
        column->addWidget(note_);
    }

    void setTexts(const AppLocalizations &l10n) {
        title_->setText(l10n.withdrawalSummary());
        balanceLabel_->setText(l10n.walletBalance());
        feeLabel_->setText(l10n.processingFee());
        conversionLabel_->setText(l10n.conversionFee());
        receivedLabel_->setText(l10n.youllReceive());
        noteText_->setText(l10n.finalAmountMayVaryBased());
    }

    void setValues(qint64 balance, qint64 fee, const QString &code, double feePercent, double received) {
        balance_->setText(formatMoney(double(balance)));
        fee_->setText(QStringLiteral("- ") + formatMoney(double(fee)));
        badge_->setText(QStringLiteral(" %1 ").arg(code));
        conversion_->setText(fixedDecimals(feePercent, 0) + QLatin1Char('%'));
        received_->setText(QStringLiteral("\u2248 ") + fixedDecimals(received, 2) + QStringLiteral(" AUD"));
    }

    void applyTheme(const ThemeData &t) {
        const ColorScheme &s = t.scheme;
        setColours(withOpacity(s.primary, s.darkMode ? 0.10 : 0.05), withOpacity(s.primary, 0.18));
        icon_->setColour(s.primary);
        setTextColour(title_, s.onSurface);
        for (QLabel *label : {balanceLabel_, feeLabel_, conversionLabel_}) setTextColour(label, withOpacity(s.onSurface, 0.7));
        setTextColour(receivedLabel_, s.onSurface);
        setTextColour(balance_, s.onSurface);
        for (QLabel *value : {fee_, conversion_}) setTextColour(value, withOpacity(s.error, 0.8));
        setTextColour(received_, s.primary);
        badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 1px 4px; }")
                                  .arg(s.primary.name(QColor::HexArgb), withOpacity(s.primary, 0.12).name(QColor::HexArgb))
                                  .arg(px(4)));
        rule_->colour = withOpacity(s.onSurface, 0.12);
        rule_->update();
        note_->setColours(withOpacity(s.onSurface, 0.05));
        noteIcon_->setColour(withOpacity(s.onSurface, 0.6));
        setTextColour(noteText_, withOpacity(s.onSurface, 0.7));
    }

private:
    GlyphIcon *icon_;
    QLabel *title_;
    QLabel *balanceLabel_;
    QLabel *balance_;
    QLabel *feeLabel_;
    QLabel *fee_;
    QLabel *conversionLabel_;
    QLabel *badge_;
    QLabel *conversion_;
    Rule *rule_;
    QLabel *receivedLabel_;
    QLabel *received_;
    TintedBox *note_;
    GlyphIcon *noteIcon_;
    QLabel *noteText_;
};

// ---------------------------------------------------------------------------------------

WithdrawalScreen::WithdrawalScreen(qint64 availableBalance, JsonValue payoutConfig, OnSubmit onSubmit, QWidget *parent)
    : QWidget(parent), availableBalance_(availableBalance), payoutConfig_(std::move(payoutConfig)),
      onSubmit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("withdraw-form"));
    ScreenScale::init(parent ? parent : this);
    static const nlohmann::ordered_json emptyConfig = nlohmann::ordered_json::object();
    supportedCodes_ = supportedWithdrawalCodes(payoutConfig_ ? *payoutConfig_ : emptyConfig);
    currencies_ = orderedWithdrawalCurrencies();
    const WithdrawalCurrency &first = preselectWithdrawalCurrency(currencies_, supportedCodes_);
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        if (currencies_[i].code == first.code) selected_ = i;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    divider_ = new Rule;
    column->addWidget(divider_);
    column->addWidget(buildBody(), 1);

    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    redraw();
}

WithdrawalScreen::~WithdrawalScreen() {
    if (menu_) delete menu_.data();
}

QWidget *WithdrawalScreen::buildHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("withdraw-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(px(24), px(20), px(16), px(16));
    row->setSpacing(px(12));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(px(4));
    title_ = plainLabel(22, 700);
    title_->setObjectName(QStringLiteral("withdraw-title"));
    availableLine_ = plainLabel(14);
    availableLine_->setObjectName(QStringLiteral("withdraw-available"));
    titles->addWidget(title_);
    titles->addWidget(availableLine_);
    row->addLayout(titles, 1);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("withdraw-close"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setText(kClose.text());
    close_->setFont(ScreenScale::pixelFont(QFont(QString(Glyph::materialIcons)), ScreenScale::icon(22)));
    close_->setFixedSize(px(40), px(40));
    connect(close_, &QToolButton::clicked, this, [this] {
        lightHaptic();
        setMenuOpen(false);
        closePanel(this);
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    return header;
}

QWidget *WithdrawalScreen::buildBody() {
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("withdraw-body"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureMenuRoom(); });

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(px(24), px(16), px(24), px(24));
    column->setSpacing(px(8));
    targetLabel_ = plainLabel(14, 600);
    column->addWidget(targetLabel_);
    picker_ = new WithdrawalPicker;
    picker_->installEventFilter(this);
    connect(picker_, &QAbstractButton::clicked, this, [this] {
        selectionHaptic();
        setMenuOpen(!isMenuOpen());
    });
    column->addWidget(picker_);
    column->addSpacing(px(12));
    column->addWidget(buildUnsupported());
    column->addWidget(buildDetails());
    column->addStretch(1);
    scroll_->setWidget(content);
    return scroll_;
}

QWidget *WithdrawalScreen::buildUnsupported() {
    auto *box = new TintedBox(16);
    unsupportedBox_ = box;
    box->setObjectName(QStringLiteral("withdraw-unsupported"));
    auto *column = new QVBoxLayout(box);
    const int pad = px(24);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(px(10));
    unsupportedIcon_ = new GlyphIcon(kInfo, ScreenScale::icon(40));
    column->addWidget(unsupportedIcon_, 0, Qt::AlignHCenter);
    unsupportedCurrency_ = plainLabel(16, 700, true);
    unsupportedCurrency_->setObjectName(QStringLiteral("withdraw-unsupported-currency"));
    unsupportedTitle_ = plainLabel(15, 600, true);
    unsupportedTitle_->setObjectName(QStringLiteral("withdraw-unsupported-title"));
    unsupportedText_ = plainLabel(13, 400, true);
    unsupportedText_->setObjectName(QStringLiteral("withdraw-unsupported-text"));
    for (QLabel *label : {unsupportedCurrency_, unsupportedTitle_, unsupportedText_}) {
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    }
    return box;
}

QWidget *WithdrawalScreen::buildDetails() {
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("withdraw-details"));
    details->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(16));

    summary_ = new WithdrawalSummaryCard;
    column->addWidget(summary_);

    auto *box = new TintedBox(12);
    instructionsBox_ = box;
    box->setObjectName(QStringLiteral("withdraw-instructions-box"));
    auto *boxRow = new QHBoxLayout(box);
    const int pad = px(12);
    boxRow->setContentsMargins(pad, pad, pad, pad);
    boxRow->setSpacing(px(10));
    auto *boxIcon = new GlyphIcon(Glyph::infoOutline, ScreenScale::icon(20));
    boxIcon->setObjectName(QStringLiteral("withdraw-instructions-icon"));
    boxRow->addWidget(boxIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(6));
    instructions_ = plainLabel(13, 400, true);
    instructions_->setObjectName(QStringLiteral("withdraw-instructions"));
    instructionsNote_ = plainLabel(11, 400, true);
    instructionsNote_->setObjectName(QStringLiteral("withdraw-instructions-note"));
    texts->addWidget(instructions_);
    texts->addWidget(instructionsNote_);
    boxRow->addLayout(texts, 1);
    column->addWidget(box);

    using In = WithdrawalInput;
    const Glyph leading[kWithdrawalInputCount] = {kPerson, kBank, kCard, kCard, kHome, kCity, kMap, kMailbox};
    for (int i = 0; i < kWithdrawalInputCount; ++i) {
        auto *field = new FormTextField(leading[i], false);
        field->input()->setObjectName(QString::fromLatin1(kFieldKeys[i]));
        field->input()->setMinimumHeight(px(48));
        connect(field->input(), &QLineEdit::textChanged, this, [this] {
            if (notice_) notice_->setVisible(isSelectedSupported() && allRequiredFilled(selectedCurrency(), inputTexts()));
        });
        connect(field->input(), &QLineEdit::returnPressed, this, [this] {
            if (!isSubmitting_) detached(QStringLiteral("WithdrawalScreen"), submitWithdrawalForm());
        });
        fields_[std::size_t(i)] = field;
    }
    const auto fieldOf = [this](In input) { return fields_[std::size_t(input)]; };
    column->addWidget(fieldOf(In::name));
    // Two bank inputs side by side, the second wider; a third on the line below.
    auto *bankRow = new QHBoxLayout;
    bankRow->setSpacing(px(12));
    bankRow->addWidget(fieldOf(In::bank1), 2, Qt::AlignTop);
    bankRow->addWidget(fieldOf(In::bank2), 3, Qt::AlignTop);
    column->addLayout(bankRow);
    column->addWidget(fieldOf(In::bank3));
    column->addWidget(fieldOf(In::address));
    column->addWidget(fieldOf(In::city));
    auto *regionRow = new QHBoxLayout;
    regionRow->setSpacing(px(12));
    regionRow->addWidget(fieldOf(In::region), 1, Qt::AlignTop);
    regionRow->addWidget(fieldOf(In::postcode), 1, Qt::AlignTop);
    column->addLayout(regionRow);

    auto *notice = new TintedBox(12);
    notice_ = notice;
    notice->setObjectName(QStringLiteral("withdraw-notice"));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(pad, pad, pad, pad);
    noticeRow->setSpacing(px(10));
    noticeIcon_ = new GlyphIcon(kWarning, ScreenScale::icon(20));
    noticeRow->addWidget(noticeIcon_, 0, Qt::AlignTop);
    noticeText_ = plainLabel(13, 500, true);
    noticeRow->addWidget(noticeText_, 1);
    column->addWidget(notice);

    submit_ = new ActionButton;
    submit_->setObjectName(QStringLiteral("withdraw-submit"));
    submit_->setOnPressed([this] { detached(QStringLiteral("WithdrawalScreen"), submitWithdrawalForm()); });
    column->addWidget(submit_);
    return details;
}

void WithdrawalScreen::applyTheme() {
    const ThemeData &t = kitTheme(this);
    const ColorScheme &s = t.scheme;
    setTextColour(title_, s.onSurface);
    setTextColour(availableLine_, withOpacity(s.onSurface, 0.6));
    close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: %2px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(withOpacity(s.onSurface, 0.7).name(QColor::HexArgb))
                              .arg(px(20))
                              .arg(withOpacity(s.onSurface, 0.08).name(QColor::HexArgb)));
    static_cast<Rule *>(divider_)->colour = withOpacity(s.onSurface, 0.10);
    divider_->update();
    setTextColour(targetLabel_, withOpacity(s.onSurface, 0.8));
    static_cast<TintedBox *>(unsupportedBox_)->setColours(withOpacity(s.onSurface, 0.04), withOpacity(s.onSurface, 0.10));
    unsupportedIcon_->setColour(withOpacity(s.onSurface, 0.45));
    setTextColour(unsupportedCurrency_, s.onSurface);
    setTextColour(unsupportedTitle_, s.primary);
    setTextColour(unsupportedText_, withOpacity(s.onSurface, 0.65));
    summary_->applyTheme(t);
    static_cast<TintedBox *>(instructionsBox_)->setColours(withOpacity(s.primary, s.darkMode ? 0.12 : 0.07));
    instructionsBox_->findChild<GlyphIcon *>(QStringLiteral("withdraw-instructions-icon"))->setColour(s.primary);
    setTextColour(instructions_, withOpacity(s.onSurface, 0.85));
    setTextColour(instructionsNote_, withOpacity(s.onSurface, 0.6));
    for (FormTextField *field : fields_) {
        field->applyTheme(t);
        // The boxes take the theme's text colours whatever the panel's parent passes down.
        QPalette palette = field->input()->palette();
        palette.setColor(QPalette::Text, s.onSurface);
        palette.setColor(QPalette::PlaceholderText, withOpacity(s.onSurface, 0.5));
        field->input()->setPalette(palette);
    }
    const QColor warn = s.tertiary;
    static_cast<TintedBox *>(notice_)->setColours(withOpacity(warn, s.darkMode ? 0.16 : 0.10), withOpacity(warn, 0.3));
    noticeIcon_->setColour(warn);
    setTextColour(noticeText_, s.onSurface);
    update();
}

void WithdrawalScreen::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    title_->setText(l10n->withdrawFunds());
    close_->setToolTip(l10n->close());
    targetLabel_->setText(l10n->targetCurrencyLabel());
    unsupportedTitle_->setText(l10n->comingSoon());
    unsupportedText_->setText(l10n->wereWorkingToSupportThis());
    summary_->setTexts(*l10n);
    noticeText_->setText(l10n->thisWillWithdrawYourEntire());
    submit_->setText(l10n->withdrawAction());
    submit_->update();
    redraw();
}

void WithdrawalScreen::redraw() {
    const WithdrawalCurrency &currency = selectedCurrency();
    const bool supported = isSelectedSupported();
    picker_->setCurrency(currency);
    unsupportedBox_->setVisible(!supported);
    unsupportedCurrency_->setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
    QWidget *details = summary_->parentWidget();
    details->setVisible(supported);
    summary_->setValues(availableBalance_, withdrawalFee(), currency.code, conversionFeePercent(),
                        withdrawalReceivedAmount());

    const auto l10n = AppLocalizations::of(this);
    if (l10n) {
        availableLine_->setText(l10n->available() + QStringLiteral(": ") + formatMoney(double(availableBalance_)));
        instructions_->setText(withdrawalInstructions(currency, *l10n));
        const QString note = withdrawalInstructionsNote(currency, *l10n);
        instructionsNote_->setText(note);
        instructionsNote_->setVisible(!note.isEmpty());
        std::array<bool, kWithdrawalInputCount> shown{};
        for (const WithdrawalInputRule &rule : withdrawalInputRules(currency, *l10n)) {
            FormTextField *field = fields_[std::size_t(rule.input)];
            shown[std::size_t(rule.input)] = true;
            field->setLabel(rule.label);
            field->input()->setPlaceholderText(rule.hint);
            field->input()->setInputMethodHints(rule.keyboard == WithdrawalKeyboard::number  ? Qt::ImhPreferNumbers
                                                : rule.keyboard == WithdrawalKeyboard::email ? Qt::ImhNoAutoUppercase
                                                                                             : Qt::ImhNone);
        }
        for (int i = 0; i < kWithdrawalInputCount; ++i) fields_[std::size_t(i)]->setVisible(shown[std::size_t(i)]);
        showErrors();
    }
    notice_->setVisible(supported && allRequiredFilled(currency, inputTexts()));
    submit_->setLoading(isSubmitting_);
    submit_->setEnabled(!isSubmitting_);
    // The panel sizes itself to the form's height, which follows what is shown.
    if (layout()) layout()->invalidate();
    updateGeometry();
}

void WithdrawalScreen::showErrors() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    std::array<const WithdrawalInputRule *, kWithdrawalInputCount> ruleOf{};
    const std::vector<WithdrawalInputRule> rules = withdrawalInputRules(selectedCurrency(), *l10n);
    for (const WithdrawalInputRule &rule : rules) ruleOf[std::size_t(rule.input)] = &rule;
    for (int i = 0; i < kWithdrawalInputCount; ++i) {
        const WithdrawalInputRule *rule = ruleOf[std::size_t(i)];
        QString message;
        if (rule && errors_[std::size_t(i)] == InputError::empty) message = rule->emptyMessage;
        else if (rule && errors_[std::size_t(i)] == InputError::tooLong) message = rule->tooLongMessage;
        fields_[std::size_t(i)]->setError(message);
    }
}

bool WithdrawalScreen::isSelectedSupported() const { return supportedCodes_.contains(selectedCurrency().code); }

void WithdrawalScreen::selectCurrency(const QString &code) {
    setMenuOpen(false);
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        if (currencies_[i].code != code) continue;
        selected_ = i;
        // The account details belong to the currency; the holder's name does not.
        for (int input = int(WithdrawalInput::bank1); input < kWithdrawalInputCount; ++input)
            fields_[std::size_t(input)]->input()->clear();
        redraw();
        return;
    }
}

qint64 WithdrawalScreen::withdrawalFee() const {
    if (!payoutConfig_ || !payoutConfig_->is_object()) return 0;
    const auto found = payoutConfig_->find("withdrawal_fee_config");
    if (found == payoutConfig_->end() || !found->is_number()) return 0;
    const double fee = std::trunc(found->get<double>());
    constexpr double limit = 9.0e15;  // far beyond any balance, and exact in a double
    return qint64(std::clamp(fee, -limit, limit));
}

double WithdrawalScreen::conversionRate() const {
    if (!payoutConfig_ || !payoutConfig_->is_object()) return 1.0;
    const auto rates = payoutConfig_->find("rate_fee_config");
    if (rates == payoutConfig_->end() || !rates->is_object()) return 1.0;
    const auto rate = rates->find(selectedCurrency().code.toStdString());
    if (rate == rates->end() || !rate->is_number()) return 1.0;
    return rate->get<double>();
}

double WithdrawalScreen::conversionFeePercent() const { return (1 - conversionRate()) * 100; }

double WithdrawalScreen::withdrawalReceivedAmount() const {
    return (double(availableBalance_) / 100 - double(withdrawalFee()) / 100) * conversionRate();
}

QString WithdrawalScreen::inputText(WithdrawalInput input) const { return fields_[std::size_t(input)]->text(); }

QString WithdrawalScreen::inputError(WithdrawalInput input) const { return fields_[std::size_t(input)]->error(); }

WithdrawalInputTexts WithdrawalScreen::inputTexts() const {
    WithdrawalInputTexts texts;
    for (int i = 0; i < kWithdrawalInputCount; ++i) texts[std::size_t(i)] = fields_[std::size_t(i)]->text();
    return texts;
}

void WithdrawalScreen::setSubmitting(bool submitting) {
    isSubmitting_ = submitting;
    submit_->setLoading(submitting);
    submit_->setEnabled(!submitting);
}

bool WithdrawalScreen::isStillShown() const {
    const ModalPanel *panel = ModalPanel::of(this);
    return !(panel && panel->isClosing());
}

QCoro::Task<void> WithdrawalScreen::submitWithdrawalForm() {
    if (isSubmitting_ || !isSelectedSupported()) co_return;
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) co_return;
    const WithdrawalCurrency currency = selectedCurrency();
    const WithdrawalInputTexts texts = inputTexts();
    bool valid = true;
    errors_.fill(InputError::none);
    for (const WithdrawalInputRule &rule : withdrawalInputRules(currency, *l10n)) {
        const QString message = rule.validate(texts[std::size_t(rule.input)]);
        if (message.isEmpty()) continue;
        valid = false;
        errors_[std::size_t(rule.input)] =
            texts[std::size_t(rule.input)].trimmed().isEmpty() ? InputError::empty : InputError::tooLong;
    }
    showErrors();
    if (!valid) co_return;

    setSubmitting(true);
    QPointer<WithdrawalScreen> self(this);
    // The callback is held here: the form may be gone before it ends.
    const OnSubmit callback = onSubmit_;
    bool failed = false;
    try {
        if (callback) co_await callback(composeWithdrawal(currency, texts));
    } catch (...) {
        // A button started this; an exception would end the process or vanish unseen.
        qWarning().noquote() << "[WithdrawalScreen] submit failed:" << exceptionText(std::current_exception());
        failed = true;
    }
    if (!self || !self->isStillShown()) co_return;
    self->setSubmitting(false);
    if (failed) {
        if (const auto strings = AppLocalizations::of(self.data()))
            DornMessenger::current().error(self.data(), strings->somethingWentWrong());
    }
}

bool WithdrawalScreen::isMenuOpen() const { return !menu_.isNull(); }

void WithdrawalScreen::setMenuOpen(bool open) {
    if (open == isMenuOpen()) return;
    if (open) {
        measureMenuRoom();
        menu_ = new WithdrawalCurrencyMenu(this, window());
    } else {
        // Later: the press that closes it may be running inside it.
        menu_->hide();
        menu_->deleteLater();
        menu_.clear();
    }
    picker_->setOpen(open);
}

int WithdrawalScreen::menuHeightLimit() const {
    if (menuMaxHeight_ > 0) return int(menuMaxHeight_);
    return window()->height() / 2;
}

void WithdrawalScreen::measureMenuRoom() {
    if (!picker_ || !picker_->isVisible() || window() == this) return;
    const QPoint top = picker_->mapTo(window(), QPoint(0, 0));
    const qreal room = window()->height() - (top.y() + picker_->height()) - ScreenScale::scale(8);
    if (room > 80 && std::fabs(room - menuMaxHeight_) > 1) {
        menuMaxHeight_ = room;
        if (menu_) menu_->place();
    }
}

int WithdrawalScreen::heightForWidth(int width) const {
    auto *column = static_cast<QBoxLayout *>(layout());
    int chrome = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        if (item->widget() == scroll_) continue;
        chrome += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    QLayout *body = scroll_->widget()->layout();
    const int bodyHeight = body->hasHeightForWidth() ? body->totalHeightForWidth(width) : body->totalSizeHint().height();
    const int total = chrome + bodyHeight;
    if (window() == this) return total;
    return std::min(total, int(std::floor(window()->height() * 0.85)));
}

QSize WithdrawalScreen::sizeHint() const {
    const int w = width() > 0 ? width() : ModalPanel::kMaxWidth;
    return {w, heightForWidth(w)};
}

void WithdrawalScreen::paintEvent(QPaintEvent *) { paintPanelSheet(this); }

void WithdrawalScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (ModalPanel *panel = ModalPanel::of(this)) {
        // The menu lives over the window; it goes when the panel starts to close.
        if (!panelHooked_) connect(panel, &ModalPanel::closed, this, [this] { setMenuOpen(false); });
        panelHooked_ = true;
    }
    measureMenuRoom();
}

void WithdrawalScreen::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    measureMenuRoom();
}

void WithdrawalScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    measureMenuRoom();
}

bool WithdrawalScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == picker_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) measureMenuRoom();
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
