/*
 * Finds the proxy core's shared library, decides whether this process may load it, and binds its C
 * functions for callers. load drives the work: choosePath picks one path from the policy, a
 * privileged process puts that path through checkTrusted and an identity check, and after dlopen
 * the symbols go into a table owned by the new CoreLibrary. Problems travel as text, where an
 * empty string means no objection, and load hands them back in its result. The function pointers
 * stay usable only while someone holds the CoreLibrary, since its destructor unloads the library.
 */
#include "wayvane/core_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef ORVO_VELKORE_BUILD_PATH
#define ORVO_VELKORE_BUILD_PATH ""
#endif

namespace orvo::wayvane {

namespace {

constexpr const char *kPathSetting = "ORVO_VELKORE_LIBRARY";

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string realPath(const std::string &path, std::string &error) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        error = path + ": " + errnoText(errno);
        return {};
    }
    return resolved;
}

// Gives the first objection, or an empty string. Mode 0755 passes the write test, while 0775 fails
// on the group bit and 0757 on the others bit. A symbolic link seen through lstat is neither a
// folder nor a regular file, so it is refused.
std::string checkEntry(const std::string &path, const struct stat &info, uid_t owner, bool folder) {
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return path + (folder ? " is not a folder" : " is not a regular file");
    if (info.st_uid != owner) return path + " is owned by uid " + std::to_string(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return path + " is writable by group or others";
    return {};
}

// T is deduced from the slot, so the field's declared type must match the function the library
// exports. missing keeps the first absent name, which lets load ask for all the names and test
// once at the end.
template <typename T>
bool resolve(void *handle, const char *name, T &slot, std::string &missing) {
    void *symbol = ::dlsym(handle, name);
    if (!symbol) {
        if (missing.empty()) missing = name;
        return false;
    }
    slot = reinterpret_cast<T>(symbol);
    return true;
}

// Root must own every folder from / down to the prefix's parent, and none may be
// writable by group or others: whoever could change one could put another prefix there.
std::string checkRootOwnedAbove(const std::string &prefix) {
    std::string current = "/";
    std::size_t pos = 0;
    // For /opt/orvo the loop checks / and then /opt, and stops when current becomes the prefix
    // itself, which checkTrusted examines under its own owner rule. A prefix of / leaves nothing
    // to check here.
    while (current != prefix) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) return current + ": " + errnoText(errno);
        if (auto problem = checkEntry(current, info, 0, true); !problem.empty()) return problem;
        std::size_t next = prefix.find('/', pos + 1);
        current = prefix.substr(0, next);
        pos = next == std::string::npos ? prefix.size() : next;
    }
    return {};
}

}  // namespace

CoreInstall coreInstallFor(const std::string &executable) {
    static const std::string folder = "/" ORVO_WAYVANE_INSTALL_DIR;
    CoreInstall install;
    const std::size_t slash = executable.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : executable.substr(0, slash);
    // The comparison includes the leading slash, so a match starts at a folder boundary: with an
    // install folder of lib/ext, /opt/a/lib/ext/run gives the prefix /opt/a, while
    // /opt/mylib/ext/run is turned down.
    if (parent.size() < folder.size() || parent.compare(parent.size() - folder.size(), folder.size(), folder) != 0) {
        install.problem = executable + " does not lie in the folder " ORVO_WAYVANE_INSTALL_DIR " of an install";
        return install;
    }
    install.prefix = parent.substr(0, parent.size() - folder.size());
    install.library = install.prefix + "/" ORVO_VELKORE_INSTALL_FILE;
    // Comes after library is built: for an install at the file system root, the empty prefix gives
    // a path with one leading slash, and only then becomes /, which realpath can resolve.
    if (install.prefix.empty()) install.prefix = "/";
    return install;
}

CoreLibraryPolicy CoreLibraryPolicy::defaults() {
    CoreLibraryPolicy policy;
    policy.isPrivileged = [] { return ::getauxval(AT_SECURE) != 0; };
    // The kernel's own record of the running file, whatever name started it.
    std::string error;
    const std::string self = realPath("/proc/self/exe", error);
    const CoreInstall install =
        self.empty() ? CoreInstall{{}, {}, "cannot tell where the extension lies: " + error} : coreInstallFor(self);
    policy.installedPath = install.library;
    policy.installPrefix = install.prefix;
    policy.installProblem = install.problem;
    policy.trustedOwner = 0;
    policy.buildTreePath = ORVO_VELKORE_BUILD_PATH;
    policy.environmentPath = [] {
        // secure_getenv gives null in a process with raised capabilities, so there the environment
        // setting reads as empty.
        const char *value = ::secure_getenv(kPathSetting);
        return std::string(value ? value : "");
    };
    return policy;
}

std::string CoreLibrary::choosePath(const CoreLibraryPolicy &policy, bool *ignoredOverride) {
    std::string configured = policy.configuredPath;
    if (configured.empty() && policy.environmentPath) configured = policy.environmentPath();
    bool privileged = policy.isPrivileged && policy.isPrivileged();
    // Set only when an override was present and is being dropped. The privileged choice below is
    // returned even when empty, which load reports as an error without trying the build tree.
    if (ignoredOverride) *ignoredOverride = privileged && !configured.empty();
    // Settings and the environment belong to the user, who must not choose the code
    // that runs with the extension's capabilities.
    if (privileged) return policy.installedPath;
    if (!configured.empty()) return configured;
    // An installed extension takes its own install's core, even while the build tree
    // it came from is still there.
    if (!policy.installedPath.empty()) return policy.installedPath;
    if (!policy.buildTreePath.empty() && ::access(policy.buildTreePath.c_str(), F_OK) == 0)
        return policy.buildTreePath;
    return {};
}

