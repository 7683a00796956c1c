#pragma once

// The referral screen's first tab: the code with the tier badge, the links to copy or
// share, and the poster card whose poster is shared or, on a long press, saved.

#include "app/screens/referral/referral_page.h"

#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

class QTimer;

namespace orvo {

class AppLocalizations;
class PosterCanvas;

class ReferralOverviewTab : public ReferralPage {
    Q_OBJECT

public:
    explicit ReferralOverviewTab(ReferralScreenState *screen, QWidget *parent = nullptr);
    void redraw() override;

    // The poster's captured area while a poster is shown (the capture key's target).
    PosterCanvas *posterCapture() const;
    bool isStacked() const { return stacked_; }

    void copyReferralCode(const QString &code);
    void copyReferralLink(const QString &link);
    QCoro::Task<void> shareReferralLink(QString code, QString link);
    QCoro::Task<void> sharePoster(QString link, QString code);
    QCoro::Task<void> savePosterToAlbum(QString code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect shareOrigin() const;
    // The poster as PNG; empty, with the reason shown, when it cannot be captured.
    QByteArray capturePoster(const AppLocalizations &strings);

    QPointer<QWidget> capture_;  // the poster's capture area
    QTimer *longPress_;
    QString posterCode_;
    bool stacked_ = false;
};

}  // namespace orvo
