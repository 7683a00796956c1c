#include "app/screens/connect/pending_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/core/timings.h"
#include "app/shell/app_root.h"
#include "app/shell/glyph.h"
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
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace orvo {

namespace {

const Glyph kInfo{Glyph::materialIcons, 0xE88E};   // info
const Glyph kXMark{Glyph::materialIcons, 0xE5CD};  // close

constexpr qreal kRadius = 24;
constexpr qreal kPadding = 20;
constexpr qreal kWindowMargin = 24;

QColor faded(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

const ThemeData &themeFor(const QObject *context) {
    if (ThemeController *controller = ThemeController::find(context)) return controller->theme();
    static const ThemeData light = buildLightTheme();
    return light;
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

}  // namespace

PendingConnectionDialog::PendingConnectionDialog(QWidget *layer) : QWidget(layer) {
    setObjectName(QStringLiteral("pending-dialog"));
    setFocusPolicy(Qt::StrongFocus);
    ScreenScale::init(layer);
    const qreal padding = ScreenScale::scale(kPadding);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("pending-dialog-card"));
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
    column->setSpacing(int(ScreenScale::scale(12)));

    auto *header = new QHBoxLayout;
    header->setSpacing(int(ScreenScale::scale(10)));
    info_ = new GlyphIcon(kInfo, ScreenScale::icon(24));
    header->addWidget(info_, 0, Qt::AlignVCenter);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("pending-dialog-title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    auto *closeIcon = new IconButton(kXMark, ScreenScale::icon(22), ScreenScale::scale(40));
    closeIcon->setObjectName(QStringLiteral("pending-dialog-close"));
    closeIcon_ = closeIcon;
    header->addWidget(closeIcon_, 0, Qt::AlignTop);
    connect(closeIcon_, &QAbstractButton::clicked, this, [this] { close(); });
    column->addLayout(header);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("pending-dialog-body"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    explanation_ = new ParagraphText;
    explanation_->setObjectName(QStringLiteral("pending-dialog-text"));
    explanation_->setLineHeight(1.5);
    explanation_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    scroll_->setWidget(explanation_);
    column->addWidget(scroll_, 1);

    if (LocalizationScope *scope = LocalizationScope::find(layer))
        connect(scope, &LocalizationScope::changed, this, &PendingConnectionDialog::retranslate);
    if (ThemeController *controller = ThemeController::find(layer))
        connect(controller, &ThemeController::changed, this, &PendingConnectionDialog::applyTheme);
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

PendingConnectionDialog::~PendingConnectionDialog() {
    // Taken down with its window: whoever waits for the close goes on.
    closedResult_.set(true);
}

PendingConnectionDialog *PendingConnectionDialog::open(QWidget *context) {
    QWidget *layer = nullptr;
    for (QWidget *w = context; w && !layer; w = w->parentWidget())
        if (auto *root = qobject_cast<AppRoot *>(w)) layer = root->overlay();
    if (!layer && context) layer = context->window();
    auto *dialog = new PendingConnectionDialog(layer);
    dialog->show();
    dialog->raise();
    dialog->setFocus(Qt::OtherFocusReason);
    dialog->fade_->start();
    return dialog;
}

void PendingConnectionDialog::close() {
    if (closed_) return;
    closed_ = true;
    hide();
    deleteLater();
    closedResult_.set(true);
    emit closed();
}

void PendingConnectionDialog::retranslate() {
    const auto strings = AppLocalizations::of(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    if (!strings) return;
    title_->setText(strings->connectingIsTakingALittle());
    explanation_->setText(strings->becauseThisProductUsesOur());
    closeIcon_->setToolTip(strings->close());
    closeIcon_->setAccessibleName(strings->close());
    place();
}

void PendingConnectionDialog::applyTheme() {
    const ThemeData &theme = themeFor(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const ColorScheme &s = theme.scheme;
    info_->setColour(s.primary);
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, s.onSurface);
    title_->setPalette(p);
    static_cast<IconButton *>(closeIcon_)->setColour(s.onSurfaceVariant);
    explanation_->setColour(faded(s.onSurface, 0.82));
    QPalette scrollPalette = scroll_->palette();
    scrollPalette.setColor(QPalette::Window, Qt::transparent);
    scroll_->setPalette(scrollPalette);
    scroll_->viewport()->setAutoFillBackground(false);
    explanation_->setAutoFillBackground(false);
    update();
}

void PendingConnectionDialog::place() {
    const int w = int(std::min<qreal>(kMaxWidth, std::max<qreal>(0, width() - 2 * kWindowMargin)));
    const int maxHeight = int(std::clamp<qreal>(height() * kHeightShare, 0, kMaxHeight));
    auto *column = card_->layout();
    const QMargins margins = column->contentsMargins();
    const int textWidth = std::max(0, w - margins.left() - margins.right() - scroll_->verticalScrollBar()->sizeHint().width());
    const int textWanted = explanation_->hasHeightForWidth() ? explanation_->heightForWidth(textWidth)
                                                             : explanation_->sizeHint().height();
    const int others = column->sizeHint().height() - scroll_->sizeHint().height();
    const int h = std::min(maxHeight, others + textWanted);
    card_->setGeometry((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    update();
}

void PendingConnectionDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    const ThemeData &theme = themeFor(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const QRectF card = QRectF(card_->geometry());
    p.setPen(QPen(theme.dialogOutline, theme.dialogOutlineWidth));
    p.setBrush(theme.dialogBackground);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void PendingConnectionDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void PendingConnectionDialog::mousePressEvent(QMouseEvent *event) {
    if (!card_->geometry().contains(event->position().toPoint())) close();
}

void PendingConnectionDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PendingConnectionDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
