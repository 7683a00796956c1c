/*
 * Draws the light/dark switch and the language tile, and builds the language picker, all on top of
 * the AppCache that findAppCache() gives for a widget. Taps only write to that cache: toggle()
 * changes the theme, pickLanguage() the language. The switch then reads the cache back in
 * refresh(), so it shows the stored look even when the write failed. The tile reads its name in
 * its own refresh(), which runs on a retranslation and on a new parent. Both take their colours
 * and texts in the callbacks they hand to KitHooks.
 */
#include "app/screens/account/profile_settings.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/timings.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/languages.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QDebug>
#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <exception>

namespace orvo {

namespace {

// Material icons.
const Glyph kSunGlyph{Glyph::materialIcons, 0xE518};        // light_mode
const Glyph kMoonGlyph{Glyph::materialIcons, 0xE51C};       // dark_mode
const Glyph kTranslateGlyph{Glyph::materialIcons, 0xE8E2};  // translate

// Design sizes.
constexpr qreal kBoxRadius = 16;
constexpr qreal kBoxPadding = 12;
constexpr qreal kTrackWidth = 52;
constexpr qreal kTrackHeight = 28;
constexpr qreal kKnob = 24;
// The knob's left edge at either end, in design units. The dark place is the track less the knob
// and the same gap: 52 - 24 - 2 = 26, so a change of track or knob size has to change this too.
constexpr qreal kKnobLight = 2;
constexpr qreal kKnobDark = 26;
constexpr qreal kTrackGap = 8;
constexpr qreal kLabelFont = 14;
constexpr qreal kNameLine = 48;

// Stands for "no language of its own": pickLanguage() stores it as an empty optional, and no cache
// or a failed read is reported as this tag.
const QString kSystemTag = QStringLiteral("system");

QColor secondaryText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

// The half-pixel inset puts the middle of the 1 px outline on pixel centres inside the widget; on
// the bare rect its outer half would be cut off.
void paintBox(QWidget *widget, const ThemeData &theme) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(kBoxRadius);
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(orColour(theme.scheme.outlineVariant, theme.cardBorder), 0.6), 1));
    p.setBrush(orColour(theme.cardColour, theme.scheme.surface));
    p.drawRoundedRect(box, radius, radius);
}

// One line of text that shrinks its font until it fits, drawn towards the middle.
class FitText : public QWidget {
public:
    // The ignored width lets the layout give both labels the same share whatever their texts need;
    // a text too long for its share is shrunk in paintEvent().
    FitText(const QString &key, Qt::Alignment alignment, QWidget *parent) : QWidget(parent), alignment_(alignment) {
        setObjectName(key);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setCursor(Qt::PointingHandCursor);
    }

    void setText(const QString &text) {
        // The text lives in a dynamic property, which text() reads back, so there is no second
        // copy to keep in step.
        setProperty("text", text);
        setAccessibleName(text);
        update();
        updateGeometry();
    }
    QString text() const { return property("text").toString(); }
    void setLook(const QColor &colour, int weight) {
        colour_ = colour;
        weight_ = weight;
        update();
    }
    QSize sizeHint() const override {
        // Measured at weight 600, the heavier of the two that applyTheme() sets, so the hint stays
        // the same when the bold look moves to the other label.
        const QFontMetrics m(ScreenScale::pixelFont(ScreenScale::font(kLabelFont), 600));
        return {m.horizontalAdvance(text()) + 2, m.height()};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        qreal px = ScreenScale::font(kLabelFont);
        QFont font = ScreenScale::pixelFont(px, weight_);
        const qreal wide = QFontMetricsF(font).horizontalAdvance(text());
        // Width grows about in line with font size, so one division is enough: a text 120 wide at
        // 14 px in a label 90 wide gets 14 * 90 / 120 = 10.5 px. The floor of 1 keeps the size
        // valid in a label with no width.
        if (wide > width() && wide > 0) font = ScreenScale::pixelFont(std::max<qreal>(1, px * width() / wide), weight_);
        p.setFont(font);
        p.setPen(colour_);
        // Towards the middle: the light label hugs the track from its start side, the
        // dark one from its end side, in either reading direction.
        drawReadingText(p, rect(), int(alignment_ | Qt::AlignVCenter), text());
    }

private:
    Qt::Alignment alignment_;
    QColor colour_;
    int weight_ = 400;
};

