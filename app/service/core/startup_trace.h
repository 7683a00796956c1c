#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcStartupTrace)

namespace orvo {

// Start-up timing marks: how many milliseconds after the entry point each milestone
// was reached. Each label is recorded and logged once per process (until reset), as
// "+<ms> ms  <label>" with "  (<detail>)" when a detail is given, under "StartupTrace".
class StartupTrace {
public:
    static void reset();
    static void mark(const QString &label, const std::optional<QString> &detail = std::nullopt);
    static bool has(const QString &label);
    static std::optional<qint64> elapsedAt(const QString &label);
};

}  // namespace orvo
