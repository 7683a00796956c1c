#pragma once

#include "app/service/storage/preferences.h"
#include "app/vpn/rule_set_files.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <optional>

namespace orvo::test {

inline void putFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

// A rule-set folder (at `relativeFolder` in a temporary folder of its own), a store and the
// helper over them; with `shipped`, a folder of the test stands in for the rule sets the
// application ships.
struct RuleSetFolder {
    explicit RuleSetFolder(const QString &relativeFolder = QStringLiteral("rules"), bool shipped = true)
        : folder(dir.filePath(relativeFolder)) {
        QDir().mkpath(folder);
        if (shipped) {
            QDir().mkpath(assets);
            helper.setAssetRoot(assets);
        }
    }

    TempDir dir;
    QString folder;
    QString assets = dir.filePath(QStringLiteral("assets"));
    IniPreferences preferences{dir.filePath(QStringLiteral("prefs.ini"))};
    RuleSetHelper helper{[this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(folder); },
                         &preferences};

    QString inFolder(const QString &name) const { return folder + QLatin1Char('/') + name; }
    void ship(const QString &name, const QByteArray &bytes) { putFile(assets + QLatin1Char('/') + name, bytes); }
};

}  // namespace orvo::test
