// The routing mode: the connection stage's control, its dialog, and the change itself,
// which stores the choice, asks a running tunnel to switch and prepares a configuration
// for the new mode.

#include "app/screens/connect/route_mode.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/connect_flow.h"
#include "app/shell/app_dialog.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace orvo {

namespace {

// Material icons.
const Glyph kRouteGlyph{Glyph::materialIcons, 0xF184};       // alt_route
const Glyph kRadioOnGlyph{Glyph::materialIcons, 0xE837};     // radio_button_checked

// Design sizes.
constexpr qreal kInfoBox = 28;
// These are design units, not pixels: each must pass through px() or a ScreenScale function before
// use, or it will not follow the screen scale.
constexpr qreal kInfoIcon = 20;
constexpr qreal kOptionGap = 8;
constexpr qreal kOptionRadius = 14;
constexpr qreal kOptionPadding = 14;
constexpr qreal kOptionMark = 22;
constexpr qreal kLabelFont = 15;
constexpr qreal kExplanationFont = 13;

// Scales a design size and rounds to the nearest whole pixel, halves upwards: a scaled 17.5 gives
// 18.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QColor mutedText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

}  // namespace

namespace route_mode {

// With the caption "Routing" and the labels "Smart" and "Global", isGlobal false gives "Routing ·
// Smart". The texts come in already translated.
QString controlTooltip(const QString &caption, const QString &smartLabel, const QString &globalLabel, bool isGlobal) {
    return caption + QStringLiteral(" · ") + (isGlobal ? globalLabel : smartLabel);
}

// A restart is needed only when a tunnel was running and could not be switched in place: (true,
// false) gives true, (true, true) gives false, and a tunnel that was not started gives false
// either way.
bool restartAfterRouteChange(bool wasStarted, bool selectorSwitched) { return wasStarted && !selectorSwitched; }

}  // namespace route_mode

// ---- The control -------------------------------------------------------------------------

RouteModeControl::RouteModeControl(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("route-mode-control"));
    info_ = new QToolButton(this);
    info_->setObjectName(QStringLiteral("route-mode-info"));
    info_->setAutoRaise(true);
    info_->setCursor(Qt::PointingHandCursor);
    info_->setText(Glyph::infoOutline.text());
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(info_, 0, Qt::AlignCenter);
    connect(info_, &QToolButton::clicked, this, [this] {
        // Runs a copy, because the callback may lead to setInputs(), which replaces onInfo_;
        // without the copy the function could be destroyed while still running. The test covers a
        // control that has no callback yet.
        const auto run = onInfo_;
        if (run) run();
    });
    applyMetrics();
    new KitHooks(this, [this] { setIconColour(mutedText(kitTheme(this).scheme)); });
}

// Replaces all inputs at once. The tip is built from inputs_, since the parameter has been moved
// from by then. It also serves as the accessible name, because the button's own text is just an
// icon character. A busy state disables the button.
void RouteModeControl::setInputs(Inputs inputs, std::function<void(bool)> onChanged, std::function<void()> onInfo) {
    inputs_ = std::move(inputs);
    onChanged_ = std::move(onChanged);
    onInfo_ = std::move(onInfo);
    const QString tip =
        route_mode::controlTooltip(inputs_.caption, inputs_.smartLabel, inputs_.globalLabel, inputs_.isGlobal);
    info_->setToolTip(tip);
    info_->setAccessibleName(tip);
    info_->setEnabled(!inputs_.busy);
    applyMetrics();
}

// The first setColor() writes the colour for every state, so the faded one for the disabled state
// must come after it or it would be overwritten.
void RouteModeControl::setIconColour(const QColor &colour) {
    QPalette palette = info_->palette();
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(colour, 0.38));
    info_->setPalette(palette);
}

void RouteModeControl::applyMetrics() {
    const int side = px(kInfoBox);
    info_->setFixedSize(side, side);
    QFont icon{QString(Glyph::materialIcons)};
    // Qt accepts only pixel sizes above zero, so a very small scale is held at 1.
    icon.setPixelSize(std::max(1, int(std::lround(ScreenScale::icon(kInfoIcon)))));
    info_->setFont(icon);
    setFixedWidth(side);
}

// ---- The dialog's options ----------------------------------------------------------------

