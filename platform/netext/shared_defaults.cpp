#include "platform/netext/shared_defaults.h"

#include "platform/netext/app_group.h"
#include "platform/netext/json_text.h"
#include "platform/netext/json_value.h"
#include "platform/netext/private_file.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QStringEncoder>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

namespace {
constexpr qsizetype kFileLimit = 64 * 1024 * 1024;
constexpr int kKeptDamagedCopies = 3;
const QByteArray kSection = "[defaults]";
// A text of this many characters or more is kept in a file of its own beside the INI
// file, as UTF-8: the configuration stored before every start is megabytes, and the
// status written beside it would otherwise copy and flush all of it each time. Its
// line says only that it has such a file; the file's name comes from the key.
constexpr qsizetype kOwnFileChars = 64 * 1024;
constexpr char kOwnFileMark = '@';

// Each key with the text of its value as the file holds it: a configuration stored here
// is megabytes, and a read of one key or a write of another neither decodes it nor
// writes it out anew. An entry read from the file points into the file's bytes.
struct Entry {
    QString key;
    QByteArray text;
    bool plainText = false;  // a JSON text the reader takes without the parser
    bool ownFile = false;    // a text kept in a file of its own; `text` is the mark
};
using Entries = std::vector<Entry>;

// What a read found: the file's bytes, the entries, and whether some of it was no entry.
struct Contents {
    QByteArray all;
    Entries entries;
    bool damaged = false;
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

// Whether the stored text of a value is a JSON scalar, and whether the reader may take
// it as a text without the parser.
struct Judged {
    bool scalar = false;
    bool plainText = false;
};

Judged judge(QByteArrayView text) {
    if (const auto plain = netext::isPlainJsonString(text)) return {*plain, *plain};
    const auto value = netext::parseJsonCapped(text.toByteArray(), kFileLimit);
    return {value && isScalar(*value), false};
}

// The file of its own of a key's text: named by the key's hash, so no line can name any
// other file.
QString ownFilePath(const QString &path, const QString &key) {
    return path + QStringLiteral(".value-") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Whether the file of its own is there for a reader: a regular file within the limit.
bool ownFileReadable(const QString &file) {
    struct stat st {};
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kFileLimit;
}

// The text in a file of its own; none (logged) when it cannot be read or is not UTF-8.
std::optional<QByteArray> readOwnFile(const QString &file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile in;
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        qWarning("[Netext] shared defaults: %s unreadable", qUtf8Printable(file));
        return std::nullopt;
    }
    const QByteArray bytes = in.size() <= kFileLimit ? in.readAll() : QByteArray();
    if (bytes.size() != in.size() || !QByteArrayView(bytes).isValidUtf8()) {
        qWarning("[Netext] shared defaults: %s holds no text", qUtf8Printable(file));
        return std::nullopt;
    }
    return bytes;
}

// Whether a file of its own holds exactly `text` as UTF-8. Read and compared a piece at a
// time: storing the configuration as it was makes no copy of it.
bool holdsText(const QString &file, QStringView text) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile in;
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Stateless, as QString::toUtf8 is: pieces never end between the halves of a pair.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    constexpr qsizetype kPiece = 16 * 1024;
    std::vector<char> encoded(std::size_t(encoder.requiredSpace(kPiece + 1))), stored(encoded.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = std::min(kPiece, text.size() - at);
        if (text[at + n - 1].isHighSurrogate() && at + n < text.size()) ++n;
        const qsizetype bytes = encoder.appendToBuffer(encoded.data(), text.sliced(at, n)) - encoded.data();
        if (in.read(stored.data(), bytes) != bytes || std::memcmp(stored.data(), encoded.data(), std::size_t(bytes)) != 0)
            return false;
        at += n;
    }
    char more;
    return in.read(&more, 1) == 0;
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
    contents.all = file.readAll();
    Entries &entries = contents.entries;
    int skipped = 0;
    const QByteArrayView all(contents.all);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype next = all.indexOf('\n', at);
        if (next < 0) next = all.size();
        QByteArrayView line = all.sliced(at, next - at);
        at = next + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('[')) continue;
        const qsizetype eq = line.indexOf('=');
        const QString key = eq > 0 ? QString::fromUtf8(line.first(eq)) : QString();
        const QByteArrayView value = line.sliced(eq + 1);
        const bool valid = SharedDefaults::isValidKey(key);
        const bool ownFile = valid && value.size() == 1 && value.front() == kOwnFileMark;
        const Judged judged = !valid ? Judged{} : ownFile ? Judged{ownFileReadable(ownFilePath(path, key)), false} : judge(value);
        if (!judged.scalar) {
            ++skipped;
            continue;
        }
        Entry entry{key, QByteArray::fromRawData(value.data(), value.size()), judged.plainText, ownFile};
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.key == key; });
        if (same != entries.end()) *same = std::move(entry);
        else entries.push_back(std::move(entry));
    }
    if (skipped > 0) {
        qWarning("[Netext] shared defaults %s: %d unreadable line(s) skipped", qUtf8Printable(path), skipped);
        contents.damaged = true;
    }
    return contents;
}

