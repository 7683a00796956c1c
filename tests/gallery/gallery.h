#pragma once

#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QImage;
class QWidget;

namespace orvo::gallery {

// One picture the gallery takes.
struct Shot {
    QString name;      // file name without ".png"
    QString location;  // a route's location; empty for a dialog or message
    // Shows a dialog or message on the root; returns what takes it down again. Null for
    // a route. A shot whose part has not landed yet has neither location nor show.
    std::function<std::function<void()>()> show;
    // Taken after every other shot of the gallery, once the developer switch is on: the
    // switch has no way back, and the pages it adds to would change.
    bool afterDeveloperSwitch = false;
};

// The objectName of the widget a shot is a picture of; empty when the shot names none.
QString subjectOf(const QString &shot);
// Why the widget named `subject` is not in the picture of `root`: there is none, none is
// shown, or less than half of each shows inside the window and the areas that clip it.
// Empty when one is there.
QString subjectProblem(const QWidget *root, const QString &subject);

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
        // Pictured in the light theme only: they differ from a language above in their
        // texts alone (Simplified Chinese beside the Traditional pictures).
        QStringList lightOnlyLanguages{QStringLiteral("zh_SG")};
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
