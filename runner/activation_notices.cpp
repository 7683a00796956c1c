#include "runner/activation_notices.h"

#include "runner/veneer_bridge.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace orvo::runner {

namespace {
const QString kBlankLine = QStringLiteral("\n\n");
}

SysexNotice approvalNotice(const QString &vpn, const QString &sysex) {
    return {QStringLiteral("Allow the ") + vpn + QStringLiteral(" network extension / 请允许 ") + vpn +
                QStringLiteral(" 网络扩展"),
            QStringLiteral("macOS needs your permission once before the VPN can start. In System Settings, allow \"") +
                sysex +
                QStringLiteral("\" (macOS 15+: General › Login Items & Extensions › Network Extensions; earlier: "
                               "Privacy & Security), then the connection continues by itself.") +
                kBlankLine + QStringLiteral("macOS 需要你允许一次才能启动 VPN。请在「系统设置」里允许「") + sysex +
                QStringLiteral("」(macOS 15 以上:通用 › 登录项与扩展 › 网络扩展;更早版本:隐私与安全性),之后连接会自动继续。")};
}

SysexNotice restartNotice(const QString &vpn) {
    return {QStringLiteral("Restart required / 需要重启"),
            QStringLiteral("macOS will finish installing the ") + vpn +
                QStringLiteral(" network extension after the next restart.") + kBlankLine +
                QStringLiteral("macOS 会在下次重启后完成 ") + vpn + QStringLiteral(" 网络扩展的安装。")};
}

SysexNotice moveNotice(const QString &vpn, const QString &bundle) {
    return {QStringLiteral("Move ") + vpn + QStringLiteral(" to Applications / 请把 ") + vpn +
                QStringLiteral(" 移到「应用程序」"),
            QStringLiteral("macOS only installs network extensions from apps inside the Applications folder. Drag ") +
                bundle +
                QStringLiteral(" from the disk image (or Downloads) into Applications, open it from there, and "
                               "connect again.") +
                kBlankLine + QStringLiteral("macOS 只允许安装位于「应用程序」文件夹内的 App 的网络扩展。请把 ") +
                bundle + QStringLiteral(" 从磁盘映像(或「下载」)拖进「应用程序」,从那里打开后再连接。")};
}

void presentSysexNotice(const SysexNotice &notice) {
    QWidget *window = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    if (!window && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isWindow() && widget->isVisible() && !qobject_cast<QMessageBox *>(widget)) {
                window = widget;
                break;
            }
        }
    }
    if (!window) {
        bridgeLog(QStringLiteral("[VeneerBridge] ") + notice.title + QStringLiteral(": ") + notice.message);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QString(), notice.title, QMessageBox::Ok, window);
    box->setInformativeText(notice.message);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace orvo::runner
