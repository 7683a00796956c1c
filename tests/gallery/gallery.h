#pragma once

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QImage;

namespace orvo::gallery {

// One picture the gallery takes.
struct Shot {
    QString name;      // file name without ".png"
    QString location;  // a route's location; empty for a dialog or message
    // Shows a dialog or message on the root; returns what takes it down again. Null for
    // a route. A shot whose part has not landed yet has neither location nor show.
    std::function<std::function<void()>()> show;
};

// What became of one shot in one variant.
struct ShotResult {
    QString variant;  // "en-light-836x517"
    QString name;
    QString file;
    QString landedAs;  // the location the router ended on, for a route
    bool notLanded = false;
    QString failure;   // empty: fine
};

// A warning is allowed when it matches the pattern; every entry says why.
struct AllowedWarning {
    const char *pattern;
    const char *reason;
};
const QList<AllowedWarning> &allowedWarnings();

// The application, started by its own entry point offscreen on the demo's fixtures (an
// in-process demo service over the HTTPS double) as the demo's guest, with the shell's
// animations shortened; it grabs every route of the router and the main dialogs in each
// language, theme and size, into <out>/<lang>-<theme>-<W>x<H>/<name>.png.
class Gallery {
public:
    struct Options {
        QString dataFolder;
        QString outFolder;
        QStringList languages{QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("zh")};
        QStringList themes{QStringLiteral("light"), QStringLiteral("dark")};
        QList<QSize> sizes{QSize(836, 517), QSize(1280, 800)};
    };

    explicit Gallery(Options options);
    ~Gallery();

    // Empty when the world stands (demo, root, guest session).
    QString start();
    QList<ShotResult> takeAll();
    // Warnings no allow-list entry covers, in order.
    QStringList unexpectedWarnings() const;

    struct World;

private:
    Options options_;
    std::unique_ptr<World> world_;
};

// Why the picture is no screen: a size other than `size`, or a single colour. Empty
// when it is fine.
QString pictureProblem(const QImage &image, QSize size);

}  // namespace orvo::gallery