// The track with its knob. It keeps no state: look and knob place are read from the owning switch
// at each paint, and its clicks are handled by the owner's event filter.
class SwitchTrack : public QWidget {
public:
    SwitchTrack(ThemeSwitch *owner, QWidget *parent) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("profile-theme-track"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return QSizeF(ScreenScale::scale(kTrackWidth), ScreenScale::scale(kTrackHeight)).toSize();
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        const ThemeData &theme = kitTheme(this);
        const ColorScheme &s = theme.scheme;
        // This flips at once while knobPosition() is still sliding, so colours and icon change at
        // the start of the slide, not at its end.
        const bool dark = owner_->isDarkShown();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pixels per design unit, taken from the real width so that all parts keep their
        // proportions: 104 px wide gives 2, thus a track 56 high and a knob of 48.
        const qreal unit = width() / kTrackWidth;
        const QRectF track(0, (height() - kTrackHeight * unit) / 2, width(), kTrackHeight * unit);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? withOpacity(s.primary, 0.3) : orColour(s.outlineVariant, QColor(0xE0, 0xE0, 0xE0)));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);

        // The knob slides from the start end (light) to the far end (dark).
        qreal x = (kKnobLight + (kKnobDark - kKnobLight) * owner_->knobPosition()) * unit;
        // Mirrors the knob for right-to-left: at unit 1 the light place 2 becomes 52 - 2 - 24 =
        // 26, and the dark place 26 becomes 2.
        if (layoutDirection() == Qt::RightToLeft) x = width() - x - kKnob * unit;
        const QRectF knob(x, track.top() + (track.height() - kKnob * unit) / 2, kKnob * unit, kKnob * unit);
        // Painted before the knob, which has to cover the shadow's middle.
        paintSoftShadow(p, knob, knob.width() / 2, QColor(0, 0, 0, 50), 3 * unit, QPointF(0, unit));
        const QColor neutral = s.darkMode ? QColor(0x75, 0x75, 0x75) : QColor(0x9E, 0x9E, 0x9E);
        p.setBrush(dark ? s.primary : neutral);
        p.drawEllipse(knob);
        QFont icon(QString(Glyph::materialIcons));
        icon.setPixelSize(std::max(1, int(16 * unit)));
        p.setFont(icon);
        p.setPen(Qt::white);
        p.drawText(knob, Qt::AlignCenter, (dark ? kMoonGlyph : kSunGlyph).text());
    }

private:
    ThemeSwitch *owner_;
};

// Takes the getter as a member pointer so the lookup is written once; the English fallback serves
// a context that has no localizations.
QString catalogueText(const QObject *context, QString (AppLocalizations::*member)() const, const char *fallback) {
    const auto strings = AppLocalizations::of(context);
    return strings ? ((*strings).*member)() : QString::fromUtf8(fallback);
}

// The row's action: stores the language (none follows the device again) and closes the
// picker, also when nothing changed.
void pickLanguage(QPointer<QWidget> row, QPointer<AppCache> cache, const QString &tag) {
    selectionHaptic();
    if (cache) {
        // This runs inside a clicked handler, and an exception must not travel out through Qt's
        // event dispatch. The picker closes after a failure as well.
        try {
            cache->setLanguage(tag == kSystemTag ? std::nullopt : std::optional<QString>(tag));
        } catch (const std::exception &error) {
            qWarning().noquote() << "Language change failed:" << error.what();
        }
    }
    // Tested only now, after the store, because the row may have been deleted in the meantime.
    if (row) closePanel(row);
}

}  // namespace