std::string CoreLibrary::checkTrusted(const std::string &path, const CoreLibraryPolicy &policy) {
    std::string error;
    std::string prefix = realPath(policy.installPrefix, error);
    if (prefix.empty()) return "install prefix " + error;
    const std::string above = policy.checkAbovePrefix ? policy.checkAbovePrefix(prefix) : checkRootOwnedAbove(prefix);
    if (!above.empty()) return above;
    std::string target = realPath(path, error);
    if (target.empty()) return error;
    // The added slash keeps a sibling out: with the prefix /opt/orvo, /opt/orvo2/core.so does not
    // match /opt/orvo/. The root prefix skips the test because it contains every absolute path.
    if (prefix != "/" && target.compare(0, prefix.size() + 1, prefix + "/") != 0)
        return target + " is outside the install prefix " + prefix;

    // Every folder from the prefix down to the file, then the file itself.
    std::string current = prefix;
    std::size_t pos = prefix == "/" ? 0 : prefix.size();
    // With the prefix /opt/orvo and the target /opt/orvo/lib/core.so, pos starts at 9 and the
    // rounds check /opt/orvo, /opt/orvo/lib and then the file. Only the last must be a regular
    // file, and passing it is the one way to return empty.
    for (;;) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) return current + ": " + errnoText(errno);
        bool folder = current != target;
        if (auto problem = checkEntry(current, info, policy.trustedOwner, folder); !problem.empty()) return problem;
        if (!folder) return {};
        std::size_t next = target.find('/', pos + 1);
        current = target.substr(0, next);
        pos = next == std::string::npos ? target.size() : next;
    }
}

CoreLibrary::LoadResult CoreLibrary::load(const CoreLibraryPolicy &policy) {
    LoadResult result;
    result.path = choosePath(policy, &result.ignoredOverride);
    if (result.path.empty()) {
        result.error = policy.installProblem.empty() ? "no proxy core library path"
                                                     : "no proxy core library: " + policy.installProblem;
        return result;
    }

    void *handle = nullptr;
    if (policy.isPrivileged && policy.isPrivileged()) {
        if (auto problem = checkTrusted(result.path, policy); !problem.empty()) {
            result.error = "refusing to load " + result.path + ": " + problem;
            return result;
        }
        // Load the very file that was checked: open it once and hand the loader the
        // open descriptor, so a rename between the check and the load changes nothing.
        std::string error;
        std::string target = realPath(result.path, error);
        int fd = target.empty() ? -1 : ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            result.error = "cannot open " + result.path + ": " + (error.empty() ? errnoText(errno) : error);
            return result;
        }
        struct stat opened {}, checked {};
        // Device and inode together identify a file, so a match means the open descriptor and the
        // name refer to the same one. Owner and mode are then tested on the descriptor's own data.
        bool same = ::fstat(fd, &opened) == 0 && ::lstat(target.c_str(), &checked) == 0 &&
                    opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino;
        if (same) same = checkEntry(target, opened, policy.trustedOwner, false).empty();
        if (!same) {
            ::close(fd);
            result.error = "refusing to load " + result.path + ": it changed while being checked";
            return result;
        }
        std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
        // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps
        // the core's symbols out of the lookup for libraries loaded afterwards. The mapping
        // outlives the descriptor, so that can be closed at once.
        handle = ::dlopen(viaDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::close(fd);
    } else {
        handle = ::dlopen(result.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        const char *why = ::dlerror();
        result.error = "cannot load " + result.path + ": " + (why ? why : "unknown error");
        return result;
    }

    VelkoreFunctions api{};
    std::string missing;
    resolve(handle, "ClearServiceError", api.ClearServiceError, missing);
    resolve(handle, "Setup", api.Setup, missing);
    resolve(handle, "RedirectStderr", api.RedirectStderr, missing);
    resolve(handle, "SetMemoryLimit", api.SetMemoryLimit, missing);
    resolve(handle, "GetTunnelOptions", api.GetTunnelOptions, missing);
    resolve(handle, "NewService", api.NewService, missing);
    resolve(handle, "LibvelkoreGetLastError", api.LibvelkoreGetLastError, missing);
    resolve(handle, "ServiceStart", api.ServiceStart, missing);
    resolve(handle, "ServiceNeedWIFIState", api.ServiceNeedWIFIState, missing);
    resolve(handle, "ServiceClose", api.ServiceClose, missing);
    resolve(handle, "ServicePause", api.ServicePause, missing);
    resolve(handle, "ServiceWake", api.ServiceWake, missing);
    resolve(handle, "LibvelkoreUpdateDefaultInterface", api.LibvelkoreUpdateDefaultInterface, missing);
    resolve(handle, "FreeString", api.FreeString, missing);
    if (!missing.empty()) {
        ::dlclose(handle);
        result.error = result.path + " is not a proxy core library: it lacks " + missing;
        return result;
    }
    // From here the CoreLibrary owns handle and closes it; an exit between a successful dlopen and
    // this line has to call dlclose itself.
    result.library.reset(new CoreLibrary(handle, api, result.path));
    return result;
}

CoreLibrary::CoreLibrary(void *handle, VelkoreFunctions api, std::string path)
    : handle_(handle), api_(api), path_(std::move(path)) {}

CoreLibrary::~CoreLibrary() {
    if (handle_) ::dlclose(handle_);
}

// The copy is made first because FreeString ends the life of the buffer. The caller must not use
// or free text afterwards.
std::string CoreLibrary::takeText(char *text) const {
    if (!text) return {};
    std::string copy(text);
    api_.FreeString(text);
    return copy;
}

}  // namespace orvo::wayvane
