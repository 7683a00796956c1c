/*
 * Frames the page of the current location with the main tabs, as a side rail or a bottom bar, and
 * draws the buttons of both. Both sets of buttons exist from construction and relayout() shows one
 * of them, so checks, texts and colours are set on both, whichever is visible. A click goes out as
 * locationChosen and leaves current_ as it is; current_ changes when setChild() arrives with the
 * new location. attach() looks up the language scope and the theme controller above the widget, so
 * it runs at construction and again when the parent changes.
 */
#include "app/shell/main_tab_scaffold.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/main_tabs.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace orvo {

namespace {

// The order must match locationOf() and the labels in retranslate(). An index other than 1 or 2
// gets the first tab's glyph.
const Glyph &tabGlyph(int index) {
    switch (index) {
    case 1: return Glyph::shoppingBagOutlined;
    case 2: return Glyph::personOutline;
    default: return Glyph::powerSettingsNew;
    }
}

// A default-constructed QColor is invalid, so a scheme colour that was never set gives way to the
// second one.
QColor orFallback(const QColor &colour, const QColor &fallback) { return colour.isValid() ? colour : fallback; }

// The rail's box: corners of 48 except 18 at the bottom right.
class RailBox : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // Held to half the shorter side so that two corners on one side cannot cross: a box of 190
        // by 80 gets corners of 40 instead of 48, while the small one stays 18.
        const qreal big = std::min<qreal>(48, std::min(r.width(), r.height()) / 2);
        const qreal small = std::min<qreal>(18, big);
        QPainterPath path;
        path.moveTo(r.left() + big, r.top());
        path.lineTo(r.right() - big, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
        path.lineTo(r.right(), r.bottom() - small);
        path.quadTo(r.right(), r.bottom(), r.right() - small, r.bottom());
        path.lineTo(r.left() + big, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - big);
        path.lineTo(r.left(), r.top() + big);
        path.quadTo(r.left(), r.top(), r.left() + big, r.top());
        p.fillPath(path, colour);
    }
};

}  // namespace

// One tab entry, in the rail (glyph and label in a row) or the bar (glyph over label).
class TabButton : public QAbstractButton {
public:
    enum class Form { rail, bar };
    TabButton(Form form, int index, QWidget *parent = nullptr) : QAbstractButton(parent), form_(form), index_(index) {
        setObjectName(QStringLiteral("main-tab-%1").arg(index));
        setCheckable(true);
        // Siblings do not uncheck one another: showCurrent() alone sets the checks, on the rail
        // and the bar alike.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The 20-high glyph with 16 above and below makes 52, the height sizeHint() gives for the
        // rail.
        if (form_ == Form::rail) setFixedHeight(20 + 2 * 16);
    }
    struct Look {
        QColor selectedFill, selectedForeground, foreground, pill, selectedLabel;
    } look;

    QSize sizeHint() const override {
        if (form_ == Form::rail) return {120, 52};
        return {80, int(main_tabs::kBarHeight)};
    }
    // The label's pixel size: 13 in the rail, shrunk until it fits the space left.
    qreal railLabelSize() const {
        // The same side padding, glyph and gap as in paintEvent(), and they must change together:
        // a button 162 wide leaves 162 - 32 - 20 - 9 = 101 for the text.
        const qreal room = width() - 2 * 16 - 20 - 9;
        qreal px = 13;
        QFont f = ScreenScale::pixelFont(px);
        // Goes down in half pixels and stops at 6, so the loop also ends when there is no room at
        // all; a label still too long is then drawn at 6.
        while (px > 6 && QFontMetricsF(f).horizontalAdvance(text()) > room) {
            px -= 0.5;
            f = ScreenScale::pixelFont(px);
        }
        return px;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const Glyph &glyph = tabGlyph(index_);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (form_ == Form::rail) {
            const QColor fg = selected ? look.selectedForeground : look.foreground;
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(look.selectedFill);
                p.drawRoundedRect(QRectF(rect()), 32, 32);
            } else if (underMouse() || hasFocus()) {
                p.setPen(Qt::NoPen);
                QColor hover = fg;
                hover.setAlphaF(0.08);
                p.setBrush(hover);
                p.drawRoundedRect(QRectF(rect()), 32, 32);
            }
            QFont glyphFont(glyph.family);
            glyphFont.setPixelSize(20);
            p.setPen(fg);
            p.setFont(glyphFont);
            // Mirrored by hand, as painter coordinates do not follow the layout direction: in a
            // button 162 wide the glyph starts at 16 left to right and at 126 right to left.
            const QRectF glyphRect(rtl ? width() - 16 - 20 : 16, (height() - 20) / 2.0, 20, 20);
            p.drawText(glyphRect, Qt::AlignCenter, glyph.text());
            p.setFont(ScreenScale::pixelFont(railLabelSize(), selected ? 600 : 500));
            const QRectF textRect = rtl ? QRectF(16, 0, width() - 2 * 16 - 29, height())
                                        : QRectF(16 + 29, 0, width() - 2 * 16 - 29, height());
            drawReadingText(p, textRect, Qt::AlignVCenter | Qt::AlignLeading, text());
        } else {
            // Pill, gap and label are centred as one block of 52: in a 68-high bar the pill runs
            // from 8 to 40 and the label from 44 to 60.
            const qreal top = (height() - (32 + 4 + 16)) / 2.0;
            const QRectF pill((width() - 64) / 2.0, top, 64, 32);
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(look.pill);
                p.drawRoundedRect(pill, 16, 16);
            }
            QFont glyphFont(glyph.family);
            glyphFont.setPixelSize(24);
            p.setFont(glyphFont);
            p.setPen(selected ? look.selectedLabel : look.foreground);
            p.drawText(pill, Qt::AlignCenter, glyph.text());
            QFont label = ScreenScale::pixelFont(12, selected ? 600 : 500);
            p.setFont(label);
            // Unlike the rail's label, this one keeps its size and is cut with an ellipsis, 4
            // clear of each side.
            const QString shown = QFontMetricsF(label).elidedText(text(), Qt::ElideRight, width() - 8);
            drawReadingText(p, QRectF(4, pill.bottom() + 4, width() - 8, 16), Qt::AlignCenter, shown);
        }
    }

