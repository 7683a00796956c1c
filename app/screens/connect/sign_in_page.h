#pragma once

#include "app/screens/connect/sign_in_parts.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace orvo {

class AppLocalizations;
class CircleBackButton;
class EntranceAnimations;

// What the sign-in and sign-up pages share: the scrolling column over the backdrop that
// holds the form and the panel sliding in over it, the back button at the leading top
// corner, the brand heading, and how the page follows the language, the theme and the
// account holder found above it and its own size.
class SignInPage : public QWidget {
    Q_OBJECT

public:
    EntranceAnimations *animations() const { return animations_; }

protected:
    // What both pages ask of a new password and of a mailed code.
    static constexpr int kMinimumPasswordLength = 8;
    static constexpr int kCodeLength = 6;

    SignInPage(const QString &key, QWidget *parent);
    ~SignInPage() override;

    // Fills the scrolling column with the form and the panel that takes its place (hidden),
    // as the builders make them, and puts the back button, keyed backKey, that runs goBack
    // over them. Returns the panel.
    QWidget *placeFormAndPanel(const std::function<QWidget *()> &buildForm, const std::function<QWidget *()> &buildPanel,
                               const QString &backKey, std::function<void()> goBack);
    // Takes the entrance animations the page set up; the side panel's slide out ends in
    // panelClosed().
    void watchSidePanel(EntranceAnimations *animations);
    // Slides the side panel out (once: a second call while it goes does nothing); one still
    // sliding in turns round where it is.
    void slidePanelOut();

    // Listens to the language, the theme and the account holder above the page (the
    // router takes the page after building it), then shows them.
    void attach();
    virtual void retranslate() = 0;
    virtual void applyTheme() = 0;
    // The sizes for the current screen scale; sets appliedFactor_.
    virtual void applyMetrics() = 0;
    virtual void refreshBusy() = 0;
    // The account holder changed.
    virtual void accountChanged() { refreshBusy(); }
    virtual void panelClosed() = 0;

    void openLocation(const QString &location);
    std::shared_ptr<const AppLocalizations> strings() const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    QScrollArea *scroll_ = nullptr;
    QWidget *column_ = nullptr;
    CircleBackButton *back_ = nullptr;
    QWidget *form_ = nullptr;
    SignInHeading heading_;
    EntranceAnimations *animations_ = nullptr;
    bool closing_ = false;     // the side panel is sliding out
    qreal appliedFactor_ = 0;  // the scale the sizes were last set for

private:
    void relayout();
};

}  // namespace orvo
