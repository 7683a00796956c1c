// Activation through the install helper, with the helper run, the location check
// and the installed state scripted: no test ever runs pkexec.

#include "platform/sysext/helper_extension_manager.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace orvo::platform;
using orvo::test::waitUntil;

namespace {

const QString kIdentifier = QStringLiteral("com.hestral.orvovpn.direct.wayvane");
const ExtensionVersion kBundled{QStringLiteral("1.3.0"), QStringLiteral("41")};
// Lower than kBundled in both version and build; as the installed state it makes the manager ask
// about a replacement.
const ExtensionVersion kOlder{QStringLiteral("1.2.0"), QStringLiteral("40")};

// What one request did, in order, and how it ended. The steps come from the scripted helper and
// the callbacks, so their order shows whether the user was asked before the helper ran.
struct Trace {
    std::vector<std::string> steps;
    std::optional<int> result;
    std::optional<VpnError> error;
    // Tests whether the optionals hold a value, not the value itself, so a result of 0 counts as
    // ended.
    bool ended() const { return result || error; }
};

// A bundle folder with its Info.json in a temporary directory, and the path of a helper. No file
// is created at the helper's path: the scripted run only compares it.
struct World {
    World() {
        bundle = dir.filePath(kIdentifier + QStringLiteral(".systemextension"));
        QDir().mkpath(bundle);
        writeInfo(bundle + QStringLiteral("/Info.json"), kBundled);
        helper = dir.filePath(QStringLiteral("orvovpn-sysext-helper"));
    }
    static void writeInfo(const QString &path, const ExtensionVersion &version) {
        QFile file(path);
        // ASSERT_TRUE returns from this function alone, which has to be void for it; the
        // constructor carries on after a failure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(R"({"CFBundleShortVersionString":"%1","CFBundleVersion":"%2"})")
                       .arg(version.shortVersion, version.build)
                       .toUtf8());
    }

    // Runs one request against a manager whose seams follow the script.
    Trace activate(const QString &identifier, bool located, HelperExtensionManager::InstalledState before,
                   std::optional<int> helperExit, HelperExtensionManager::InstalledState after,
                   ReplacementAction replace = ReplacementAction::Replace) {
        // The callbacks share ownership of the trace, so it stays valid for however long they are
        // kept, even past the end of this call.
        auto trace = std::make_shared<Trace>();
        HelperExtensionManager manager(bundle, helper);
        // Gives one answer for both the bundle and the helper, and fails the test when any other
        // path is checked.
        manager.setLocationCheck([this, trace, located](const QString &path) {
            EXPECT_TRUE(path == bundle || path == helper) << path.toStdString();
            return located;
        });
        // Switches the probe from the state before to the state after. With before empty and after
        // active, the manager sees nothing installed until the helper has run, and the active
        // extension from then on.
        auto helperRan = std::make_shared<bool>(false);
        manager.setInstalledProbe([=] { return *helperRan ? after : before; });
        manager.setHelperRun([=, this](const QString &path, std::function<void(int)> done) {
            EXPECT_EQ(path, helper);
            trace->steps.push_back("helper");
            *helperRan = true;
            // The flag is already set here, because the manager may probe again from inside
            // done(). An empty exit code leaves done() uncalled, like a helper that never ends.
            if (helperExit) done(*helperExit);
        });
        ActivationCallbacks callbacks;
        callbacks.replacing = [trace, replace](const ExtensionVersion &existing, const ExtensionVersion &replacement) {
            // Gives, for example, "replace 1.2.0 (40) with 1.3.0 (41)", so a row also checks which
            // version is passed as existing and which as replacement.
            trace->steps.push_back("replace " + existing.shortVersion.toStdString() + " (" + existing.build.toStdString() +
                                   ") with " + replacement.shortVersion.toStdString() + " (" +
                                   replacement.build.toStdString() + ")");
            return replace;
        };
        callbacks.needsUserApproval = [trace] { trace->steps.push_back("approval"); };
        callbacks.finished = [trace](int result) { trace->result = result; };
        callbacks.failed = [trace](const VpnError &error) { trace->error = error; };
        manager.submitRequest(std::make_shared<ActivationRequest>(identifier, std::move(callbacks)));
        EXPECT_FALSE(trace->ended()) << "answers come later, never inside the submission";
        // The return value is dropped: a request that runs into the limit comes back with neither
        // result nor error, which the caller's checks catch. With no exit code to wait for, the
        // limit is 200 ms instead of 2 s.
        waitUntil([&] { return trace->ended(); }, std::chrono::milliseconds(helperExit ? 2000 : 200));
        return *trace;
    }

