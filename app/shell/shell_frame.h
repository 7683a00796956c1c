#pragma once

// The frame around the tab pages and the state of the location it shows, apart from the
// router that builds the frame, so that a frame knows nothing of the router.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QWidget>

namespace orvo {

// Where a navigation goes, as the page builders get it.
struct RouteState {
    QString location;  // as asked: "/profile?showLoginGuide=true"
    QString path;      // "/profile"
    QUrlQuery query;
    QString name;      // the route's name; empty for a location that is not in the table

    QString queryParameter(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

// The frame around the tab pages. It is built once and keeps its place while the tab
// page inside it changes.
class ShellFrame : public QWidget {
    Q_OBJECT

public:
    explicit ShellFrame(QWidget *parent = nullptr);
    QWidget *child() const { return child_; }
    // Takes the page; the previous one goes once control returns to the event loop.
    virtual void setChild(QWidget *child, const RouteState &state);

signals:
    // The frame asks its router to go to another location (a tab chosen).
    void locationChosen(const QString &location);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> child_;
};

}  // namespace orvo
