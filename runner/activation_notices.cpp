/*
 * Composes notices in English and Chinese about what a user must do before the network extension
 * can start, and presents them. Each builder returns a title and a message with the product name,
 * extension name or install prefix filled in. Presentation prefers a message box attached to an
 * existing window and falls back to the log when there is none.
 */
#include "runner/activation_notices.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace orvo::runner {

namespace {
const QString kBlankLine = QStringLiteral("\n\n");
}

// The Linux steps: the administrator approves in the pkexec prompt, the group that
// approval grants counts from the next login, and only a root-owned install prefix
// can hold an extension with raised capabilities.
SysexNotice approvalNotice(const QString &vpn, const QString &sysex) {
    return {QStringLiteral("Allow the ") + vpn + QStringLiteral(" network extension / 请允许 ") + vpn +
                QStringLiteral(" 网络扩展"),
            QStringLiteral("The VPN needs an administrator's permission once before it can start. In the administrator "
                           "prompt, allow \"") +
                sysex + QStringLiteral("\" for this user, then the connection continues by itself.") + kBlankLine +
                QStringLiteral("VPN 首次启动前需要管理员允许一次。请在管理员授权窗口中为当前用户允许「") + sysex +
                QStringLiteral("」,之后连接会自动继续。")};
}

SysexNotice restartNotice(const QString &vpn) {
    return {QStringLiteral("Log in again / 需要重新登录"),
            QStringLiteral("This user may start the ") + vpn +
                QStringLiteral(" network extension from the next login on. Log out and back in, then connect again.") +
                kBlankLine + QStringLiteral("当前用户从下次登录起即可启动 ") + vpn +
                QStringLiteral(" 网络扩展。请注销并重新登录,然后再连接。")};
}

SysexNotice moveNotice(const QString &vpn, const QString &prefix) {
    return {QStringLiteral("Install ") + vpn + QStringLiteral(" for all users / 请为所有用户安装 ") + vpn,
            QStringLiteral("The network extension is only activated from an install that only root can change. This "
                           "copy runs from ") +
                prefix +
                QStringLiteral(". Install it into a root-owned prefix (for example with sudo cmake --install), start it "
                               "from there, and connect again.") +
                kBlankLine + QStringLiteral("只有安装在仅 root 可修改的位置时,网络扩展才能被启用。当前副本运行于 ") + prefix +
                QStringLiteral("。请把它安装到 root 所有的安装前缀(例如用 sudo cmake --install),从那里启动后再连接。")};
}

void presentSysexNotice(const SysexNotice &notice) {
    // The application object may be missing or have no widget support. The cast then gives null,
    // and no widget function is called.
    QWidget *window = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    if (!window && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Message boxes are passed over because they may delete themselves on closing, which
            // would take a notice parented to them along.
            if (widget->isWindow() && widget->isVisible() && !qobject_cast<QMessageBox *>(widget)) {
                window = widget;
                break;
            }
        }
    }
    if (!window) {
        // The text goes through "%s", so a percent sign in a path is not read as a format.
        qInfo("%s", qUtf8Printable(QStringLiteral("[VeneerBridge] ") + notice.title + QStringLiteral(": ") + notice.message));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QString(), notice.title, QMessageBox::Ok, window);
    box->setInformativeText(notice.message);
    // Keeps characters such as '<' in an inserted name from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box frees itself when closed; if its parent window goes first, Qt's ownership deletes
    // it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec, so the caller goes on while the notice blocks only its own
    // window.
    box->open();
}

}  // namespace orvo::runner
