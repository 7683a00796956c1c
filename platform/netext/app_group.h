#pragma once

#include <QtCore/QString>

#include <optional>

namespace orvo::platform {

// App-group containers: one private folder per group id that the runner and the
// extension both reach. They live under the user's own data folder (found from the
// password database, never from $HOME), or under ORVO_APP_GROUP_ROOT in an ordinary
// process (tests). Folders are the user's own and owner-only.
class AppGroup {
public:
    // The folder that holds every container.
    static std::optional<QString> containerRoot();

    // The container of `groupId`, created when missing. None for an id that is not a
    // plain name (letters, digits, '.', '-', '_'), or when the folder cannot be made
    // private to the user (it is a link, someone else owns it, creation failed).
    static std::optional<QString> containerPath(const QString &groupId);

    static bool isValidGroupId(const QString &groupId);
};

}  // namespace orvo::platform
