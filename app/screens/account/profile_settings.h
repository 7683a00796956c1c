#pragma once

// The profile's settings pair: the light/dark switch and the language tile with its
// picker. Both act on the cache above them only; without one they show the defaults
// (Light, "System Default") and ignore taps.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

class QVariantAnimation;

namespace orvo {

class AppCache;
class ElidedLabel;
class GlyphIcon;
class KitHooks;
class ModalPanel;

namespace profile {

// The tag the language controls show as chosen: the cache's locale tag, "system" without
// a cache.
QString currentLanguageTag(const AppCache *cache);
// The native name of a table tag, else none (the caller shows "System Default").
std::optional<QString> nativeLanguageName(const QString &tag);
// Whether the switch shows dark: the cache's verdict for the platform's palette, false
// without a cache.
bool showsDark(const AppCache *cache);

}  // namespace profile

// Light | track | Dark. The label of the current look is inert; the other one and the
// track toggle the stored theme.
class ThemeSwitch : public QWidget {
    Q_OBJECT

public:
    explicit ThemeSwitch(QWidget *parent = nullptr);

    bool isDarkShown() const { return dark_; }
    // The knob's place: 0 at the light end, 1 at the dark end.
    qreal knobPosition() const { return knob_; }
    // Reads the cache again and moves the knob when the look changed.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void toggle();
    void applyTheme();
    void retranslate();
    void applyMetrics();

    QPointer<AppCache> cache_;
    QWidget *lightLabel_;
    QWidget *track_;
    QWidget *darkLabel_;
    QVariantAnimation *slide_;
    KitHooks *hooks_;
    bool dark_ = false;
    qreal knob_ = 0;
};

// "Language" over the current language's name; a tap opens the picker.
class LanguageTile : public QWidget {
    Q_OBJECT

public:
    explicit LanguageTile(QWidget *parent = nullptr);

    QString shownName() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();
    void retranslate();

    GlyphIcon *icon_;
    ElidedLabel *caption_;
    ElidedLabel *name_;
    GlyphIcon *expand_;
    KitHooks *hooks_;
};

// One row of the picker: the label and, when marked, a check mark at its far end.
class LanguagePickerRow : public QAbstractButton {
    Q_OBJECT

public:
    LanguagePickerRow(const QString &tag, const QString &label, bool marked, QWidget *parent = nullptr);

    const QString &tag() const { return tag_; }
    bool isMarked() const { return marked_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString tag_;
    bool marked_;
};

// The picker over the context's page: "System Default" and the 27 languages, the current
// one marked; a pick stores the language and closes the picker.
ModalPanel *openLanguagePicker(QWidget *context);

}  // namespace orvo
