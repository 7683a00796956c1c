/*
 * Writes pictures into an album folder through one process-wide saver: the installed one, or a
 * folder saver built on first use. Each save checks access, then the name, then writes the file
 * whole or not at all. A separate function turns a code and a time into a file name fit for that
 * check.
 */
#include "app/screens/referral/image_saver.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryFile>

#include <stdexcept>

namespace orvo {

namespace {

ImageSaver *installed = nullptr;

const QString kAlbum = QStringLiteral("OrvoVPN");

}  // namespace

ImageSaver &ImageSaver::current() {
    if (installed) return *installed;
    // The pictures folder is looked up once, at the first call that finds nothing installed.
    static AlbumFolderSaver pictures(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    return pictures;
}

void ImageSaver::install(ImageSaver *saver) { installed = saver; }

AlbumFolderSaver::AlbumFolderSaver(QString root) : root_(std::move(root)) {}

QString AlbumFolderSaver::albumPath() const { return QDir(root_).filePath(kAlbum); }

bool AlbumFolderSaver::hasAccess() {
    if (root_.isEmpty()) return false;
    if (!QDir().mkpath(albumPath())) return false;
    // Creating a file is what proves the folder writable; the probe removes itself at the end of
    // the scope.
    QTemporaryFile probe(QDir(albumPath()).filePath(QStringLiteral(".access-XXXXXX")));
    return probe.open();
}

bool AlbumFolderSaver::requestAccess() { return hasAccess(); }

QString AlbumFolderSaver::save(const QByteArray &png, const QString &fileName) {
    if (!hasAccess()) throw std::runtime_error("the pictures folder cannot be written");
    const QDir album(albumPath());
    const QString path = QDir::cleanPath(album.filePath(fileName));
    const QString inside = QDir::cleanPath(album.absolutePath()) + QLatin1Char('/');
    // The slash test refuses a subfolder such as "a/b.png"; the prefix test refuses "..", which
    // has no slash but resolves to the parent.
    if (fileName.contains(QLatin1Char('/')) || !path.startsWith(inside))
        throw std::runtime_error("the file name leaves the album");
    if (QFileInfo::exists(path)) throw std::runtime_error("a picture of that name exists");
    // The bytes go to a temporary file that commit renames, so a failed write leaves no partial
    // picture under the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    if (file.write(png) != png.size() || !file.commit()) throw std::runtime_error(file.errorString().toStdString());
    return path;
}

QString posterFileName(const QString &code, qint64 epochMs) {
    QString safe;
    for (const QChar c : code.trimmed()) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'_' || c == u'-';
        safe += plain ? c : QChar(u'_');
    }
    safe.truncate(64);
    // No percent sign survives the loop above, so the second arg cannot hit a marker inside the
    // code.
    return QStringLiteral("orvovpn_referral_%1_%2.png").arg(safe).arg(epochMs);
}

}  // namespace orvo
