/*
 * Lets web and mail links out of the application and keeps other links in. openExternalUrl puts a
 * link through isExternalLink before it asks UrlLauncher::current() to open it, so a replaced
 * launcher is handed accepted links alone on that path.
 */
#include "app/shell/url_launcher.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace orvo {

namespace {

class DesktopLauncher final : public UrlLauncher {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// Not owned: a launcher has to be uninstalled before it is destroyed, or current() would return a
// dangling reference.
UrlLauncher *installed = nullptr;

}  // namespace

UrlLauncher &UrlLauncher::current() {
    static DesktopLauncher desktop;
    return installed ? *installed : desktop;
}

void UrlLauncher::install(UrlLauncher *launcher) { installed = launcher; }

bool isExternalLink(const QUrl &url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return !url.host().isEmpty();
    // A mailto link has no host; its address is the path. "mailto:?subject=x" has an empty path
    // and is refused.
    if (scheme == u"mailto") return !url.path().isEmpty();
    return false;
}

bool openExternalUrl(const QUrl &url) {
    if (!isExternalLink(url)) {
        // The scheme only: the rest of a refused link is nobody's business in a log.
        qWarning().noquote() << QStringLiteral("[UrlLauncher] refused a link with scheme \"%1\"")
                                    .arg(url.scheme().left(32));
        return false;
    }
    const bool launched = UrlLauncher::current().open(url);
    if (!launched) qWarning().noquote() << QStringLiteral("[UrlLauncher] nothing could open the %1 link").arg(url.scheme());
    return launched;
}

}  // namespace orvo
