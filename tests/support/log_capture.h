/*
 * Records the Qt log output of a scope so that a test can assert on it. The constructor puts a
 * static handler in place of the current one and makes the object the active capture; messages are
 * then appended to its list and passed on, until the destructor undoes both steps. The query
 * methods scan that list in logging order.
 */
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace orvo::test {

// Captures Qt log lines (category and text) while it lives; lines still reach the
// previous handler, so test output keeps them.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture() {
        previous_ = qInstallMessageHandler(&LogCapture::handle);
        outer_ = active_;
        active_ = this;
    }
    ~LogCapture() {
        active_ = outer_;
        qInstallMessageHandler(previous_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Refers to the live list: a later message or clear() changes what the caller sees.
    const QList<Line> &lines() const { return lines_; }
    // Texts of one category ("default" for uncategorised lines).
    QStringList texts(const QString &category = QString()) const {
        // A null category, the default, takes every line; an empty but non-null one is compared
        // like a name.
        QStringList out;
        for (const auto &l : lines_)
            if (category.isNull() || l.category == category) out << l.text;
        return out;
    }
    bool contains(const QString &part) const {
        for (const auto &l : lines_)
            if (l.text.contains(part)) return true;
        return false;
    }
    // Counts lines, not occurrences: a line holding the part twice adds one.
    int count(const QString &part) const {
        int n = 0;
        for (const auto &l : lines_)
            if (l.text.contains(part)) ++n;
        return n;
    }
    QString all() const {
        QStringList out;
        for (const auto &l : lines_) out << l.text;
        return out.join(QLatin1Char('\n'));
    }
    void clear() { lines_.clear(); }

private:
    // Qt takes a plain function pointer, so the handler is static and finds its object through
    // active_.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (active_) {
            active_->lines_.append({type, QString::fromUtf8(context.category ? context.category : "default"), text});
            if (active_->previous_) active_->previous_(type, context, text);
        }
    }

    static inline LogCapture *active_ = nullptr;
    LogCapture *outer_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QList<Line> lines_;
};

}  // namespace orvo::test