namespace profile {

QString currentLanguageTag(const AppCache *cache) {
    if (!cache) return kSystemTag;
    try {
        // A failing read counts as following the device, so the tile and the picker can still be
        // drawn.
        return cache->localeTag();
    } catch (...) {
        return kSystemTag;
    }
}

std::optional<QString> nativeLanguageName(const QString &tag) {
    for (const auto &[key, name] : languageNames())
        if (key == tag) return name;
    return std::nullopt;
}

bool showsDark(const AppCache *cache) { return cache && cache->isDark(QGuiApplication::palette()); }

}  // namespace profile

// --- ThemeSwitch --------------------------------------------------------------------------

ThemeSwitch::ThemeSwitch(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profile-theme-switch"));
    auto *light = new FitText(QStringLiteral("profile-theme-light"), Qt::AlignRight, this);
    auto *dark = new FitText(QStringLiteral("profile-theme-dark"), Qt::AlignLeft, this);
    lightLabel_ = light;
    darkLabel_ = dark;
    track_ = new SwitchTrack(this, this);
    auto *row = new QHBoxLayout(this);
    // Equal stretch on both labels keeps the track in the middle, however different the two texts
    // are.
    row->addWidget(lightLabel_, 1);
    row->addWidget(track_, 0, Qt::AlignVCenter);
    row->addWidget(darkLabel_, 1);
    // The parts have no click handling of their own; eventFilter() sees their releases and
    // decides.
    for (QWidget *part : {lightLabel_, track_, darkLabel_}) part->installEventFilter(this);

    slide_ = new QVariantAnimation(this);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    // The only link from the animation to the picture: each step moves the knob and repaints the
    // track alone, not the labels.
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        knob_ = value.toReal();
        track_->update();
    });

    // Both callbacks use the labels and the track, so those have to exist before the hooks do.
    hooks_ = new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    applyMetrics();
    // The widget is not visible yet, so a stored dark theme puts the knob at its end without a
    // slide.
    refresh();
}

// Looks the cache up afresh, since a new parent can bring another one. The slide is touched only
// when the look really changed, so repeated calls do not restart it; the colours are applied every
// time.
void ThemeSwitch::refresh() {
    cache_ = findAppCache(this);
    const bool dark = profile::showsDark(cache_);
    if (dark != dark_) {
        dark_ = dark;
        slide_->stop();
        slide_->setDuration(int(Timings::current().themeSwitchSlide.count()));
        // Starts from where the knob is now, not from an end: switched back at 0.4 on its way to
        // 1, it runs from 0.4 to 0 without a jump.
        slide_->setStartValue(knob_);
        slide_->setEndValue(dark ? 1.0 : 0.0);
        if (isVisible()) slide_->start();
        else knob_ = dark ? 1.0 : 0.0;
    }
    applyTheme();
}

// The new look is never assumed here: refresh() asks the cache for it, whether or not the write
// succeeded.
void ThemeSwitch::toggle() {
    if (!cache_) return;
    selectionHaptic();
    try {
        cache_->toggleTheme();
    } catch (...) {
        // The switch shows whatever the cache holds afterwards.
    }
    refresh();
}

bool ThemeSwitch::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *part = static_cast<QWidget *>(watched);
        // The position is in the part's own coordinates, so a press dragged off the part and
        // released there does nothing. A release on the inert label is consumed too.
        if (mouse->button() == Qt::LeftButton && part->rect().contains(mouse->position().toPoint())) {
            // The current look's label stays inert.
            const QWidget *current = dark_ ? darkLabel_ : lightLabel_;
            if (watched != current) toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThemeSwitch::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // The members are plain QWidget pointers because FitText is local to this file; the
    // constructor makes both as FitText, which these casts rely on.
    auto *light = static_cast<FitText *>(lightLabel_);
    auto *dark = static_cast<FitText *>(darkLabel_);
    light->setLook(dark_ ? secondaryText(s) : s.onSurface, dark_ ? 400 : 600);
    dark->setLook(dark_ ? s.onSurface : secondaryText(s), dark_ ? 600 : 400);
    track_->update();
    update();
}

