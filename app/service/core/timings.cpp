/*
 * Holds the one set of durations the process shares and derives proportionally shorter or longer
 * sets from it. Deriving changes nothing by itself: a scaled set takes effect once it is assigned
 * to the shared one.
 */
#include "app/service/core/timings.h"

#include <algorithm>
#include <cmath>

namespace orvo {

// Built with the header's defaults on the first call. The reference is mutable and names the same
// object each time, so a replacement is an assignment through it, and the old values must be
// copied first to be restored.
Timings &Timings::current() {
    static Timings timings;
    return timings;
}

// A field added to Timings must be added to the list below too.
static_assert(sizeof(Timings) == 108 * sizeof(Timings::ms));

Timings Timings::scaled(double factor) const {
    Timings t = *this;
    auto scale = [factor](ms &d) {
        // Each duration is rounded on its own and kept at 1 ms or more, so very small factors bend
        // the ratios: at 0.001, authTunnelStopPoll (200) rounds to 0 and becomes 1 while
        // authTunnelStopMax (2000) becomes 2, leaving room for two looks instead of ten.
        d = ms(std::max<long long>(1, std::llround(static_cast<double>(d.count()) * factor)));
    };
    // The pointers lead into the copy, so scale changes it in place. A field missing here would
    // keep its full length without a build error, as the assert above sees only the struct's size.
    for (ms *d : {&t.httpConnect, &t.httpIdle, &t.request, &t.quickRequest, &t.retryPauseStep,
                  &t.fastRetryMinimum, &t.startupPhase, &t.sharedAnswerWait, &t.sharedAnswerReuse,
                  &t.discoveryRequest, &t.slowProbe, &t.seedPoolGrace, &t.seedPoolRefresh, &t.seedPoolRefreshDelay,
                  &t.startupReuse, &t.dataFreshness, &t.authDataPoll,
                  &t.guardedCall, &t.configWait, &t.configStale, &t.membershipExpiryCheck,
                  &t.unreadNoticeRefresh, &t.unreadNoticeThrottle, &t.bonusStatusReuse, &t.bonusRefreshThrottle,
                  &t.referralRulesMaxAge,
                  &t.serviceLogPoll, &t.statusResubscribe, &t.permissionWait,
                  &t.networkChangeMinInterval, &t.probeJob, &t.probeTcpConnect, &t.probeTlsHandshake,
                  &t.probeFreshness, &t.probeRecentDrop, &t.serverPingConnect, &t.nodeSelectionDebounce, &t.nodeSelectionMinInterval,
                  &t.nodeSelectionResumeInterval, &t.connectProbeWait, &t.startWindow, &t.silentStopGrace,
                  &t.failedStartRetryBlock, &t.nodeSelectionBreaker, &t.stageResetDown,
                  &t.ruleSetRefreshDelay, &t.ruleSetRefreshMinInterval, &t.ruleSetConnect,
                  &t.ruleSetResponseHead, &t.ruleSetDownload, &t.tunnelStopPoll,
                  &t.tunnelStopMax, &t.tunnelBusyMax, &t.connectCheckDelay, &t.restartStopPoll,
                  &t.expiryStopPoll, &t.pendingDialogDelay, &t.pendingRecheck, &t.systemExtensionApproval,
                  &t.messengerShow, &t.messengerInfoShow, &t.messengerFade,
                   &t.entranceLong, &t.entranceShort, &t.entranceSidePanel, &t.pageTransition, &t.themeChange, &t.dialogFade, &t.panelOpen, &t.panelClose, &t.sectionExpand, &t.spinnerTurn, &t.tapDebounce, &t.supportSubmitTap, &t.ticketThreadRefresh, &t.threadScroll, &t.replySendTint, &t.devTapWindow, &t.devModeNoticeShow, &t.logoutSettle, &t.longPress, &t.uidCopiedShow, &t.loginGuidePulse, &t.themeSwitchSlide, &t.signInSuccessDelay,
                  &t.codeResendCountdown, &t.countdownTick, &t.codeFocusDelay, &t.resendTapGuard,
                  &t.pullReturn, &t.pullSpin, &t.deviceCardEntrance,
                  &t.connectPulse, &t.connectButtonResize, &t.connectLabelFade, &t.poseSwitchIn, &t.poseSwitchOut,
                  &t.logoutRevoke, &t.currentDeviceDelay, &t.authTunnelStopPoll,
                  &t.authTunnelStopMax, &t.landingCacheWait, &t.landingStartupWait, &t.landingSessionWait,
                  &t.landingGuestWait, &t.landingBonusWait, &t.landingFade, &t.landingCheckChange})
        scale(*d);
    return t;
}

}  // namespace orvo
