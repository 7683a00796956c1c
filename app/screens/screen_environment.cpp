#include "app/screens/screen_environment.h"

#include <QtCore/QtGlobal>

namespace orvo {

bool isOutsideTestHarness() {
    // Only the key counts: qEnvironmentVariableIsSet is true for an empty value too.
    return !qEnvironmentVariableIsSet("VENEER_TEST");
}

}  // namespace orvo
