#pragma once

// The connection stage's visual state, as the connect button and the pose view show it.

#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>

namespace orvo {

// What the connection stage shows, derived from the tunnel state and the busy flag.
enum class OrvoConnectionVisualState { disconnected, connecting, connected, disconnecting };

// "OrvoConnectionVisualState.connected", as the value prints in logs and tests.
QString toString(OrvoConnectionVisualState state);
// The member's name alone ("connected"): the suffix of the keys that carry the state.
QString stateName(OrvoConnectionVisualState state);

namespace connect_button {

// A started tunnel that is busy is on its way down, a stopped one on its way up; a state
// text the client does not know counts as not running.
OrvoConnectionVisualState visualStateOf(const QString &status, bool busy);
// Only a change under way makes the button breathe.
bool isTransitional(OrvoConnectionVisualState state);

// The disc's gradient (top-left to bottom-right, three even stops) and the accent that
// the label's border and the fallback pose take.
struct Look {
    std::array<QColor, 3> gradient;
    QColor accent;
};
const Look &lookOf(OrvoConnectionVisualState state);

}  // namespace connect_button

}  // namespace orvo
