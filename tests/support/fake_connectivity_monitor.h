#pragma once

#include "app/service/transport/connectivity_monitor.h"

namespace orvo::test {

// A connectivity monitor that answers what the test sets, installed as the process's
// monitor while it lives. set() reports a change the way the system's monitor does:
// only when the list differs.
class FakeConnectivityMonitor : public ConnectivityMonitor {
public:
    explicit FakeConnectivityMonitor(QList<ConnectionKind> kinds = {ConnectionKind::wifi}) : kinds_(std::move(kinds)) {
        ConnectivityMonitor::setInstance(this);
    }
    ~FakeConnectivityMonitor() override { ConnectivityMonitor::setInstance(nullptr); }

    ConnectivityQuery currentKinds() override {
        ++queries_;
        ConnectivityQuery q;
        if (!error_.isEmpty()) q.error = error_;
        else q.kinds = kinds_;
        return q;
    }

    void set(QList<ConnectionKind> kinds) {
        if (kinds == kinds_) return;
        kinds_ = std::move(kinds);
        emit kindsChanged(kinds_);
    }
    // A query that fails with this text (empty: answers again).
    void failWith(QString error) { error_ = std::move(error); }
    int queries() const { return queries_; }

private:
    QList<ConnectionKind> kinds_;
    QString error_;
    int queries_ = 0;
};

}  // namespace orvo::test
