#pragma once

// The panel in which a signed-in user rates the connection speed with one to five stars.
// It shows the stored rating once it has loaded and sends a new one as soon as a star is
// tapped; a sent rating closes the panel and thanks the user.

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QProgressBar;

namespace orvo {

class ElidedLabel;
class GlyphIcon;
class LoadingSpinner;
class PanelHandle;

class RateSpeedSheet : public QWidget {
    Q_OBJECT

public:
    explicit RateSpeedSheet(QWidget *parent = nullptr);

    int selectedStars() const { return selectedStars_; }
    bool isSubmittingRating() const { return submitting_; }
    bool isLoadingRating() const { return loading_; }

    // Runs once, after the first frame: the stored rating, or none filled when there is none.
    QCoro::Task<void> loadRatingStars();
    // Sends the rating of a tapped star (1 to 5); does nothing while one is on its way.
    QCoro::Task<void> submitRatingStars(int stars);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyState();
    void applyTheme();
    void retranslate();

    int selectedStars_ = 0;
    bool submitting_ = false;
    bool loading_ = true;

    PanelHandle *handle_;
    GlyphIcon *icon_;
    ElidedLabel *title_;
    QAbstractButton *close_;
    LoadingSpinner *spinner_;
    QWidget *stars_;
    QList<QAbstractButton *> starButtons_;
    QProgressBar *progress_;
};

}  // namespace orvo
