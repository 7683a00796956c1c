#include "app/shell/connection_scene_layer.h"

#include "app/shell/connection_scene_painter.h"

#include <QtGui/QPainter>

#include <cmath>

namespace orvo {

ConnectionSceneLayer::ConnectionSceneLayer(bool dark, QWidget *parent) : QWidget(parent), dark_(dark) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The scene covers every pixel: nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ConnectionSceneLayer::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    update();
}

void ConnectionSceneLayer::paintEvent(QPaintEvent *) {
    if (width() <= 0 || height() <= 0) return;
    const qreal dpr = devicePixelRatioF();
    // Keyed by what it was drawn for: resize events alone (Qt sends some with an
    // unchanged size) do not count as a change.
    if (scene_.isNull() || sceneDark_ != dark_ || sceneSize_ != size() || scene_.devicePixelRatio() != dpr) {
        scene_ = QPixmap(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))));
        scene_.setDevicePixelRatio(dpr);
        scene_.fill(Qt::transparent);
        QPainter scene(&scene_);
        ConnectionScenePainter(dark_).paint(scene, QSizeF(size()));
        sceneDark_ = dark_;
        sceneSize_ = size();
        ++sceneDraws_;
    }
    // The painter clips to the region asked for.
    QPainter p(this);
    p.drawPixmap(QPointF(0, 0), scene_);
}

}  // namespace orvo
