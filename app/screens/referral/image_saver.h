#pragma once

// Saving a picture into the user's pictures. The photo library of the platform is, on
// this desktop, the folder "OrvoVPN" under the pictures folder: access means that folder
// can be made and written (there is nobody to ask, so a request checks again).

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace orvo {

class ImageSaver {
public:
    virtual ~ImageSaver() = default;
    virtual bool hasAccess() = 0;
    virtual bool requestAccess() = 0;
    // Writes the PNG under the name into the album; answers the path. Throws with the
    // reason when it cannot.
    virtual QString save(const QByteArray &png, const QString &fileName) = 0;

    // The installed saver, or the album under the user's pictures folder.
    static ImageSaver &current();
    // Installs the process-wide saver (not owned); null puts the default back.
    static void install(ImageSaver *saver);
};

// The album "OrvoVPN" inside a root folder (the pictures folder, or a test's own).
class AlbumFolderSaver : public ImageSaver {
public:
    explicit AlbumFolderSaver(QString root);
    QString albumPath() const;
    bool hasAccess() override;
    bool requestAccess() override;
    // Never over an existing file, never outside the album.
    QString save(const QByteArray &png, const QString &fileName) override;

private:
    QString root_;
};

// "orvovpn_referral_<code>_<ms>.png" with the code trimmed, every character outside
// [A-Za-z0-9_-] replaced by "_" and cut to 64: the code comes from the service.
QString posterFileName(const QString &code, qint64 epochMs);

}  // namespace orvo
