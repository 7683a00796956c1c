#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace orvo::test {

// A private folder for one test's stores and files, removed afterwards.
class TempDir {
public:
    TempDir() : dir_(QDir::tempPath() + QStringLiteral("/orvo-test-XXXXXX")) {}
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace orvo::test