    orvo::test::TempDir dir;
    QString bundle;
    QString helper;
};

// Runs each row as one request and compares the steps and the ending. The helper's exit code and
// the state after it only matter in rows that reach the helper; "already active" ends with 0 and
// no steps.
TEST(HelperExtensionManager, ActivatesThroughTheHelperOnlyWhenNeeded) {
    using State = HelperExtensionManager::InstalledState;
    const State none{};
    const State active{kBundled, true};
    const State older{kOlder, true};
    const State withoutCapability{kBundled, false};
    // Active, but this process may not start it: the administrator approved another
    // user, or this user joined the group after this login.
    const State forOthers{kBundled, true, ExtensionAccess::Denied};
    const State nextLogin{kBundled, true, ExtensionAccess::AfterNextLogin};
    // Reaches the finished callback like 0 does: the request succeeded, but the extension is
    // usable only later.
    constexpr int kAfterRestart = int(ActivationResult::WillCompleteAfterReboot);
    struct Case {
        const char *name;
        QString identifier;
        bool located;
        State before;
        std::optional<int> helperExit;
        State after;
        ReplacementAction replace;
        std::vector<std::string> steps;
        // Each row fills exactly one of these two: a result for a request that finishes, an error
        // code for one that fails.
        std::optional<int> result;
        std::optional<int> errorCode;
    };
    // Exit code 0 is not taken at its word: in "helper claims success" the state probed afterwards
    // lacks the capability, and the request fails validation. 126 and 127 are pkexec's own codes
    // for a dismissed prompt and a missing authorization, so both map to AuthorizationRequired,
    // while 1 and -1 end as Unknown. In "older version replaced" the question comes first, then
    // the approval, then the helper; declining the question stops the request before either of the
    // others.
    const Case cases[] = {
        {"already active", kIdentifier, true, active, 0, active, ReplacementAction::Replace, {}, 0, {}},
        {"first activation", kIdentifier, true, none, 0, active, ReplacementAction::Replace, {"approval", "helper"}, 0, {}},
        {"capability lost", kIdentifier, true, withoutCapability, 0, active, ReplacementAction::Replace,
         {"approval", "helper"}, 0, {}},
        {"older version replaced", kIdentifier, true, older, 0, active, ReplacementAction::Replace,
         {"replace 1.2.0 (40) with 1.3.0 (41)", "approval", "helper"}, 0, {}},
        {"replacement declined", kIdentifier, true, older, 0, active, ReplacementAction::Cancel,
         {"replace 1.2.0 (40) with 1.3.0 (41)"}, {}, int(SysextErrorCode::RequestCanceled)},
        {"outside a system location", kIdentifier, false, none, 0, active, ReplacementAction::Replace, {}, {},
         int(SysextErrorCode::UnsupportedParentBundleLocation)},
        {"another extension", QStringLiteral("com.example.other"), true, none, 0, active, ReplacementAction::Replace, {}, {},
         int(SysextErrorCode::ExtensionNotFound)},
        {"prompt dismissed", kIdentifier, true, none, 126, none, ReplacementAction::Replace, {"approval", "helper"}, {},
         int(SysextErrorCode::AuthorizationRequired)},
        {"not authorized", kIdentifier, true, none, 127, none, ReplacementAction::Replace, {"approval", "helper"}, {},
         int(SysextErrorCode::AuthorizationRequired)},
        {"helper claims success", kIdentifier, true, none, 0, withoutCapability, ReplacementAction::Replace,
         {"approval", "helper"}, {}, int(SysextErrorCode::ValidationFailed)},
        {"helper failed", kIdentifier, true, none, 1, none, ReplacementAction::Replace, {"approval", "helper"}, {},
         int(SysextErrorCode::Unknown)},
        {"helper could not run", kIdentifier, true, none, -1, none, ReplacementAction::Replace, {"approval", "helper"}, {},
         int(SysextErrorCode::Unknown)},
        {"active for other users", kIdentifier, true, forOthers, 0, active, ReplacementAction::Replace,
         {"approval", "helper"}, 0, {}},
        {"group pending before the helper", kIdentifier, true, nextLogin, 0, active, ReplacementAction::Replace, {},
         kAfterRestart, {}},
        {"group pending after the helper", kIdentifier, true, none, 0, nextLogin, ReplacementAction::Replace,
         {"approval", "helper"}, kAfterRestart, {}},
        {"helper left this user out", kIdentifier, true, forOthers, 0, forOthers, ReplacementAction::Replace,
         {"approval", "helper"}, {}, int(SysextErrorCode::ValidationFailed)},
    };
    // One bundle serves all rows; activate() builds a new manager, trace and request for each.
    World world;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Trace trace = world.activate(c.identifier, c.located, c.before, c.helperExit, c.after, c.replace);
        EXPECT_EQ(trace.steps, c.steps);
        EXPECT_EQ(trace.result, c.result);
        // Stops the test on a mismatch, since the checks below read the expected code and would
        // otherwise dereference an empty optional.
        ASSERT_EQ(trace.error.has_value(), c.errorCode.has_value());
        if (trace.error) {
            EXPECT_EQ(trace.error->domain, kSysextErrorDomain);
            EXPECT_EQ(trace.error->code, *c.errorCode);
            EXPECT_FALSE(trace.error->description.isEmpty());
        }
    }
}

