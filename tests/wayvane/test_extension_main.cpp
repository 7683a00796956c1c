// The tunnel extension as the tests run it: the extension's own entry and provider,
// with a recording applier in place of the Linux one, so no device or route is made.

#include "tests/netext/recording_applier.h"
#include "wayvane/extension_entry.h"

int main(int argc, char **argv) {
    return orvo::wayvane::runTunnelExtension(argc, argv, [] {
        return std::make_shared<orvo::test::RecordingApplier>();
    });
}
