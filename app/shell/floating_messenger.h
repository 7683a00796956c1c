#pragma once

#include "app/service/core/messenger.h"
#include "app/shell/glyph.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

class QTimer;
class QVariantAnimation;

namespace orvo {

class ElidedLabel;
class FadingShadowEffect;

// The scheme colours a message takes: info messages are primary, errors error.
struct MessengerScheme {
    QColor primary;
    QColor onPrimary;
    QColor error;
    QColor onError;

    // The light theme's scheme, used until the root points the messenger at its theme.
    static MessengerScheme light();
};

// How a message of one type looks and feels.
struct MessageStyle {
    QColor background;
    QColor foreground;  // glyph, text and action
    Glyph glyph;
    void (*haptic)() = nullptr;
};
MessageStyle messageStyleFor(DornMessengerType type, const MessengerScheme &scheme);

// One message on screen: a rounded card floating at the bottom of its host, above a
// bottom bar when one shows. It fades in, then hides itself after its duration; with an
// action, the count pauses while the pointer is over it, and the action hides it.
class FloatingMessage : public QWidget {
    Q_OBJECT

public:
    FloatingMessage(QWidget *host, const QString &message, const MessageStyle &style,
                    std::chrono::milliseconds duration, std::optional<MessengerAction> action);
    ~FloatingMessage() override;

    const QString &message() const { return message_; }
    const MessageStyle &style() const { return style_; }
    bool hasAction() const { return action_.has_value(); }
    qreal opacity() const;
    // Whether the count towards hiding has started (the fade-in is over) and is not paused.
    bool isCounting() const;

    // Hides at once and goes away.
    void dismiss();

    QSize sizeHint() const override;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void startCounting();
    void runAction();

    QString message_;
    MessageStyle style_;
    std::chrono::milliseconds duration_;
    std::optional<MessengerAction> action_;
    qreal radius_;
    FadingShadowEffect *effect_ = nullptr;
    QVariantAnimation *fade_ = nullptr;
    QTimer *hideTimer_ = nullptr;
    bool faded_ = false;
    bool hovered_ = false;
    bool dismissed_ = false;
    int remainingMs_ = 0;
};

// The visible messenger. The root installs it (DornMessenger::install), registers its
// root view and points it at its theme's colours. A message with a context floats in the
// nearest marked host above the context, else in the root view when the context is in
// it, else in the context's window; one without a context floats in the root view. At
// most one message shows: a new one replaces the shown one at once.
class FloatingMessenger : public DornMessenger {
public:
    // A widget with this property set to true hosts the messages of the views inside it.
    static constexpr const char *hostProperty = "floatingMessageHost";
    // A visible widget with this property set to true is a bar along the bottom of its
    // host (a tab bar): messages float above it.
    static constexpr const char *bottomBarProperty = "floatingMessageBottomBar";

    using SchemeLookup = std::function<MessengerScheme(const QWidget *host)>;

    FloatingMessenger();
    ~FloatingMessenger() override;
    FloatingMessenger(const FloatingMessenger &) = delete;
    FloatingMessenger &operator=(const FloatingMessenger &) = delete;

    void setRootView(QWidget *root);
    QWidget *rootView() const { return root_; }
    // Null puts the light scheme back.
    void setSchemeLookup(SchemeLookup lookup);

    void show(QObject *context, const QString &message, DornMessengerType type, std::chrono::milliseconds duration,
              std::optional<MessengerAction> action) override;

    // The message on screen, or null.
    FloatingMessage *currentMessage() const { return current_; }

private:
    QWidget *hostFor(QObject *context) const;

    QPointer<QWidget> root_;
    SchemeLookup schemeLookup_;
    QPointer<FloatingMessage> current_;
};

}  // namespace orvo
