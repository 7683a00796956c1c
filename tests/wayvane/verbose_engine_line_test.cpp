#include "wayvane/verbose_engine_line.h"

#include <gtest/gtest.h>

#include <QtCore/QString>

namespace orvo::wayvane {
namespace {

TEST(VerboseEngineLine, RecognisesDebugAndTraceBehindAtMostOneEscape) {
    const struct {
        QString line;
        bool verbose;
    } cases[] = {
        {QStringLiteral("\x1B[36mDEBUG dns: cache hit"), true},
        {QStringLiteral("\x1B[36mINFO dns: cache hit"), false},
        {QStringLiteral("DEBUG router: match"), true},
        {QStringLiteral("TRACE conn: open"), true},
        {QStringLiteral("debug router: match"), false},
        {QStringLiteral("\x1B[TRACE xyz"), true},        // no closing letter: text after ESC[ is read
        {QStringLiteral("\x1B[TRACE stream"), false},    // everything up to the first m goes
        {QStringLiteral("\x1B["), false},
        {QStringLiteral("\x1B[0m\x1B[36mDEBUG x"), false},  // only one escape is removed
        {QStringLiteral(" DEBUG x"), false},
        {QStringLiteral("\x1B[36m DEBUG x"), false},
        {QStringLiteral("[36mDEBUG x"), false},           // no escape character: nothing removed
        {QStringLiteral("DEBU"), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isVerboseEngineLine(c.line), c.verbose) << c.line.toStdString();
}

}  // namespace
}  // namespace orvo::wayvane
