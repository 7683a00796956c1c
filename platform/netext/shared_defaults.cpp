#include "platform/netext/shared_defaults.h"

#include "platform/netext/app_group.h"
#include "platform/netext/json_value.h"
#include "platform/netext/private_file.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

namespace {
constexpr qsizetype kFileLimit = 64 * 1024 * 1024;
constexpr int kKeptDamagedCopies = 3;
const QByteArray kSection = "[defaults]";

using Entries = std::vector<std::pair<QString, Json>>;

// What a read found: the entries, and the file's text when some of it was no entry.
struct Contents {
    Entries entries;
    QByteArray damagedText;
};

// Holds the companion lock file for one operation.
class FileLock {
public:
    FileLock(const QString &path, int operation) {
        fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, operation);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool isScalar(const Json &value) {
    return value.is_string() || value.is_boolean() || value.is_number();
}

// Reads every entry. None when the file exists but cannot be read; a missing file is empty.
std::optional<Contents> readEntries(const QString &path) {
    QFile file(path);
    if (!file.exists()) return Contents{};
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("[Netext] shared defaults %s unreadable: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return std::nullopt;
    }
    if (file.size() > kFileLimit) {
        qWarning("[Netext] shared defaults %s exceed %lld bytes; ignored", qUtf8Printable(path), qlonglong(kFileLimit));
        return std::nullopt;
    }
    Contents contents;
    Entries &entries = contents.entries;
    int skipped = 0;
    const QByteArray all = file.readAll();
    for (const QByteArray &rawLine : all.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('[')) continue;
        const qsizetype eq = line.indexOf('=');
        const QString key = eq > 0 ? QString::fromUtf8(line.left(eq)) : QString();
        std::optional<Json> value;
        if (SharedDefaults::isValidKey(key))
            value = netext::parseJsonCapped(line.mid(eq + 1), kFileLimit);
        if (!value || !isScalar(*value)) {
            ++skipped;
            continue;
        }
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
        if (same != entries.end()) same->second = std::move(*value);
        else entries.emplace_back(key, std::move(*value));
    }
    if (skipped > 0) {
        qWarning("[Netext] shared defaults %s: %d unreadable line(s) skipped", qUtf8Printable(path), skipped);
        contents.damagedText = all;
    }
    return contents;
}

// Replaces the file with the entries; the text of a damaged file is first kept aside,
// and without such a copy the file is not written over.
bool writeEntries(const QString &path, const Contents &read, const Entries &entries) {
    if (!read.damagedText.isEmpty()) {
        const QString copy = netext::keepDamagedCopy(path, read.damagedText, kKeptDamagedCopies);
        if (copy.isEmpty()) {
            qWarning("[Netext] shared defaults %s hold unreadable lines and no copy of them could be kept; not written",
                     qUtf8Printable(path));
            return false;
        }
        qWarning("[Netext] shared defaults %s held unreadable lines; the original is kept as %s", qUtf8Printable(path),
                 qUtf8Printable(copy));
    }
    QByteArray out = kSection + '\n';
    for (const auto &[key, value] : entries) {
        out += key.toUtf8();
        out += '=';
        out += QByteArray::fromStdString(value.dump());
        out += '\n';
    }
    return netext::writePrivateFile(path, out);
}

std::optional<Json> toScalar(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return netext::variantToJson(value);
    default: return std::nullopt;
    }
}
}  // namespace

std::optional<SharedDefaults> SharedDefaults::forGroup(const QString &groupId) {
    const auto container = AppGroup::containerPath(groupId);
    if (!container) return std::nullopt;
    return SharedDefaults(*container + QStringLiteral("/shared-defaults.ini"));
}

SharedDefaults::SharedDefaults(QString filePath) : path_(std::move(filePath)) {}

bool SharedDefaults::isValidKey(const QString &key) {
    if (key.isEmpty() || key.size() > 1024) return false;
    if (key.front().isSpace() || key.back().isSpace()) return false;
    if (key.front() == u'[' || key.front() == u';' || key.front() == u'#') return false;
    for (QChar c : key)
        if (c == u'=' || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    return true;
}

QVariant SharedDefaults::value(const QString &key) const {
    FileLock lock(path_, LOCK_SH);
    if (!lock.held()) return {};
    const auto contents = readEntries(path_);
    if (!contents) return {};
    for (const auto &[k, v] : contents->entries)
        if (k == key) return netext::jsonToVariant(v);
    return {};
}

std::optional<QString> SharedDefaults::string(const QString &key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<qint64> SharedDefaults::integer(const QString &key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::LongLong) return std::nullopt;
    return v.toLongLong();
}

std::optional<bool> SharedDefaults::boolean(const QString &key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

QStringList SharedDefaults::keys() const {
    FileLock lock(path_, LOCK_SH);
    QStringList out;
    if (!lock.held()) return out;
    if (const auto contents = readEntries(path_))
        for (const auto &entry : contents->entries) out.append(entry.first);
    return out;
}

bool SharedDefaults::setValue(const QString &key, const QVariant &value) {
    if (!isValidKey(key)) {
        qWarning("[Netext] shared defaults: \"%s\" is not a usable key", qUtf8Printable(key));
        return false;
    }
    auto scalar = toScalar(value);
    if (!scalar) {
        qWarning("[Netext] shared defaults: a %s cannot be stored under \"%s\"",
                 value.isValid() ? value.typeName() : "missing value", qUtf8Printable(key));
        return false;
    }
    FileLock lock(path_, LOCK_EX);
    if (!lock.held()) return false;
    auto contents = readEntries(path_);
    if (!contents) return false;
    Entries &entries = contents->entries;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
    if (same != entries.end()) same->second = std::move(*scalar);
    else entries.emplace_back(key, std::move(*scalar));
    return writeEntries(path_, *contents, entries);
}

bool SharedDefaults::remove(const QString &key) {
    FileLock lock(path_, LOCK_EX);
    if (!lock.held()) return false;
    auto contents = readEntries(path_);
    if (!contents) return false;
    Entries &entries = contents->entries;
    const auto before = entries.size();
    std::erase_if(entries, [&](const auto &e) { return e.first == key; });
    return entries.size() == before || writeEntries(path_, *contents, entries);
}

}  // namespace orvo::platform