private:
    Form form_;
    int index_;
};

// Both lists must be filled up to kCount before showCurrent() and attach() run, because those
// index them without a check.
MainTabScaffold::MainTabScaffold(QWidget *parent) : ShellFrame(parent) {
    auto *rail = new RailBox(this);
    rail_ = rail;
    rail_->setObjectName(QStringLiteral("main-tab-rail"));
    auto *railLayout = new QVBoxLayout(rail_);
    railLayout->setContentsMargins(14, 26, 14, 26);
    railLayout->setSpacing(0);
    logo_ = pictureLabel();
    logo_->setFixedSize(68, 68);
    railLayout->addWidget(logo_, 0, Qt::AlignHCenter);
    railLayout->addSpacing(18);
    heading_ = wrappedLabel();
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setFont(ScreenScale::pixelFont(17, 800));
    railLayout->addWidget(heading_);
    railLayout->addSpacing(40);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("main-tab-bar"));
    bar_->setAutoFillBackground(true);
    // Messages float above the bar instead of covering the tabs.
    bar_->setProperty(FloatingMessenger::bottomBarProperty, true);
    auto *barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);

    for (int i = 0; i < main_tabs::kCount; ++i) {
        auto *item = new TabButton(TabButton::Form::rail, i);
        railLayout->addWidget(item);
        railLayout->addSpacing(12);
        railItems_ << item;
        auto *destination = new TabButton(TabButton::Form::bar, i);
        barLayout->addWidget(destination, 1);
        barItems_ << destination;
        for (TabButton *button : {item, destination}) {
            // A checkable button flips itself on a click; the location decides instead.
            connect(button, &QAbstractButton::clicked, this, [this, i] {
                // Puts the checks back on current_ before the click is passed on. A click on the
                // current tab thus leaves it checked, although select() then does nothing.
                showCurrent();
                selectTab(i);
            });
        }
    }
    railLayout->addStretch(1);

    showCurrent();
    attach();
}

// The lookups can find nothing, for instance before a parent is set, and are tried again on
// ParentChange. UniqueConnection keeps a later call that finds the same scope or controller from
// connecting the slots twice.
void MainTabScaffold::attach() {
    if (LocalizationScope *scope = LocalizationScope::find(this))
        connect(scope, &LocalizationScope::changed, this, &MainTabScaffold::retranslate, Qt::UniqueConnection);
    if (ThemeController *controller = ThemeController::find(this))
        connect(controller, &ThemeController::changed, this, &MainTabScaffold::applyTheme, Qt::UniqueConnection);
    retranslate();
    applyTheme();
}

// The base takes the page first, because relayout() places what child() returns; current_ must be
// set before showCurrent() reads it.
void MainTabScaffold::setChild(QWidget *child, const RouteState &state) {
    ShellFrame::setChild(child, state);
    current_ = main_tabs::indexForLocation(state.location);
    showCurrent();
    relayout();
}

void MainTabScaffold::selectTab(int index) {
    // select() drops the current index and those out of range, so neither emits locationChosen.
    // current_ stays as it is until the new location comes back through setChild().
    main_tabs::select(index, current_, [this](const QString &location) { emit locationChosen(location); });
}

