#include "runner/main_veneer_window.h"

#include <QtWidgets/QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("OrvoVPN"));
    // The account screens show it and sign-in tells the service.
    app.setApplicationVersion(QStringLiteral(ORVO_APP_VERSION));
    // Closing the main window quits the application.
    app.setQuitOnLastWindowClosed(true);

    orvo::runner::MainVeneerWindow window{QStringLiteral(ORVO_DISPLAY_NAME)};
    window.awakeFromNib();
    window.show();
    return app.exec();
}
