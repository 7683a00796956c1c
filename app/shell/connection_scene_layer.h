#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace orvo {

// The connection scene over the widget's whole area, with one input: the dark flag. The
// scene is drawn afresh only when the flag or the size (or the pixel ratio) changes;
// every other paint, such as the animated views above it asking for the area beneath
// them, copies the kept picture. It takes no pointer input.
class ConnectionSceneLayer : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionSceneLayer(bool dark = false, QWidget *parent = nullptr);

    bool isDark() const { return dark_; }
    // The same flag again changes nothing.
    void setDark(bool dark);

    // How often the scene has been drawn afresh.
    int sceneDraws() const { return sceneDraws_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool dark_;
    int sceneDraws_ = 0;
    // The kept picture and what it was drawn for.
    QPixmap scene_;
    bool sceneDark_ = false;
    QSize sceneSize_;
};

}  // namespace orvo