void ThemeSwitch::retranslate() {
    static_cast<FitText *>(lightLabel_)->setText(catalogueText(this, &AppLocalizations::lightTheme, "Light"));
    static_cast<FitText *>(darkLabel_)->setText(catalogueText(this, &AppLocalizations::darkTheme, "Dark"));
}

// Needs the layout made in the constructor, and relies on it being a QHBoxLayout for the cast.
void ThemeSwitch::applyMetrics() {
    const int pad = int(ScreenScale::scale(kBoxPadding));
    layout()->setContentsMargins(pad, pad, pad, pad);
    static_cast<QHBoxLayout *>(layout())->setSpacing(int(ScreenScale::scale(kTrackGap)));
    track_->updateGeometry();
}

void ThemeSwitch::paintEvent(QPaintEvent *) { paintBox(this, kitTheme(this)); }

void ThemeSwitch::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The cache is looked up from the widget, so a move to another parent can change which one
    // applies.
    if (event->type() == QEvent::ParentChange) refresh();
}

// --- LanguageTile -------------------------------------------------------------------------

LanguageTile::LanguageTile(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profile-language-entry"));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click; keyPressEvent() then opens the picker from
    // the keyboard.
    setFocusPolicy(Qt::TabFocus);
    icon_ = new GlyphIcon(kTranslateGlyph, ScreenScale::icon(16), Qt::black, this);
    caption_ = new ElidedLabel({}, 1, this);
    name_ = new ElidedLabel({}, 2, this);
    name_->setObjectName(QStringLiteral("profile-language-name"));
    expand_ = new GlyphIcon(Glyph::expandMore, ScreenScale::icon(18), Qt::black, this);

    auto *column = new QVBoxLayout(this);
    const int pad = int(ScreenScale::scale(kBoxPadding));
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    auto *first = new QHBoxLayout;
    first->setSpacing(int(ScreenScale::scale(6)));
    first->addWidget(icon_);
    first->addWidget(caption_, 1);
    column->addLayout(first);
    auto *nameLine = new QWidget(this);
    // A fixed height keeps the tile from growing or shrinking with the language name shown.
    nameLine->setFixedHeight(int(ScreenScale::scale(kNameLine)));
    auto *second = new QHBoxLayout(nameLine);
    second->setContentsMargins(0, 0, 0, 0);
    second->addWidget(name_, 1, Qt::AlignVCenter);
    second->addWidget(expand_, 0, Qt::AlignVCenter);
    column->addWidget(nameLine);

    caption_->setFont(ScreenScale::pixelFont(ScreenScale::font(12), 500));
    name_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
    hooks_ = new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

QString LanguageTile::shownName() const { return name_->text(); }

void LanguageTile::refresh() {
    AppCache *cache = findAppCache(this);
    // Stays empty in two cases, without a cache and for a tag outside the language table, "system"
    // being meant for the latter; both show the translated default.
    std::optional<QString> name;
    if (cache) name = profile::nativeLanguageName(profile::currentLanguageTag(cache));
    name_->setText(name ? *name : catalogueText(this, &AppLocalizations::systemDefault, "System Default"));
    setAccessibleName(caption_->text() + QStringLiteral(": ") + name_->text());
}

void LanguageTile::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    icon_->setColour(s.primary);
    caption_->setColour(secondaryText(s));
    name_->setColour(s.onSurface);
    expand_->setColour(secondaryText(s));
    update();
}

void LanguageTile::retranslate() {
    // The caption goes first, because refresh() builds the accessible name from it.
    caption_->setText(catalogueText(this, &AppLocalizations::languageLabel, "Language"));
    refresh();
}

void LanguageTile::paintEvent(QPaintEvent *) { paintBox(this, kitTheme(this)); }

void LanguageTile::mouseReleaseEvent(QMouseEvent *event) {
    // A release outside the tile cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openLanguagePicker(this);
}

