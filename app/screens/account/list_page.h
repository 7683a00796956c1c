#pragma once

// What the account's list pages (devices, notices) share: the account holder above the
// page, followed for as long as the page lives, the work that waits for the page's first
// frame, the frame that shows the pull-to-refresh list with a holder and the
// "unavailable" view without one, the back button and their plain labels (which the
// support page and the notice form use as well).

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class QColor;
class QLabel;
class QWidget;

namespace orvo {

class ApiProvider;
class PullToRefresh;
class RoundBackButton;

// Switches a page's listening to the holder now above it (the account holder, the
// cache): the connection to the one before goes, and the new one's changed() runs
// onChange for as long as the receiver lives. Whether the holder is another one.
template <typename Holder>
bool followHolder(QPointer<Holder> &followed, QMetaObject::Connection &connection, Holder *holder,
                  const QObject *receiver, std::function<void()> onChange) {
    if (holder == followed) return false;
    QObject::disconnect(connection);
    followed = holder;
    if (holder) connection = QObject::connect(holder, &Holder::changed, receiver, std::move(onChange));
    return true;
}

class HolderFollower : public QObject {
    Q_OBJECT

public:
    // onChange runs on every change the holder announces and when another holder is found.
    HolderFollower(QWidget *page, std::function<void()> onChange);
    ~HolderFollower() override;

    ApiProvider *holder() const;
    // Looks the holder above the page up again; a new one is followed and onChange runs.
    void attach();
    // For the start of onChange: false when a holder turned up only now, which attach()
    // has followed (and rebuilt for) instead.
    bool current();
    // Runs once, after the page's first frame is on screen.
    void afterFirstFrame(std::function<void()> run);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *page_;
    std::function<void()> onChange_;
    std::function<void()> firstFrame_;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection connection_;
    bool framed_ = false;
};

// Lays the page out as its scaffold over the two views, one of which shows at a time.
void layOutHolderPage(QWidget *page, QWidget *unavailable, PullToRefresh *pull);

// The round back button of a pushed page: it pops the router when it can.
RoundBackButton *popBackButton(QWidget *page);

// A wrapped plain-text label, keyed when a key is given.
QLabel *plainLabel(const QString &key = {}, QWidget *parent = nullptr);
// The colour of a label's or a button's text.
void setTextColour(QWidget *widget, const QColor &colour);

}  // namespace orvo
