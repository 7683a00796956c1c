/*
 * Creates the child widgets of the profile tab first and constructs the page around them
 * afterwards. The base class takes both finished columns as constructor arguments, and C++ builds
 * a base before any member, so Parts::make() gathers the pointers and the private constructor
 * passes two on and stores the rest. The account, About, privacy and logout stacks start out empty
 * for their owners to fill, and the section titles have no text until retranslate() is called.
 */
#include "app/screens/account/profile_page_body.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/profile_settings.h"
#include "app/shell/cards.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"

#include <QtWidgets/QBoxLayout>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kSectionGap = 16;
constexpr qreal kRowsGap = 12;
constexpr qreal kLogoutMaxWidth = 340;

}  // namespace

// Carries plain pointers and owns nothing; the widgets are owned through the stacks and layouts
// they are put in. first and second serve only the base class and are not kept as members.
struct ProfilePageBody::Parts {
    SectionStack *first;
    SectionStack *second;
    SectionStack *accountBlock;
    SectionTitle *aboutTitle;
    SectionStack *aboutSlot;
    SectionStack *logoutSlot;
    SectionTitle *settingsTitle;
    ThemeSwitch *themeSwitch;
    LanguageTile *languageTile;
    SectionTitle *privacySupportTitle;
    SectionStack *privacySupportSlot;

    static Parts make() {
        // The pointers start uninitialised, so a field added to Parts must be assigned before the
        // return.
        Parts parts;
        // First column: the account block, About, the logout row.
        const qreal gap = ScreenScale::scale(kSectionGap);
        const qreal rowsGap = ScreenScale::scale(kRowsGap);
        parts.accountBlock = new SectionStack(gap);
        parts.accountBlock->setObjectName(QStringLiteral("profile-account-block"));
        parts.aboutTitle = new SectionTitle;
        parts.aboutSlot = new SectionStack(rowsGap);
        parts.aboutSlot->setObjectName(QStringLiteral("profile-about-rows"));
        auto *aboutSection = new SectionStack({parts.aboutTitle, parts.aboutSlot}, rowsGap);
        aboutSection->setObjectName(QStringLiteral("profile-about-section"));
        parts.logoutSlot = new SectionStack(0);
        parts.logoutSlot->setObjectName(QStringLiteral("profile-logout-slot"));
        parts.logoutSlot->setMaximumWidth(int(ScreenScale::scale(kLogoutMaxWidth)));
        // A wrapper of its own, because setLogoutShown() hides the slot's parent and would
        // otherwise hide more than this row.
        auto *logoutHolder = new QWidget;
        auto *logoutRow = new QHBoxLayout(logoutHolder);
        logoutRow->setContentsMargins(0, 0, 0, 0);
        // The row takes the column's width up to its cap, at the reading start.
        logoutRow->addWidget(parts.logoutSlot, 1);
        // Takes what the capped slot leaves over: at scale 1, a column 500 wide gives 340 to the
        // slot and 160 to the stretch.
        logoutRow->addStretch(0);
        parts.first = new SectionStack({parts.accountBlock, aboutSection, logoutHolder}, gap);

        // Second column: Settings, Privacy and Support.
        parts.settingsTitle = new SectionTitle;
        parts.themeSwitch = new ThemeSwitch;
        parts.languageTile = new LanguageTile;
        auto *pair = new QWidget;
        pair->setObjectName(QStringLiteral("profile-settings-pair"));
        auto *pairRow = new QHBoxLayout(pair);
        pairRow->setContentsMargins(0, 0, 0, 0);
        pairRow->setSpacing(int(rowsGap));
        // Equal stretch factors share the width evenly between the two tiles, as far as their size
        // limits allow.
        pairRow->addWidget(parts.themeSwitch, 1);
        pairRow->addWidget(parts.languageTile, 1);
        auto *settingsSection = new SectionStack({parts.settingsTitle, pair}, rowsGap);
        settingsSection->setObjectName(QStringLiteral("profile-settings-section"));
        parts.privacySupportTitle = new SectionTitle;
        parts.privacySupportSlot = new SectionStack(rowsGap);
        parts.privacySupportSlot->setObjectName(QStringLiteral("profile-privacy-support-rows"));
        auto *privacySection = new SectionStack({parts.privacySupportTitle, parts.privacySupportSlot}, rowsGap);
        privacySection->setObjectName(QStringLiteral("profile-privacy-support-section"));
        parts.second = new SectionStack({settingsSection, privacySection}, gap);
        return parts;
    }
};

// The temporary Parts lives until the delegated constructor has returned, so passing it by
// reference is sound.
ProfilePageBody::ProfilePageBody(QWidget *parent) : ProfilePageBody(Parts::make(), parent) {}

ProfilePageBody::ProfilePageBody(const Parts &parts, QWidget *parent)
    : ResponsivePair(parts.first, parts.second, kFirstFlex, kSecondFlex, kColumnsBreakpoint, parent),
      accountBlock_(parts.accountBlock), aboutTitle_(parts.aboutTitle), aboutSlot_(parts.aboutSlot),
      logoutSlot_(parts.logoutSlot), settingsTitle_(parts.settingsTitle), themeSwitch_(parts.themeSwitch),
      languageTile_(parts.languageTile), privacySupportTitle_(parts.privacySupportTitle),
      privacySupportSlot_(parts.privacySupportSlot) {
    setObjectName(QStringLiteral("profile-columns"));
}

// The parent is the wrapper made in Parts::make(). Moving the slot into another widget would make
// this call hide that widget instead.
void ProfilePageBody::setLogoutShown(bool shown) { logoutSlot_->parentWidget()->setVisible(shown); }

// Sets only the three section titles; the rows in the slots are left to their owners.
void ProfilePageBody::retranslate(const AppLocalizations &strings) {
    aboutTitle_->setTitle(strings.aboutLabel());
    settingsTitle_->setTitle(strings.settingsTitle());
    privacySupportTitle_->setTitle(strings.privacyAndSupportTitle());
}

}  // namespace orvo
