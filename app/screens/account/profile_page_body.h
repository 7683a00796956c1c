#pragma once

// The profile tab below its header: two columns, side by side from the breakpoint and
// stacked below it. The first holds the account block, the About section and the logout
// row; the second the settings and the privacy-and-support section. The account block
// and the rows' slots are filled by their owners.

#include "app/shell/responsive_pair.h"

namespace orvo {

class LanguageTile;
class SectionStack;
class SectionTitle;
class ThemeSwitch;
class AppLocalizations;

class ProfilePageBody : public ResponsivePair {
    Q_OBJECT

public:
    static constexpr qreal kColumnsBreakpoint = 680;
    static constexpr int kFirstFlex = 5;
    static constexpr int kSecondFlex = 6;

    explicit ProfilePageBody(QWidget *parent = nullptr);

    SectionStack *accountBlock() const { return accountBlock_; }
    SectionStack *aboutSlot() const { return aboutSlot_; }
    SectionStack *privacySupportSlot() const { return privacySupportSlot_; }
    SectionStack *logoutSlot() const { return logoutSlot_; }
    // Signed out there is nothing to log out of: the row's place goes with it.
    void setLogoutShown(bool shown);
    ThemeSwitch *themeSwitch() const { return themeSwitch_; }
    LanguageTile *languageTile() const { return languageTile_; }
    void retranslate(const AppLocalizations &strings);

private:
    struct Parts;
    ProfilePageBody(const Parts &parts, QWidget *parent);

    SectionStack *accountBlock_;
    SectionTitle *aboutTitle_;
    SectionStack *aboutSlot_;
    SectionStack *logoutSlot_;
    SectionTitle *settingsTitle_;
    ThemeSwitch *themeSwitch_;
    LanguageTile *languageTile_;
    SectionTitle *privacySupportTitle_;
    SectionStack *privacySupportSlot_;
};

}  // namespace orvo
