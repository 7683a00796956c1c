// The tunnel extension as the tests run it: the extension's own entry and provider,
// with a recording applier in place of the Linux one, so no device or route is made.
// ORVO_TEST_RAISED makes it behave as a process with raised capabilities, which the
// tests (CI runs them as root) cannot otherwise make.

#include "platform/netext/process_privilege.h"
#include "tests/netext/recording_applier.h"
#include "wayvane/extension_entry.h"

#include <cstdlib>

int main(int argc, char **argv) {
    if (std::getenv("ORVO_TEST_RAISED"))
        orvo::platform::ProcessPrivilege::setRaisedCheckForTesting([] { return true; });
    return orvo::wayvane::runTunnelExtension(argc, argv, [] {
        return std::make_shared<orvo::test::RecordingApplier>();
    });
}
