#pragma once

#include "platform/velkore/velkore.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvo::wayvane {

// Where the proxy core library comes from, and which files a privileged process
// may trust. Tests replace the checks; the defaults are the real ones.
struct CoreLibraryPolicy {
    // A process with raised capabilities (getauxval(AT_SECURE)).
    std::function<bool()> isPrivileged;
    // The library a privileged process loads, and the install prefix it must lie in:
    // found from where the running extension lies. Both empty when the extension does
    // not run from an install; `installProblem` then says why.
    std::string installedPath;
    std::string installPrefix;
    std::string installProblem;
    // The owner a privileged process requires of the library and its folders.
    uid_t trustedOwner = 0;
    // Why a privileged process may not trust the folders above the prefix, or empty.
    // Empty function: root must own each of them, and none may be writable by group
    // or others.
    std::function<std::string(const std::string &prefix)> checkAbovePrefix;
    // The stand-in of the build tree, used by an unprivileged process that does not
    // run from an install, when present.
    std::string buildTreePath;
    // The library path setting; empty: the environment setting, then the stand-in.
    std::string configuredPath;
    std::function<std::string()> environmentPath;

    static CoreLibraryPolicy defaults();
};

// Where an install that holds the extension at `executable` (a real path) keeps its
// proxy core: the prefix is what lies above the extension's folder of the install.
struct CoreInstall {
    std::string prefix;
    std::string library;
    std::string problem;  // why there is none
};
CoreInstall coreInstallFor(const std::string &executable);

// The loaded proxy core: every function of its C interface, resolved at load.
// Unloads the library when the last holder lets go.
class CoreLibrary {
public:
    struct LoadResult {
        std::shared_ptr<CoreLibrary> library;  // null on failure
        std::string error;                     // why it failed
        std::string path;                      // the path chosen
        bool ignoredOverride = false;          // a privileged process set a setting aside
    };

    static LoadResult load(const CoreLibraryPolicy &policy = CoreLibraryPolicy::defaults());

    // The path a load would choose under the policy, before any check.
    static std::string choosePath(const CoreLibraryPolicy &policy, bool *ignoredOverride = nullptr);

    // Whether a privileged process may load the file: a regular file inside the
    // install prefix, owned by the trusted owner and not writable by group or
    // others, as is every folder from the prefix down to it. Empty when it may.
    static std::string checkTrusted(const std::string &path, const CoreLibraryPolicy &policy);

    ~CoreLibrary();
    CoreLibrary(const CoreLibrary &) = delete;
    CoreLibrary &operator=(const CoreLibrary &) = delete;

    const VelkoreFunctions &api() const { return api_; }
    const std::string &path() const { return path_; }

    // Copies a text the core returned and releases it; NULL gives an empty text.
    std::string takeText(char *text) const;

private:
    CoreLibrary(void *handle, VelkoreFunctions api, std::string path);

    void *handle_;
    VelkoreFunctions api_;
    std::string path_;
};

}  // namespace orvo::wayvane