void LanguageTile::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openLanguagePicker(this);
        return;
    }
    // Other keys go to the base class, so Tab navigation and shortcuts of the parents keep
    // working.
    QWidget::keyPressEvent(event);
}

void LanguageTile::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) refresh();
}

// --- the picker ---------------------------------------------------------------------------

LanguagePickerRow::LanguagePickerRow(const QString &tag, const QString &label, bool marked, QWidget *parent)
    : QAbstractButton(parent), tag_(tag), marked_(marked) {
    setObjectName(QStringLiteral("language-row-") + tag);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Set on the widget, not just on the painter, so that sizeHint() and the eliding measure the
    // same font that is drawn.
    setFont(ScreenScale::pixelFont(ScreenScale::font(15), marked ? 600 : 400));
}

// No minimum width: a narrow picker may squeeze the row, and paintEvent() elides the label.
QSize LanguagePickerRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

QSize LanguagePickerRow::sizeHint() const {
    // The larger value wins: with 48 as the scaled minimum, a font 20 high stays at 48, while one
    // 40 high gives 56.
    return {int(ScreenScale::scale(200)), int(std::max<qreal>(ScreenScale::scale(48), fontMetrics().height() + 16))};
}

void LanguagePickerRow::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12);
    if (marked_ || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, marked_ ? 0.10 : 0.05));
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    const int pad = int(ScreenScale::scale(12));
    const int check = int(ScreenScale::icon(20));
    // Laid out left to right and mirrored later by visualRect(). With pad 12, check 20 and a width
    // of 300, a marked row's text runs from 12 to 256 and the check from 268 to 288, which leaves
    // one pad between them.
    QRect textBox = rect().adjusted(pad, 0, -pad - (marked_ ? check + pad : 0), 0);
    p.setPen(isEnabled() ? s.onSurface : withOpacity(s.onSurface, 0.38));
    p.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width());
    drawReadingText(p, QStyle::visualRect(layoutDirection(), rect(), textBox), Qt::AlignVCenter | Qt::AlignLeading, shown);
    if (marked_) {
        QFont icon(QString(Glyph::materialIcons));
        icon.setPixelSize(check);
        p.setFont(icon);
        p.setPen(s.primary);
        const QRect mark(width() - pad - check, (height() - check) / 2, check, check);
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), mark), Qt::AlignCenter, Glyph::check.text());
    }
}

ModalPanel *openLanguagePicker(QWidget *context) {
    QPointer<AppCache> cache = findAppCache(context);
    // Read once at opening; the marks are fixed from then on, which is enough because a pick
    // closes the picker.
    const QString current = profile::currentLanguageTag(cache);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("language-picker"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(ScreenScale::scale(4)));
    QWidget *marked = nullptr;
    auto addRow = [&](const QString &tag, const QString &label) {
        auto *row = new LanguagePickerRow(tag, label, tag == current, list);
        if (tag == current) marked = row;
        // Without a cache there is nowhere to store a pick, and a disabled button emits no click.
        row->setEnabled(cache != nullptr);
        QPointer<QWidget> self(row);
        // The handler outlives this function, so it captures copies; the two QPointers turn null
        // if the row or the cache goes away.
        QObject::connect(row, &QAbstractButton::clicked, row, [self, cache, tag] { pickLanguage(self, cache, tag); });
        column->addWidget(row);
    };
    // The system row leads and is translated; the others carry the names from the language table,
    // whatever the current language.
    addRow(kSystemTag, catalogueText(context, &AppLocalizations::systemDefault, "System Default"));
    for (const auto &[tag, name] : languageNames()) addRow(tag, name);

    auto *body = new DialogBody(list);
    // It opens at the language in force, however far down the list that is.
    body->revealOnOpen(marked);
    return openAppDialog(context, [](const AppLocalizations &l) { return l.selectLanguageTitle(); }, Glyph::language,
                         body, DialogAction::closing([](const AppLocalizations &l) { return l.close(); }));
}

}  // namespace orvo
