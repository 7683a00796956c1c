#pragma once

class QUrl;

namespace orvo {

// Opens a link in the external application for it (the default browser for web links).
// The default launcher is the desktop's; tests install a recorder.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Whether something was launched.
    virtual bool open(const QUrl &url) = 0;

    // The installed launcher, or the desktop's.
    static UrlLauncher &current();
    // Installs the process-wide launcher (not owned); null puts the desktop's back.
    static void install(UrlLauncher *launcher);
};

// Whether a link may leave the application: http and https with a host, and mailto with
// an address. Links come from server text (notices, legal documents, support), so a
// file, script or custom-scheme link is never handed to the desktop.
bool isExternalLink(const QUrl &url);

// Opens a web or mail link through the launcher and answers whether it was launched;
// any other link is refused (false) and the refusal logged.
bool openExternalUrl(const QUrl &url);

}  // namespace orvo
