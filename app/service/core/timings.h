#pragma once

#include <chrono>

namespace orvo {

// Every duration and limit of the application code, in one place, so tests can
// shorten them all at once. Code reads Timings::current() when it starts a timer or
// checks an age; it never keeps a copy.
struct Timings {
    using ms = std::chrono::milliseconds;

    // HTTP transport
    ms httpConnect{10'000};        // opening a connection (TCP, proxy tunnel, TLS)
    ms httpIdle{45'000};           // pooled connections idle longer are closed
    // Request routine
    ms request{30'000};            // one attempt
    ms quickRequest{8'000};        // one attempt of a start-up call
    ms retryPauseStep{2'000};      // pause before retry k is k x this
    ms fastRetryMinimum{2'000};    // time an attempt must have left for the fast retry
    // Start-up phase and request sharing
    ms startupPhase{60'000};
    ms sharedAnswerWait{34'000};
    ms sharedAnswerReuse{30'000};
    // Endpoint discovery
    ms discoveryRequest{10'000};   // each signpost, seed-pool and verification request
    ms slowProbe{1'500};
    ms seedPoolGrace{2'000};
    ms seedPoolRefresh{24 * 3'600'000};
    ms seedPoolRefreshDelay{10'000};  // after a start-up that asked no signpost
    // Start-up sequence and the account data's freshness
    ms startupReuse{30'000};       // a sequence that ended with an endpoint is not re-run sooner
    ms dataFreshness{300'000};     // held envelopes are answered without a request this long
    ms authDataPoll{50};           // a second data load looks this often whether the first ended
    // Account data
    ms guardedCall{30'000};
    ms configWait{4'000};
    ms configStale{24 * 3'600'000};
    ms membershipExpiryCheck{60'000};
    ms unreadNoticeRefresh{300'000};
    ms unreadNoticeThrottle{60'000}; // the timer's and resume's count requests, across all bells
    ms logoutRevoke{5'000};       // sign-out waits this long for the service to unbind the device
    ms currentDeviceDelay{200};    // the current-device read waits this long before marking
    ms authTunnelStopPoll{200};    // a sign-in looks this often whether the stopped tunnel is down
    ms authTunnelStopMax{2'000};   // and waits at most this long (ten looks) before it goes on
    ms bonusStatusReuse{30'000};      // the authenticated-data load's bonus list stands in this long (inclusive)
    ms bonusRefreshThrottle{300'000}; // a background bonus refresh runs at most this often unless forced
    ms referralRulesMaxAge{3'600'000}; // the referral rule document and its digest are fetched again when older
    // VPN control
    ms serviceLogPoll{1'000};
    ms statusResubscribe{300};
    ms permissionWait{800};
    ms networkChangeMinInterval{1'000};
    ms probeJob{12'000};
    ms probeTcpConnect{3'000};
    ms probeTlsHandshake{4'000};
    ms probeFreshness{900'000};    // a node's probe record counts this long
    ms probeRecentDrop{5'000};     // records this young may predate a network change
    ms serverPingConnect{4'000};   // a zone-list ping's TCP connect once the name is resolved
    ms nodeSelectionDebounce{1'500};
    ms nodeSelectionMinInterval{60'000};     // a background pass skips nodes probed this recently
    ms nodeSelectionResumeInterval{450'000}; // the same after the window returns: half the freshness
    ms connectProbeWait{500};                // longest a connect waits for its on-demand probes
    ms startWindow{60'000};                  // a reorder older than this arms no start window, and an
                                             // armed window without STARTING lapses after it
    ms silentStopGrace{5'000};               // a start call that failed without a state change
    ms failedStartRetryBlock{120'000};       // a connect this soon after a counted failure is not reordered
    ms nodeSelectionBreaker{24 * 3'600'000}; // reordering stays off this long after repeated failures
    ms stageResetDown{1'800'000};            // down this long, the next reorder starts at stage 0 again
    ms ruleSetRefreshDelay{600'000};
    ms ruleSetRefreshMinInterval{24 * 3'600'000};
    ms ruleSetConnect{15'000};      // opening a rule-set download's connection
    ms ruleSetResponseHead{30'000}; // a rule-set download's answer head after the request
    ms ruleSetDownload{120'000};    // a whole rule-set download: a slow trickle is not waited out
    ms tunnelStopPoll{300};
    ms tunnelStopMax{5'000};
    ms tunnelBusyMax{30'000};      // a start or stop that no status event ends is re-checked then
    ms connectCheckDelay{5'000};
    ms restartStopPoll{200};       // a restart after a zone change looks this often whether the stop is done (20 looks)
    ms expiryStopPoll{100};        // the stop of an expired membership's tunnel is looked at this often (20 looks)
    ms pendingDialogDelay{5'000};  // a connect still pending this long is explained in a dialog
    ms pendingRecheck{1'000};      // the due dialog waits for the window to be in front, looking this often
    ms systemExtensionApproval{300'000};
    // Shell
    ms messengerShow{2'500};
    ms messengerInfoShow{1'500};
    ms messengerFade{150};         // a message fades in this long before its time starts
    ms entranceLong{800};          // a page's content fades in (long and short variants)
    ms entranceShort{500};
    ms entranceSidePanel{600};     // a page's side panel fades and slides in
    ms pageTransition{300};        // a page fades or slides in (and out again when popped)
    ms themeChange{200};           // the colours move from one theme to the other
    ms dialogFade{150};            // a dialog fades in over its barrier
    ms panelOpen{250};             // a bottom panel slides up over its barrier
    ms panelClose{200};            // and down again when it closes (or springs back after a drag)
    ms sectionExpand{200};         // a collapsible section opens or closes, its chevron turns
    ms spinnerTurn{1'333};         // one turn of a progress circle
    ms tapDebounce{500};
    ms supportSubmitTap{1'000};     // one new support ticket per this long, whatever the button shows
    ms ticketThreadRefresh{10'000}; // an open ticket's thread is reloaded this often
    ms threadScroll{300};          // the thread glides to its newest message
    ms replySendTint{200};         // the send button turns grey while a reply is on its way, and back
    ms pullReturn{400};            // a pulled list springs back (or to its hold while refreshing)
    ms pullSpin{1200};             // one turn of the logo while a pulled list refreshes
    ms deviceCardEntrance{1'200};  // the device cards come in one after another over this
    ms uidCopiedShow{4'000};       // the profile's "copied" note under the user id stays this long
    ms loginGuidePulse{1'200};     // one way of the sign-in card's pulse while it guides the user there
    ms themeSwitchSlide{200};      // the theme switch's knob slides between its two ends
    ms devTapWindow{2'000};        // taps of the hidden service-log switch count together this close
    ms devModeNoticeShow{3'000};   // the message that the service-log switch went on stays this long
    ms logoutSettle{100};          // after a sign-out the profile redraws this long before it reports and moves
    ms longPress{500};             // a press held this long counts as a long press (the poster's save)
    ms signInSuccessDelay{500};    // the success message shows this long before the dashboard opens
    ms codeResendCountdown{60'000}; // after a resend the sign-up's code cannot be sent again this long
    ms countdownTick{1'000};       // a countdown steps down this often
    ms codeFocusDelay{300};        // the first code box takes the focus once the code step slid in this far
    ms resendTapGuard{1'000};      // one code resend per this long, however often the link is tapped
    // Connection stage
    ms connectPulse{1'050};        // one way of the connect button's breathing while a change is under way
    ms connectButtonResize{350};   // the button's disc follows a new size
    ms connectLabelFade{260};      // the button's label pill changes and its text cross-fades
    ms poseSwitchIn{480};          // a new pose picture comes in
    ms poseSwitchOut{340};         // and the old one goes
    // Landing: the longest each readiness wait lasts before the screen moves on
    ms landingCacheWait{1'500};    // the cache's load, for the fast path
    ms landingStartupWait{8'000};  // the start-up sequence
    ms landingSessionWait{8'000};  // the quick session check
    ms landingGuestWait{10'000};   // the silent guest account
    ms landingBonusWait{8'000};    // the bonus list
    ms landingFade{420};           // the scene fades out before the dashboard opens
    ms landingCheckChange{220};    // a check's icon moves between its waiting and ready looks

    // The process-wide set. Tests replace it (see Timings::scaled) and restore it.
    static Timings &current();

    // A copy with every duration multiplied by factor (at least 1 ms each).
    Timings scaled(double factor) const;
};

}  // namespace orvo