// Covers JSON that is cut off, a version given as a number instead of a string, and an empty file.
// Each overwrites the valid Info.json that World wrote.
TEST(HelperExtensionManager, AnUnreadableBundleInformationFailsValidation) {
    World world;
    for (const QByteArray &info : {QByteArray("{"), QByteArray(R"({"CFBundleShortVersionString":1})"), QByteArray()}) {
        SCOPED_TRACE(info.constData());
        QFile file(world.bundle + QStringLiteral("/Info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(info);
        // Closing flushes the bytes, so the manager reads the new content from disk.
        file.close();
        // Nothing is installed before, and the script lets the helper succeed, so the failure can
        // only come from the bundle information. The empty steps also show that no approval was
        // asked for.
        const Trace trace = world.activate(kIdentifier, true, {}, 0, {kBundled, true});
        ASSERT_TRUE(trace.error);
        EXPECT_EQ(trace.error->code, int(SysextErrorCode::ValidationFailed));
        EXPECT_TRUE(trace.steps.empty()) << "the helper never runs for a bundle it cannot vouch for";
    }
}

// Drives a request directly, without a manager. The first finish() ends it; the second finish()
// and the late fail() must not reach the callbacks, so the counters stay at 1 and 0.
TEST(HelperExtensionManager, ARequestThatEndedIgnoresLaterAnswers) {
    int finished = 0;
    int failed = 0;
    ActivationCallbacks callbacks;
    callbacks.finished = [&](int) { ++finished; };
    callbacks.failed = [&](const VpnError &) { ++failed; };
    ActivationRequest request(kIdentifier, std::move(callbacks));
    request.finish(0);
    request.finish(1);
    request.fail(makeSysextError(SysextErrorCode::Unknown, QStringLiteral("late")));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(failed, 0);
    // An ended request with no replacing callback answers Cancel, so nothing gets replaced on its
    // behalf.
    EXPECT_EQ(request.askReplacing(kOlder, kBundled), ReplacementAction::Cancel);
}

// Feeds accessFrom() plain values instead of real users and groups. A process gets its
// supplementary groups at login, so a membership the database already lists may not be carried by
// the running process yet.
TEST(HelperExtensionManager, AGroupFromTheDatabaseAloneWaitsForTheNextLogin) {
    constexpr gid_t kGroup = 995;
    struct Case {
        const char *name;
        bool executableNow;
        mode_t mode;
        std::vector<gid_t> database;
        ExtensionAccess expected;
    };
    // In mode 0750 the group digit 5 allows reading and executing, so being listed in group 995 is
    // enough after the next login. In 0740 the digit 4 allows reading only, and the same
    // membership still ends as Denied. The first row has an empty group list: being executable now
    // decides alone.
    const Case cases[] = {
        {"executable now", true, 0750, {}, ExtensionAccess::Executable},
        {"group listed, not carried yet", false, 0750, {100, kGroup}, ExtensionAccess::AfterNextLogin},
        {"not in the group", false, 0750, {100}, ExtensionAccess::Denied},
        {"the group may not execute it", false, 0740, {kGroup}, ExtensionAccess::Denied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperExtensionManager::accessFrom(c.executableNow, c.mode, kGroup, c.database), c.expected);
    }
    // A path that does not exist is denied as well, not reported as a separate error.
    EXPECT_EQ(HelperExtensionManager::accessOf(QStringLiteral("/nonexistent/wayvane")), ExtensionAccess::Denied);
}

// A newly created file carries no capabilities, and a missing file gives the same answer, so
// callers get false in both cases.
TEST(HelperExtensionManager, AFileWithoutCapabilitiesHoldsNoNetAdmin) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("wayvane"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(HelperExtensionManager::hasNetAdminCapability(path));
    EXPECT_FALSE(HelperExtensionManager::hasNetAdminCapability(dir.filePath(QStringLiteral("missing"))));
}

}  // namespace
