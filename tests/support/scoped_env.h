#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <ctime>
#include <optional>
#include <utility>
#include <vector>

namespace orvo::test {

// Environment variables set or cleared for one test and put back as they were (set,
// empty or absent) afterwards, the last change first.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char *name, const QByteArray &value) { set(name, value); }
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void set(const char *name, const QByteArray &value) {
        keep(name);
        qputenv(name, value);
    }
    void unset(const char *name) {
        keep(name);
        qunsetenv(name);
    }
    void restore() {
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->second) qputenv(it->first.constData(), *it->second);
            else qunsetenv(it->first.constData());
        }
        saved_.clear();
    }

private:
    void keep(const char *name) {
        saved_.emplace_back(QByteArray(name),
                            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// The process's time zone for one test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) : tz_("TZ", zone) { tzset(); }
    ~ScopedTimeZone() {
        tz_.restore();
        tzset();
    }

private:
    ScopedEnv tz_;
};

}  // namespace orvo::test
