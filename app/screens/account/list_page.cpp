/*
 * Shared parts of account pages that show data from an ApiProvider: finding and following the
 * holder, the common layout and a few widget helpers. A page creates a HolderFollower, registers
 * its first-frame work, and attaches there; the callback then runs on changes of the holder. A
 * page that draws earlier asks current() first, which attaches late if a holder has turned up.
 */
#include "app/screens/account/list_page.h"

#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_router.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/text_label.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace orvo {

HolderFollower::HolderFollower(QWidget *page, std::function<void()> onChange)
    : QObject(page), page_(page), onChange_(std::move(onChange)) {}

HolderFollower::~HolderFollower() { disconnect(connection_); }

ApiProvider *HolderFollower::holder() const { return holder_; }

void HolderFollower::attach() {
    if (followHolder(holder_, connection_, ApiProvider::findAccountProvider(page_), this, [this] { onChange_(); }))
        onChange_();
}

// False tells the caller to stop, since attach() has already run the change callback if
// followHolder() reported a new holder. True also covers having no holder at all, so holder()
// still needs a null check.
bool HolderFollower::current() {
    if (!holder_ && ApiProvider::findAccountProvider(page_)) {
        attach();
        return false;
    }
    return true;
}

void HolderFollower::afterFirstFrame(std::function<void()> run) {
    firstFrame_ = std::move(run);
    page_->installEventFilter(this);
}

bool HolderFollower::eventFilter(QObject *watched, QEvent *event) {
    if (watched == page_ && event->type() == QEvent::Show && !framed_) {
        framed_ = true;
        // Show arrives before the page is painted, so the work waits for the next turn of the
        // event loop. framed_ limits it to the first showing, and the timer is dropped if the
        // follower is destroyed.
        QTimer::singleShot(0, this, [this] {
            if (firstFrame_) firstFrame_();
        });
    }
    return QObject::eventFilter(watched, event);
}

void layOutHolderPage(QWidget *page, QWidget *unavailable, PullToRefresh *pull) {
    auto *stack = new QWidget;
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(unavailable);
    stackLayout->addWidget(pull);
    auto *scaffold = new PageScaffold(stack, page);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
}

RoundBackButton *popBackButton(QWidget *page) {
    return new RoundBackButton([page] {
        if (AppRouter *router = AppRouter::of(page); router && router->canPop()) router->pop();
    });
}

QLabel *plainLabel(const QString &key, QWidget *parent) { return wrappedLabel(key, parent); }

// Labels and buttons draw their text with different palette roles, so setting the three together
// lets one helper serve both.
void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

}  // namespace orvo