void MainTabScaffold::showCurrent() {
    for (int i = 0; i < main_tabs::kCount; ++i) {
        railItems_[i]->setChecked(i == current_);
        barItems_[i]->setChecked(i == current_);
    }
}

void MainTabScaffold::retranslate() {
    const auto strings = AppLocalizations::of(this);
    // The texts stay as they were, empty at first, until attach() or the scope's changed signal
    // calls this again.
    if (!strings) return;
    heading_->setText(strings->appName());
    // In tab order with one entry for each tab: if kCount grows, a label must be added here or the
    // loops read past the array.
    const QString labels[] = {strings->dashboard(), strings->membershipLabel(), strings->profile()};
    for (int i = 0; i < main_tabs::kCount; ++i) {
        railItems_[i]->setText(labels[i]);
        barItems_[i]->setText(labels[i]);
        railItems_[i]->setAccessibleName(labels[i]);
        barItems_[i]->setAccessibleName(labels[i]);
    }
    update();
}

void MainTabScaffold::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // Holds because the constructor makes rail_ a RailBox; without Q_OBJECT, the class cannot be
    // checked by qobject_cast.
    auto *rail = static_cast<RailBox *>(rail_);
    rail->colour = orFallback(s.primaryContainer, s.primary);
    QPalette hp = heading_->palette();
    hp.setColor(QPalette::WindowText, orFallback(s.onPrimaryContainer, s.onPrimary));
    heading_->setPalette(hp);
    QPalette bp = bar_->palette();
    bp.setColor(QPalette::Window, s.surfaceContainer);
    bar_->setPalette(bp);
    for (TabButton *item : railItems_) {
        item->look.selectedFill = s.primary;
        item->look.selectedForeground = s.onPrimary;
        item->look.foreground = orFallback(s.onSurfaceVariant, s.onSurface);
        item->update();
    }
    for (TabButton *item : barItems_) {
        item->look.pill = s.secondaryContainer;
        item->look.selectedLabel = s.onSurface;
        item->look.foreground = orFallback(s.onSurfaceVariant, s.onSurface);
        item->update();
    }
    rail_->update();
}

void MainTabScaffold::relayout() {
    // Has to come before the text scale is read for the rail's width.
    ScreenScale::init(this);
    // The window's width decides here, while the boxes below are cut from the frame's own size.
    const bool railShown = main_tabs::useRail(window()->width());
    rail_->setVisible(railShown);
    bar_->setVisible(!railShown);
    QRect page = rect();
    if (railShown) {
        const int w = int(std::lround(main_tabs::railWidth(ScreenScale::current().textScale())));
        QRect box(14, 14, w, std::max(0, height() - 28));
        // QRect's right edge is left + width - 1, hence the 1: in a frame 1000 wide a rail of 190
        // ends at 985 and starts at 796, just where the 796-wide page stops.
        if (layoutDirection() == Qt::RightToLeft) box.moveRight(width() - 1 - 14);
        rail_->setGeometry(box);
        page = layoutDirection() == Qt::RightToLeft ? QRect(0, 0, width() - 14 - w, height())
                                                    : QRect(14 + w, 0, width() - 14 - w, height());
        const qreal dpr = devicePixelRatioF();
        // Counted in device pixels to stay sharp: at a ratio of 1.5 the picture is 102 square with
        // corners of 22.44.
        const int px = int(std::ceil(68 * dpr));
        QImageReader reader(StagedPicture::logo().renditionFor(px));
        pinPictureFormat(reader);
        reader.setScaledSize(QSize(px, px));
        QPixmap logo(px, px);
        // If the picture cannot be read, the pixmap stays transparent and the label keeps its
        // room.
        logo.fill(Qt::transparent);
        const QImage image = reader.read();
        if (!image.isNull()) {
            QPainter p(&logo);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, px, px), 14.96 * dpr, 14.96 * dpr);
            p.setClipPath(clip);
            p.drawImage(QRectF(0, 0, px, px), image);
        }
        // Set after painting, so the painter above works in device pixels; the label then shows
        // the pixmap 68 wide again.
        logo.setDevicePixelRatio(dpr);
        logo_->setPixmap(logo);
    } else {
        const int h = int(main_tabs::kBarHeight);
        bar_->setGeometry(0, height() - h, width(), h);
        page = QRect(0, 0, width(), std::max(0, height() - h));
    }
    if (QWidget *page_ = child()) page_->setGeometry(page);
}

void MainTabScaffold::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void MainTabScaffold::changeEvent(QEvent *event) {
    ShellFrame::changeEvent(event);
    // The router takes the frame after building it: the language and theme are above.
    if (event->type() == QEvent::ParentChange) attach();
    // The rail changes sides and the page moves over, though the frame's size, and so
    // resizeEvent(), is not involved.
    if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

}  // namespace orvo
