#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QTimer;
class QVariantAnimation;

namespace orvo {

class ApiProvider;
class LandingStatusPanel;
class LoadingScene;

// The first screen, at "/": the loading scene with four readiness checks (the app, the
// account service, the public configuration, the connection engine) that become ready as
// the holders answer, then a fade into "/dashboard". It never shows an error: a check
// that fails only stays waiting, and every wait has its limit (Timings::landing*).
//
// The checks start after the first frame. A restored session whose cached membership
// loads in time opens the dashboard at once and lets the start-up, session, guest and
// bonus steps run on behind it; otherwise the screen waits for them, each within its limit.
class LandingScreen : public QWidget {
    Q_OBJECT

public:
    explicit LandingScreen(QWidget *parent = nullptr);
    ~LandingScreen() override;

    // Adds the check to the ready set (the panel shows it ready); ids are only ever added.
    void markCheckReady(const QString &id);
    bool isReady(const QString &id) const { return ready_.contains(id); }
    const QSet<QString> &readyChecks() const { return ready_; }

    // After the current turn of the loop: the fade, then the router to "/dashboard". A
    // second call replaces a pending one.
    void finishLanding();

    void retranslate();

    LoadingScene *scene() const { return scene_; }
    LandingStatusPanel *panel() const { return panel_; }
    QVariantAnimation *exitAnimation() const { return exit_; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The check sequence; started once after the first frame, never awaited.
    static QCoro::Task<void> runReadinessChecks(QPointer<LandingScreen> self);
    // Connects to the scope, cache and theme above, once the screen has a place.
    void attach();
    void refreshFooter();
    void applyTheme();
    void onFirstFrame();
    void startExit();

    LoadingScene *scene_;
    LandingStatusPanel *panel_;
    QSet<QString> ready_;
    QVariantAnimation *exit_;
    QPointer<QTimer> finishTimer_;
    bool firstFrameSeen_ = false;
    bool attached_ = false;
};

}  // namespace orvo
