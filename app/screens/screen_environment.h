#pragma once

namespace orvo {

// False while the process runs under the UI test harness, which marks its processes
// with the environment key "VENEER_TEST" (any value, even an empty one); layouts that
// would depend on the harness's window choose a fixed form there instead.
bool isOutsideTestHarness();

}  // namespace orvo
