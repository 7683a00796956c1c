#pragma once

#include "tests/support/temp_dir.h"

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace orvo::test {

// The demo program (orvo_demo_service) in a folder of the test's, ended with the test.
struct DemoProgram {
    TempDir dir;
    QProcess process;
    quint16 port = 0;
    QString caPath;

    // Starts it and waits (at most 10 s) for its ready file. False with the reason.
    bool start(QString *why);
    // The client's settings for it, as tools/run.sh writes them; `extra` ends the text.
    QByteArray clientSettings(const QByteArray &keychainService, const QByteArray &extra = {}) const;
    ~DemoProgram();
};

}  // namespace orvo::test
