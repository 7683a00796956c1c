#pragma once

#include "app/screens/connect/connection_visual_state.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

class QVariantAnimation;

namespace orvo {

class ConnectionSceneLayer;

namespace connection_pose {

// The folder the four pose pictures are read from ("pose_<state>.png").
QString defaultAssetFolder();
QString picturePath(const QString &folder, OrvoConnectionVisualState state);

// Poses are never decoded larger than this, which bounds what they hold in the image cache.
inline constexpr int kMaxDecodeSize = 1254;
inline constexpr int kDecodeStep = 128;
// The size (in device pixels, for width and height) a pose is decoded at for an area of
// at most this size: the larger side times the pixel ratio, rounded up to a multiple of
// 128 and capped at 1254. None for an unbounded or empty area: the picture's own size.
std::optional<int> decodeSize(qreal maxWidth, qreal maxHeight, qreal devicePixelRatio);

}  // namespace connection_pose

// One pose picture of the switcher, keyed "connection-pose-<state>": the picture fitted
// whole and centred, or, when it cannot be read, a fallback mark in the state's accent.
// Its progress (0 to 1) fades it and scales it from 0.94 to 1.
class PosePicture : public QWidget {
    Q_OBJECT

public:
    PosePicture(const QString &folder, OrvoConnectionVisualState state, QWidget *parent = nullptr);

    OrvoConnectionVisualState state() const { return state_; }
    bool showsFallback() const { return fallback_; }
    // The size the picture was last decoded at (none: its own size, or nothing yet).
    std::optional<int> decodedAt() const { return decodedAt_; }
    const QImage &image() const { return image_; }

    qreal progress() const { return progress_; }
    void setProgress(qreal progress);

    // The switcher's controller value (0 to 1) before the curve, where a reverse starts.
    qreal controllerValue = 1;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void decode();

    QString path_;
    OrvoConnectionVisualState state_;
    QImage image_;
    std::optional<int> decodedAt_;
    bool decoded_ = false;
    bool fallback_ = false;
    qreal progress_ = 1;
};

// The picture inside the connect button: the shared scene backdrop (keyed
// "connection-shared-scene") under the pose of the visual state. A new state brings its
// pose in (480 ms, a slight overshoot) while the old one goes out (340 ms); the old one
// stays until it has gone.
class ConnectionPoseView : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionPoseView(QWidget *parent = nullptr,
                                const QString &assetFolder = connection_pose::defaultAssetFolder());

    OrvoConnectionVisualState visualState() const { return state_; }
    void setVisualState(OrvoConnectionVisualState state);

    ConnectionSceneLayer *sceneLayer() const { return scene_; }
    PosePicture *currentPicture() const { return current_; }
    // Pictures still on their way out.
    int leavingCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    QRect pictureArea() const;
    void bringIn(PosePicture *picture);
    void sendOut(PosePicture *picture);

    QString folder_;
    OrvoConnectionVisualState state_ = OrvoConnectionVisualState::disconnected;
    ConnectionSceneLayer *scene_;
    QPointer<PosePicture> current_;
    QList<QPointer<PosePicture>> leaving_;
};

}  // namespace orvo