RouteModeOption::RouteModeOption(const QString &key, bool selected, QWidget *parent)
    : QAbstractButton(parent), selected_(selected) {
    // The key names the row, and its two texts take the same key with a suffix, so the parts of
    // each option can be told apart.
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; paintEvent() depends on that for
    // its hover tint.
    setAttribute(Qt::WA_Hover);
    // The selection is fixed when the row is made. A click reports a choice and closes the dialog,
    // so there is no checked state to keep.
    setCheckable(false);

    mark_ = new GlyphIcon(selected ? kRadioOnGlyph : Glyph::radioButtonUnchecked, ScreenScale::icon(kOptionMark));
    // The icon and both texts let mouse events through; otherwise they would cover most of the row
    // and clicks on them would miss the button.
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = new ElidedLabel({}, 2);
    label_->setObjectName(key + QStringLiteral("-label"));
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(kLabelFont), 600));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    explanation_ = new ElidedLabel({}, 6);
    explanation_->setObjectName(key + QStringLiteral("-explanation"));
    explanation_->setFont(ScreenScale::pixelFont(ScreenScale::font(kExplanationFont)));
    explanation_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    const int pad = px(kOptionPadding);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(px(12));
    row->addWidget(mark_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(4));
    texts->addWidget(label_);
    texts->addWidget(explanation_);
    row->addLayout(texts, 1);
    // The minimum policy takes the height the layout asks for as the least allowed, so a tight
    // dialog can't squeeze the row below its texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    new KitHooks(this, [this] { applyTheme(); });
}

// The texts are drawn by child labels and the button's own text stays empty, so the name and
// description for assistive tools have to be set here.
void RouteModeOption::setTexts(const QString &label, const QString &explanation) {
    label_->setText(label);
    explanation_->setText(explanation);
    setAccessibleName(label);
    setAccessibleDescription(explanation);
}

QString RouteModeOption::label() const { return label_->text(); }
QString RouteModeOption::explanation() const { return explanation_->text(); }

void RouteModeOption::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    mark_->setColour(selected_ ? s.primary : mutedText(s));
    label_->setColour(s.onSurface);
    explanation_->setColour(mutedText(s));
    update();
}

// Paints just the background; the icon and texts are child widgets on top. Hover or keyboard focus
// adds a 6 % tint to an unselected row, while the selected one keeps its stronger fill and
// outline.
void RouteModeOption::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = route_mode::optionFill(s, selected_);
    if (!selected_ && (underMouse() || hasFocus())) fill = lerpColour(fill, s.primary, 0.06);
    const qreal radius = ScreenScale::radius(kOptionRadius);
    p.setPen(selected_ ? QPen(withOpacity(s.primary, 0.5), 1) : Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel inset centres the 1-pixel outline on the edge pixels, so it stays sharp and
    // isn't cut off at the widget's border.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The selected fill lies a fifth of the way from the plain colour to the primary one: a channel of
// 100 against a primary of 200 becomes 120.
QColor route_mode::optionFill(const ColorScheme &scheme, bool selected) {
    const QColor plain = orColour(scheme.surfaceContainerHigh, scheme.surface);
    return selected ? lerpColour(plain, scheme.primary, 0.2) : plain;
}

// Builds one row per mode and returns the opened panel. onPick gets true for global and false for
// smart. It is called for the row that is already selected as well, so the caller must cope with
// an unchanged choice.
ModalPanel *openRouteModeDialog(QWidget *context, bool isGlobal, std::function<void(bool)> onPick) {
    // Comes first because the sizes below, and those in the rows' constructor, are read from the
    // scale.
    ScreenScale::init(context);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("route-mode-options"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(kOptionGap));

    using Text = QString (AppLocalizations::*)() const;
    // Holds pointers to the text getters rather than the texts, so that a row can fetch them again
    // when the language changes.
    struct Choice {
        const char *key;
        bool global;
        Text label;
        Text explanation;
    };
    const Choice choices[] = {
        {"route-mode-option-smart", false, &AppLocalizations::smartRouting, &AppLocalizations::trafficToSitesInYour},
        {"route-mode-option-global", true, &AppLocalizations::globalRouting,
         &AppLocalizations::everythingGoesThroughTheTunnel},
    };
    for (const Choice &choice : choices) {
        // The two choices differ in their global flag, so exactly one row starts selected.
        auto *row = new RouteModeOption(QString::fromLatin1(choice.key), choice.global == isGlobal, list);
        // Copies the getters out of the choice, since the local array is gone once this function
        // returns, while the row lives on in the dialog.
        const auto retranslate = [row, label = choice.label, explanation = choice.explanation] {
            const auto strings = connect_flow::stringsFor(row);
            row->setTexts(((*strings).*label)(), ((*strings).*explanation)());
        };
        // The theme callback is empty because the row's constructor already installs a hook for
        // its colours; this one adds the texts.
        new KitHooks(row, [] {}, retranslate);
        const bool global = choice.global;
        QObject::connect(row, &QAbstractButton::clicked, row, [row, global, onPick] {
            selectionHaptic();
            // The dialog goes first; the change runs on without it.
            closePanel(row);
            if (onPick) onPick(global);
        });
        column->addWidget(row);
    }

    // The title and the close label are passed as functions of the localisation, not as fixed
    // strings.
    return openAppDialog(context, [](const AppLocalizations &l) { return l.routingMode(); }, kRouteGlyph,
                         new DialogBody(list), DialogAction::closing([](const AppLocalizations &l) { return l.close(); }));
}

}  // namespace orvo
