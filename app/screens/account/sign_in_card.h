#pragma once

// The profile tab's invitation to sign in: a guest avatar beside the guest's name and the
// sign-in prompt, with a chevron. While another screen's guide has sent the user here, a
// ring pulses around the avatar and the card glows.

#include <QtWidgets/QWidget>

#include <functional>

namespace orvo {

class AppLocalizations;

class SignInCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kAvatar = 48;
    static constexpr qreal kAvatarRing = 56;

    // pulse gives the guide's pulse, 0 to 1, and guiding whether it runs; with glow the
    // card glows with the pulse. Colours and texts come from the context.
    SignInCard(std::function<qreal()> pulse, std::function<bool()> guiding, bool glow, std::function<void()> onTap,
               const QWidget *context, const AppLocalizations &strings, QWidget *parent = nullptr);
};

}  // namespace orvo
