#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

class QToolButton;

namespace orvo {

class ElidedLabel;
class GlyphIcon;
class ModalPanel;
struct ColorScheme;

namespace route_mode {

// The control's tooltip: the caption, " · " and the label of the mode in force.
QString controlTooltip(const QString &caption, const QString &smartLabel, const QString &globalLabel, bool isGlobal);

// What a routing change does with the running tunnel. A tunnel that confirmed the switch
// of its split selector keeps running; one that did not (the runner answers no selector
// switch) is restarted on the fresh configuration, or it would go on routing the old way
// while the control shows the new one. A tunnel that was not started stays as it is.
bool restartAfterRouteChange(bool wasStarted, bool selectorSwitched);

// An option row's fill: the plain surface tint, and for the mode in force primary laid
// over that tint, so the chosen row is the more emphatic one in the light and the dark
// theme alike (a primary tint over the page alone reads weaker than the plain tint in dark).
QColor optionFill(const ColorScheme &scheme, bool selected);

}  // namespace route_mode

// The routing-mode control of the connection stage, keyed "route-mode-control": an info
// button ("route-mode-info") that opens the routing dialog, disabled while a change runs.
class RouteModeControl : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        bool isGlobal = false;
        // A routing change is under way.
        bool busy = false;
        QString smartLabel;
        QString globalLabel;
        QString caption;
    };

    explicit RouteModeControl(QWidget *parent = nullptr);

    // onChanged is the change itself, carried for whoever builds on the control; the
    // control runs only onInfo.
    void setInputs(Inputs inputs, std::function<void(bool global)> onChanged, std::function<void()> onInfo);
    const Inputs &inputs() const { return inputs_; }
    QToolButton *infoButton() const { return info_; }
    void setIconColour(const QColor &colour);

private:
    void applyMetrics();

    Inputs inputs_;
    std::function<void(bool)> onChanged_;
    std::function<void()> onInfo_;
    QToolButton *info_;
};

// One choice of the routing dialog: a radio mark, the mode's label and its explanation,
// on a rounded surface tinted while selected.
class RouteModeOption : public QAbstractButton {
    Q_OBJECT

public:
    RouteModeOption(const QString &key, bool selected, QWidget *parent = nullptr);

    bool isSelected() const { return selected_; }
    void setTexts(const QString &label, const QString &explanation);
    QString label() const;
    QString explanation() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    bool selected_;
    GlyphIcon *mark_;
    ElidedLabel *label_;
    ElidedLabel *explanation_;
};

// Opens the routing dialog over the context: the two modes with the current one marked
// and a close action. A row closes the dialog, then hands its mode to onPick (the same
// mode too: the change itself then does nothing).
ModalPanel *openRouteModeDialog(QWidget *context, bool isGlobal, std::function<void(bool global)> onPick);

}  // namespace orvo
