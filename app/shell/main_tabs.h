#pragma once

#include <QtCore/QString>

#include <functional>

namespace orvo::main_tabs {

// The three main tabs, in index order: dashboard, membership, profile.
inline constexpr int kCount = 3;
// The rail replaces the bottom bar from this window width on.
inline constexpr qreal kRailMinWindowWidth = 960;
inline constexpr qreal kBarHeight = 68;

// The tab's location ("/dashboard", "/shop", "/profile").
QString locationOf(int index);
// The tab a location belongs to, by its prefix; anything else is the dashboard.
int indexForLocation(const QString &location);
// Whether a window this wide shows the side rail (else the bottom bar).
bool useRail(qreal windowWidth);
// The rail's width at a text scale: 190 at 1, growing 60 per unit, at most 240.
qreal railWidth(qreal textScale);

// A tap on tab `index` while `current` is shown: the current tab does nothing; another
// fires the light haptic and goes to the tab's location. Answers whether it navigated.
bool select(int index, int current, const std::function<void(const QString &location)> &go);

}  // namespace orvo::main_tabs
