#pragma once

#include <QtCore/QString>

namespace orvo::test {

// Where the demo's parts are in this checkout and its build tree.
QString demoDataFolder();
QString demoServiceProgram();
QString sourceRoot();
QString buildRoot();

}  // namespace orvo::test
