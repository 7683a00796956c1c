/*
 * Ties the tabs to their locations and sizes the rail; locationOf() and indexForLocation() must
 * agree on each index and prefix.
 */
#include "app/shell/main_tabs.h"

#include "app/shell/haptics.h"

#include <algorithm>

namespace orvo::main_tabs {

QString locationOf(int index) {
    switch (index) {
    case 1: return QStringLiteral("/shop");
    case 2: return QStringLiteral("/profile");
    default: return QStringLiteral("/dashboard");
    }
}

int indexForLocation(const QString &location) {
    if (location.startsWith(QLatin1String("/shop"))) return 1;
    if (location.startsWith(QLatin1String("/profile"))) return 2;
    return 0;
}

bool useRail(qreal windowWidth) { return windowWidth >= kRailMinWindowWidth; }

// A scale of 1.5 gives 220; 2 would give 250 and is held at 240, and scales below 1 stay at 190.
qreal railWidth(qreal textScale) { return std::clamp((textScale - 1) * 60 + 190, 190.0, 240.0); }

bool select(int index, int current, const std::function<void(const QString &location)> &go) {
    if (index == current || index < 0 || index >= kCount) return false;
    lightHaptic();
    if (go) go(locationOf(index));
    return true;
}

}  // namespace orvo::main_tabs
