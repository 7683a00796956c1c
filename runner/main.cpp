#include "runner/app_delegate.h"
#include "runner/main_veneer_window.h"

#include <QtWidgets/QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char *argv[]) {
#if defined(__GLIBC__)
    // glibc raises its mmap threshold whenever a large block is freed; after that the
    // start-up's big short-lived buffers (the certificate bundle, decoded images, the
    // configuration documents) come from the heap and leave it fragmented, several MB that
    // never go back to the system. A fixed threshold keeps them in mappings of their own,
    // returned as soon as they are freed. Measured against glibc's own moving threshold:
    // the idle client keeps about 3.5 MiB less; the price is that every large buffer is
    // new memory, so a configuration of megabytes costs tens of milliseconds more on its
    // way to the tunnel (page faults), once per connect.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The application code runs on the main thread; only Qt's helpers (the network
    // thread, name lookups, the authority reader) allocate elsewhere, little and rarely.
    // glibc would give each of them an arena of its own, whose pages stay with the
    // process after their thread has gone; one arena for all reuses them.
    mallopt(M_ARENA_MAX, 1);
#endif
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("OrvoVPN"));
    // The account screens show it and sign-in tells the service.
    app.setApplicationVersion(QStringLiteral(ORVO_APP_VERSION));
    app.setWindowIcon(orvo::runner::applicationIcon());
    orvo::runner::AppDelegate::attach(app);

    orvo::runner::MainVeneerWindow window{QStringLiteral(ORVO_DISPLAY_NAME)};
    window.awakeFromNib();
    window.show();
    return app.exec();
}
