// screen_gallery: every route and the main dialogs of the client, on the demo's fixtures,
// as PNG files in build/screens/<lang>-<theme>-<size>/ (tools/screens.sh). It fails on a
// warning no allow-list entry covers, a picture missing, mis-sized or of one colour, or a
// right-to-left picture with a text that starts at the left;
// a route whose screen has not landed yet is listed as such and spared the picture check.

#include "tests/gallery/gallery.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The version the client shows, as the runner sets it.
    app.setApplicationVersion(QStringLiteral(ORVO_APP_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders every screen of the client into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Where the pictures go."), QStringLiteral("folder"),
                                 QStringLiteral(ORVO_GALLERY_OUT));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The demo's fixtures."), QStringLiteral("folder"),
                                  QStringLiteral(ORVO_DEMO_DATA));
    parser.addOptions({out, data});
    parser.process(app);

    orvo::gallery::Gallery::Options options;
    options.outFolder = parser.value(out);
    options.dataFolder = parser.value(data);
    orvo::gallery::Gallery gallery(options);
    if (const QString why = gallery.start(); !why.isEmpty()) {
        std::fprintf(stderr, "screen_gallery: %s\n", qUtf8Printable(why));
        return 1;
    }
    const auto results = gallery.takeAll();

    int failures = 0;
    QStringList notLanded;
    QFile index(options.outFolder + QStringLiteral("/index.txt"));
    index.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const auto &r : results) {
        QString line = r.variant + QLatin1Char(' ') + r.name;
        if (!r.landedAs.isEmpty()) line += QStringLiteral(" (at %1)").arg(r.landedAs);
        if (r.notLanded) {
            line += QStringLiteral(": not landed yet");
            if (!notLanded.contains(r.name)) notLanded << r.name;
        } else if (!r.failure.isEmpty()) {
            line += QStringLiteral(": FAILED: ") + r.failure;
            ++failures;
            std::fprintf(stderr, "screen_gallery: %s\n", qUtf8Printable(line));
        } else {
            line += QStringLiteral(": ok");
        }
        index.write(line.toUtf8() + '\n');
    }
    index.close();
    const QStringList warnings = gallery.unexpectedWarnings();
    for (const QString &w : warnings) std::fprintf(stderr, "screen_gallery: unexpected warning: %s\n", qUtf8Printable(w));
    std::printf("screen_gallery: %lld pictures in %s (list: index.txt); not landed yet: %s\n",
                static_cast<long long>(results.size()), qUtf8Printable(options.outFolder),
                notLanded.isEmpty() ? "none" : qUtf8Printable(notLanded.join(QStringLiteral(", "))));
    std::fflush(stdout);
    return failures == 0 && warnings.isEmpty() ? 0 : 1;
}
