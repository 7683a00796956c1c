/*
 * Turns the tunnel's status text and the busy flag into a visual state, and a state into its name
 * and its colours. visualStateOf() picks the state; stateName() and lookOf() then switch on it. In
 * both switches disconnected breaks out to the return at the end, so a value outside the
 * enumerators gets that name and that look too.
 */
#include "app/screens/connect/connection_visual_state.h"

namespace orvo {

using State = OrvoConnectionVisualState;

QString stateName(OrvoConnectionVisualState state) {
    switch (state) {
    case State::connecting: return QStringLiteral("connecting");
    case State::connected: return QStringLiteral("connected");
    case State::disconnecting: return QStringLiteral("disconnecting");
    case State::disconnected: break;
    }
    return QStringLiteral("disconnected");
}

QString toString(OrvoConnectionVisualState state) {
    return QStringLiteral("OrvoConnectionVisualState.") + stateName(state);
}

namespace connect_button {

// busy counts just where the text leaves the direction open: STARTING and STOPPING ignore it,
// STARTED with busy gives disconnecting, and an empty or unknown text with busy gives connecting.
// Matching is case-sensitive, so "started" counts as not running.
OrvoConnectionVisualState visualStateOf(const QString &status, bool busy) {
    if (status == QLatin1String("STARTING")) return State::connecting;
    if (status == QLatin1String("STOPPING")) return State::disconnecting;
    if (status == QLatin1String("STARTED")) return busy ? State::disconnecting : State::connected;
    return busy ? State::connecting : State::disconnected;
}

bool isTransitional(OrvoConnectionVisualState state) {
    return state == State::connecting || state == State::disconnecting;
}

// Each look is a function-local static, so the returned reference stays valid after the call.
const Look &lookOf(OrvoConnectionVisualState state) {
    static const Look disconnected{{QColor(0xB9, 0xE9, 0xE5), QColor(0x54, 0xD2, 0xC6), QColor(0x07, 0x5F, 0x59)},
                                   QColor(0x07, 0x5F, 0x59)};
    static const Look connecting{{QColor(0x54, 0xD2, 0xC6), QColor(0x8B, 0xE5, 0xDD), QColor(0x0A, 0xA8, 0x9D)},
                                 QColor(0x54, 0xD2, 0xC6)};
    static const Look connected{{QColor(0x9B, 0xE9, 0xE2), QColor(0x0A, 0xA8, 0x9D), QColor(0x07, 0x5F, 0x59)},
                                QColor(0x0A, 0xA8, 0x9D)};
    static const Look disconnecting{{QColor(0x07, 0x5F, 0x59), QColor(0x0A, 0xA8, 0x9D), QColor(0xB9, 0xE9, 0xE5)},
                                    QColor(0x07, 0x5F, 0x59)};
    switch (state) {
    case State::connecting: return connecting;
    case State::connected: return connected;
    case State::disconnecting: return disconnecting;
    case State::disconnected: break;
    }
    return disconnected;
}

}  // namespace connect_button

}  // namespace orvo
