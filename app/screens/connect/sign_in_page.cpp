#include "app/screens/connect/sign_in_page.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace orvo {

SignInPage::SignInPage(const QString &key, QWidget *parent) : QWidget(parent) {
    setObjectName(key);
    ScreenScale::init(this);
}

SignInPage::~SignInPage() = default;

QWidget *SignInPage::placeFormAndPanel(const std::function<QWidget *()> &buildForm,
                                       const std::function<QWidget *()> &buildPanel, const QString &backKey,
                                       std::function<void()> goBack) {
    const ScrollColumn scroll = transparentScrollColumn(this);
    scroll_ = scroll.scroll;
    column_ = scroll.column;
    QVBoxLayout *columnLayout = scroll.layout;
    columnLayout->addStretch(1);
    form_ = buildForm();
    QWidget *panel = buildPanel();
    panel->hide();
    columnLayout->addWidget(form_);
    columnLayout->addWidget(panel);
    columnLayout->addStretch(1);

    back_ = new CircleBackButton(this);
    back_->setObjectName(backKey);
    connect(back_, &QAbstractButton::clicked, this, std::move(goBack));
    return panel;
}

void SignInPage::watchSidePanel(EntranceAnimations *animations) {
    animations_ = animations;
    connect(animations_->sideController(), &QAbstractAnimation::finished, this, [this] {
        if (!closing_) return;
        closing_ = false;
        animations_->sideController()->setDirection(QAbstractAnimation::Forward);
        panelClosed();
    });
}

void SignInPage::slidePanelOut() {
    if (closing_) return;
    closing_ = true;
    QVariantAnimation *side = animations_->sideController();
    side->setDirection(QAbstractAnimation::Backward);
    if (side->state() != QAbstractAnimation::Running) side->start();
}

void SignInPage::attach() {
    if (LocalizationScope *scope = LocalizationScope::find(this))
        connect(scope, &LocalizationScope::changed, this, &SignInPage::retranslate, Qt::UniqueConnection);
    if (ThemeController *controller = ThemeController::find(this))
        connect(controller, &ThemeController::changed, this, &SignInPage::applyTheme, Qt::UniqueConnection);
    if (ApiProvider *account = ApiProvider::findAccountProvider(this))
        connect(account, &ApiProvider::changed, this, &SignInPage::accountChanged, Qt::UniqueConnection);
    retranslate();
    applyTheme();
    refreshBusy();
}

void SignInPage::openLocation(const QString &location) {
    AppRouter *router = AppRouter::of(this);
    if (!router) router = AppRouter::rootNavigator();
    if (router) router->go(location);
}

std::shared_ptr<const AppLocalizations> SignInPage::strings() const {
    if (auto found = AppLocalizations::of(this)) return found;
    // Outside a localization scope (never under the root) the page still speaks.
    static const std::shared_ptr<const AppLocalizations> english =
        AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return english;
}

void SignInPage::relayout() {
    ScreenScale::init(this);
    if (ScreenScale::current().factor() != appliedFactor_) applyMetrics();
    placeSignInPage(this, scroll_, column_, back_);
}

void SignInPage::paintEvent(QPaintEvent *) { paintSignInBackdrop(this); }

void SignInPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SignInPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) attach();
    if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

}  // namespace orvo
