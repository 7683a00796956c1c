#include "tests/demo/demo_paths.h"

// The paths come in as definitions of this one file, so the other files of the area
// stay the same for the compiler cache in every checkout.
namespace orvo::test {

QString demoDataFolder() { return QStringLiteral(ORVO_SOURCE_ROOT "/tools/demo/data"); }
QString demoServiceProgram() { return QStringLiteral(ORVO_DEMO_SERVICE); }
QString sourceRoot() { return QStringLiteral(ORVO_SOURCE_ROOT); }
QString buildRoot() { return QStringLiteral(ORVO_BUILD_ROOT); }

}  // namespace orvo::test
