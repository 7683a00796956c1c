#pragma once

// The three notices of the system-extension activation, in English and Simplified
// Chinese, and how they reach the user.

#include <QtCore/QString>

namespace orvo::runner {

struct SysexNotice {
    QString title;
    QString message;
};

SysexNotice approvalNotice(const QString &vpnDisplayName, const QString &sysexDisplayName);
SysexNotice restartNotice(const QString &vpnDisplayName);
// `installPrefix`: where this copy of the application runs from.
SysexNotice moveNotice(const QString &vpnDisplayName, const QString &installPrefix);

// A window-modal box on the active window, else the first window; with no window at
// all, a log line "[VeneerBridge] <title>: <message>".
void presentSysexNotice(const SysexNotice &notice);

}  // namespace orvo::runner
