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
#include <cstdio>
#include <utility>
#include <vector>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

namespace {
constexpr qsizetype kFileLimit = 64 * 1024 * 1024;
constexpr int kKeptDamagedCopies = 3;
const QByteArray kSection = "[defaults]";

// Each key with the text of its value as the file holds it: a configuration stored here
// is megabytes, and a read of one key or a write of another neither decodes it nor
// writes it out anew.
using Entries = std::vector<std::pair<QString, QByteArray>>;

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

// A JSON text without escapes other than the short ones: checked in one pass. Anything
// else (numbers, true and false, \u escapes) goes through the parser.
std::optional<bool> isPlainJsonString(const QByteArray &text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    const char *p = text.constData() + 1;
    const char *end = text.constData() + text.size() - 1;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c < 0x20) return false;
        if (c != '\\') continue;
        if (++p == end) return false;
        switch (*p) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        default: return std::nullopt;  // \u and faults: the parser judges
        }
    }
    return QByteArrayView(text).isValidUtf8();
}

// The value of a text that isPlainJsonString passed, without the parser: a stored
// configuration is megabytes.
QString plainJsonStringValue(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    const char *p = text.constData() + 1;
    const char *end = text.constData() + text.size() - 1;
    const char *run = p;
    for (; p < end; ++p) {
        if (*p != '\\') continue;
        out.append(run, p - run);
        switch (*++p) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += *p;  // '"', '\\' and '/' stand for themselves
        }
        run = p + 1;
    }
    out.append(run, end - run);
    return QString::fromUtf8(out);
}

// A text's JSON form, byte for byte as the JSON writer makes it, in one pass.
QByteArray jsonStringText(const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8 + 2);
    out += '"';
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const char *run = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, p - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
        }
        run = p + 1;
    }
    out.append(run, end - run);
    out += '"';
    return out;
}

bool isScalarText(const QByteArray &text) {
    if (const auto plain = isPlainJsonString(text)) return *plain;
    const auto value = netext::parseJsonCapped(text, kFileLimit);
    return value && isScalar(*value);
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
        QByteArray value = line.mid(eq + 1);
        if (!SharedDefaults::isValidKey(key) || !isScalarText(value)) {
            ++skipped;
            continue;
        }
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
        if (same != entries.end()) same->second = std::move(value);
        else entries.emplace_back(key, std::move(value));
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
    qsizetype size = kSection.size() + 1;
    for (const auto &[key, value] : entries) size += key.size() * 3 + value.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += kSection + '\n';
    for (const auto &[key, value] : entries) {
        out += key.toUtf8();
        out += '=';
        out += value;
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
        if (k == key) {
            if (isPlainJsonString(v).value_or(false)) return plainJsonStringValue(v);
            const auto value = netext::parseJsonCapped(v, kFileLimit);
            return value ? netext::jsonToVariant(*value) : QVariant();
        }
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
    // A text is written by jsonStringText below; the others go through the JSON writer.
    const bool isText = value.metaType().id() == QMetaType::QString;
    auto scalar = isText ? std::optional<Json>(Json()) : toScalar(value);
    if (!scalar) {
        qWarning("[Netext] shared defaults: a %s cannot be stored under \"%s\"",
                 value.isValid() ? value.typeName() : "missing value", qUtf8Printable(key));
        return false;
    }
    FileLock lock(path_, LOCK_EX);
    if (!lock.held()) return false;
    auto contents = readEntries(path_);
    if (!contents) return false;
    QByteArray text;
    try {
        text = isText ? jsonStringText(value.toString()) : QByteArray::fromStdString(scalar->dump());
    } catch (const std::exception &) {
        qWarning("[Netext] shared defaults: the value for \"%s\" is not valid text", qUtf8Printable(key));
        return false;
    }
    Entries &entries = contents->entries;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == key; });
    // The configuration is stored again before every start, mostly as it was: a file
    // of megabytes is written only when a value changes.
    if (same != entries.end() && same->second == text && contents->damagedText.isEmpty()) return true;
    if (same != entries.end()) same->second = std::move(text);
    else entries.emplace_back(key, std::move(text));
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
