#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QBoxLayout;

namespace orvo {

namespace brand_scene {

// From this width on the stage has two columns (6:5), else one.
inline constexpr qreal kTwoColumnWidth = 660;
bool twoColumns(qreal width);
// The connect button's box: 0.4 of the window height, between 200 and 300.
qreal connectionBoxHeight(qreal windowHeight);

}  // namespace brand_scene

// A rounded box (radius 32) with the theme's outline, filled with its plain surface tint
// or, when emphasised, its primary tint. It hides while what it holds is hidden, so an
// empty piece leaves no empty box behind.
class TintedBox : public QWidget {
    Q_OBJECT

public:
    explicit TintedBox(QWidget *content, QWidget *parent = nullptr);
    bool isEmphasised() const { return emphasised_; }
    void setEmphasised(bool emphasised);
    void setColours(const QColor &plain, const QColor &primary, const QColor &outline);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *content_;
    bool emphasised_ = false;
    QColor plain_, primary_, outline_;
};

// The card behind the connection: the brand scene picture (cover, centred) with the
// outline colour around it, its corners set per layout.
class SceneCard : public QWidget {
    Q_OBJECT

public:
    explicit SceneCard(QWidget *parent = nullptr);
    // Corner radii: top-left, top-right, bottom-right, bottom-left.
    void setRadii(qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);
    void setOutline(const QColor &outline);
    // A dark theme's page colour, laid over the picture's light sky so the card keeps
    // to the theme; invalid in a light theme.
    void setShade(const QColor &shade);
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void decode();

    qreal radii_[4] = {32, 32, 32, 32};
    QColor outline_;
    QColor shade_;
    QImage picture_;
    QSize decodedFor_;
};

// The dashboard's connection stage, keyed "dashboard-connection-stage": the connect
// button in its box ("dashboard-connection-control"), the status row (status card and
// routing-mode control), the zone button and the usage note, on the brand scene card.
// From 660 wide: two top-aligned columns 6:5, 20 apart, the scene card on the left
// holding the button and the status row, the zone button and usage note on the right.
// Narrower: one column, 14 apart.
class BrandScenePanel : public QWidget {
    Q_OBJECT

public:
    BrandScenePanel(QWidget *connectButton, QWidget *statusCard, QWidget *zoneButton, QWidget *routeModeControl,
                    QWidget *usageNote, QWidget *parent = nullptr);

    bool isTwoColumns() const { return twoColumns_; }
    QWidget *connectionBox() const { return connectionBox_; }
    SceneCard *sceneCard() const { return sceneCard_; }
    TintedBox *statusBox() const { return statusBox_; }
    TintedBox *zoneBox() const { return zoneBox_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void arrange(bool twoColumns);
    void updateBoxHeight();
    void attach();
    void applyTheme();

    QWidget *connectionBox_;
    QWidget *statusRow_;
    QWidget *usageNote_;
    SceneCard *sceneCard_;
    TintedBox *statusBox_;
    TintedBox *zoneBox_;
    bool twoColumns_ = false;
    bool arranged_ = false;
    QPointer<QWidget> watchedWindow_;  // its height sets the button's box
    QMetaObject::Connection themeConnection_;
};

}  // namespace orvo