// Replaces the file with the entries; the text of a damaged file is first kept aside,
// and without such a copy the file is not written over.
bool writeEntries(const QString &path, const Contents &contents) {
    if (contents.damaged) {
        const QString copy = netext::keepDamagedCopy(path, contents.all, kKeptDamagedCopies);
        if (copy.isEmpty()) {
            qWarning("[Netext] shared defaults %s hold unreadable lines and no copy of them could be kept; not written",
                     qUtf8Printable(path));
            return false;
        }
        qWarning("[Netext] shared defaults %s held unreadable lines; the original is kept as %s", qUtf8Printable(path),
                 qUtf8Printable(copy));
    }
    qsizetype size = kSection.size() + 1;
    for (const Entry &entry : contents.entries) size += entry.key.size() * 3 + entry.text.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += kSection + '\n';
    for (const Entry &entry : contents.entries) {
        out += entry.key.toUtf8();
        out += '=';
        out += entry.text;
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
    for (const Entry &entry : contents->entries)
        if (entry.key == key) {
            if (entry.ownFile) {
                const auto text = readOwnFile(ownFilePath(path_, key));
                return text ? QVariant(QString::fromUtf8(*text)) : QVariant();
            }
            if (entry.plainText) return QString::fromUtf8(netext::plainJsonStringValue(entry.text));
            const auto value = netext::parseJsonCapped(entry.text, kFileLimit);
            return value ? netext::jsonToVariant(*value) : QVariant();
        }
    return {};
}

std::optional<QString> SharedDefaults::string(const QString &key) const {
    const auto text = utf8Text(key);
    if (!text) return std::nullopt;
    return QString::fromUtf8(*text);
}

std::optional<QByteArray> SharedDefaults::utf8Text(const QString &key) const {
    FileLock lock(path_, LOCK_SH);
    if (!lock.held()) return std::nullopt;
    const auto contents = readEntries(path_);
    if (!contents) return std::nullopt;
    for (const Entry &entry : contents->entries)
        if (entry.key == key) {
            if (entry.ownFile) return readOwnFile(ownFilePath(path_, key));
            if (entry.plainText) return netext::plainJsonStringValue(entry.text);
            const auto value = netext::parseJsonCapped(entry.text, kFileLimit);
            if (!value || !value->is_string()) return std::nullopt;
            return QByteArray::fromStdString(value->get_ref<const std::string &>());
        }
    return std::nullopt;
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
        for (const Entry &entry : contents->entries) out.append(entry.key);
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
    Entries &entries = contents->entries;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.key == key; });
    const QString ownFile = ownFilePath(path_, key);
    const bool hadOwnFile = same != entries.end() && same->ownFile;
    const QString textValue = isText ? value.toString() : QString();
    if (textValue.size() >= kOwnFileChars) {
        // The configuration is stored again before every start, mostly as it was: its
        // file is written only when it changes, and the line stays as it is.
        if (!hadOwnFile || !holdsText(ownFile, textValue)) {
            if (!netext::writePrivateFile(ownFile, textValue.toUtf8())) return false;
        }
        if (hadOwnFile && !contents->damaged) return true;
        if (same != entries.end()) *same = Entry{key, QByteArray(1, kOwnFileMark), false, true};
        else entries.push_back(Entry{key, QByteArray(1, kOwnFileMark), false, true});
        return writeEntries(path_, *contents);
    }
    std::optional<QByteArray> text;
    try {
        text = isText ? netext::jsonStringText(textValue.toUtf8()) : QByteArray::fromStdString(scalar->dump());
    } catch (const std::exception &) {
    }
    if (!text) {
        qWarning("[Netext] shared defaults: the value for \"%s\" is not valid text", qUtf8Printable(key));
        return false;
    }
    if (same != entries.end() && !hadOwnFile && same->text == *text && !contents->damaged) return true;
    if (same != entries.end()) *same = Entry{key, std::move(*text)};
    else entries.push_back(Entry{key, std::move(*text)});
    if (!writeEntries(path_, *contents)) return false;
    if (hadOwnFile) QFile::remove(ownFile);
    return true;
}

bool SharedDefaults::remove(const QString &key) {
    FileLock lock(path_, LOCK_EX);
    if (!lock.held()) return false;
    auto contents = readEntries(path_);
    if (!contents) return false;
    Entries &entries = contents->entries;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.key == key; });
    if (found == entries.end()) return true;
    const bool hadOwnFile = found->ownFile;
    entries.erase(found);
    if (!writeEntries(path_, *contents)) return false;
    if (hadOwnFile) QFile::remove(ownFilePath(path_, key));
    return true;
}

}  // namespace orvo::platform
