#include "app/shell/kit_support.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace orvo {

const ThemeData &kitTheme(const QObject *context) {
    if (ThemeController *controller = ThemeController::find(context)) return controller->theme();
    static const ThemeData light = buildLightTheme();
    return light;
}

QString LocalizedText::resolve(const QObject *context) const {
    if (!lookup_) return fixed_;
    const auto strings = AppLocalizations::of(context);
    return strings ? lookup_(*strings) : QString();
}

KitHooks::KitHooks(QWidget *view, std::function<void()> applyTheme, std::function<void()> retranslate)
    : QObject(view), view_(view), applyTheme_(std::move(applyTheme)), retranslate_(std::move(retranslate)) {
    view->installEventFilter(this);
    // Applied once at once, found controllers or not; refresh applies again only on a change.
    theme_ = ThemeController::find(view_);
    scope_ = LocalizationScope::find(view_);
    if (theme_ && applyTheme_) connect(theme_, &ThemeController::changed, this, [this] { applyTheme_(); });
    if (scope_ && retranslate_) connect(scope_, &LocalizationScope::changed, this, [this] { retranslate_(); });
    if (applyTheme_) applyTheme_();
    if (retranslate_) retranslate_();
}

void KitHooks::refresh() {
    ThemeController *theme = ThemeController::find(view_);
    if (theme != theme_) {
        if (theme_) disconnect(theme_, nullptr, this, nullptr);
        theme_ = theme;
        if (theme && applyTheme_) connect(theme, &ThemeController::changed, this, [this] { applyTheme_(); });
        if (applyTheme_) applyTheme_();
    }
    LocalizationScope *scope = LocalizationScope::find(view_);
    if (scope != scope_) {
        if (scope_) disconnect(scope_, nullptr, this, nullptr);
        scope_ = scope;
        if (scope && retranslate_) {
            connect(scope, &LocalizationScope::changed, this, [this] { retranslate_(); });
            retranslate_();
        }
    }
}

bool KitHooks::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) refresh();
    return QObject::eventFilter(watched, event);
}

ScrollColumn transparentScrollColumn(QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    // The layout goes on before setWidget: a column laid out only later stays unseen.
    auto *layout = new QVBoxLayout(column);
    scroll->setWidget(column);
    // setWidget fills the column's background; the view behind must show through.
    column->setAutoFillBackground(false);
    return {scroll, column, layout};
}

int preferredHeight(const QWidget *widget, int width) {
    if (!widget) return 0;
    const int hint = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::clamp(hint, widget->minimumHeight(), std::max(widget->minimumHeight(), widget->maximumHeight()));
}

void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour, qreal blur,
                     QPointF offset) {
    if (colour.alpha() == 0 || box.isEmpty()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    const int steps = std::clamp(int(std::ceil(blur / 2)), 1, 8);
    QColor ring = colour;
    ring.setAlphaF(colour.alphaF() / steps);
    painter.setBrush(ring);
    for (int i = steps; i >= 1; --i) {
        const qreal spread = blur * i / steps / 2;
        painter.drawRoundedRect(box.translated(offset).adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.restore();
}

void retireWidget(QWidget *widget) {
    if (!widget) return;
    widget->setObjectName({});
    for (QWidget *part : widget->findChildren<QWidget *>()) part->setObjectName({});
    widget->hide();
    widget->deleteLater();
}

}  // namespace orvo
