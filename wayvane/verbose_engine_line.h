#pragma once

#include <QtCore/QStringView>

namespace orvo::wayvane {

// Whether a line of the proxy core's log is its debug or trace chatter: it begins
// with "DEBUG" or "TRACE" once at most one leading colour escape is removed.
bool isVerboseEngineLine(QStringView line);

}  // namespace orvo::wayvane
