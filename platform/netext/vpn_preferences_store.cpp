/*
 * Keeps the VPN configurations as a list in memory that mirrors one JSON file. Every public
 * operation on records first goes through the lazy load, which either fills the list or returns an
 * error and leaves it unset. Changes are made on a copy of the list, the copy is written out, and
 * only then does it become the list in memory, so memory never runs ahead of the file. A damaged
 * file is renamed before an empty list takes its place.
 */
#include "platform/netext/vpn_preferences_store.h"

#include "platform/netext/json_value.h"
#include "platform/netext/private_file.h"
#include "platform/netext/process_privilege.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

namespace {
// 16 MiB, or 16777216 bytes. Loading and writing share this limit, so that a file written here is
// not too large to be loaded again.
constexpr qsizetype kStoreLimit = 16 * 1024 * 1024;

// A missing key and a value of another type both read as an empty string, so a numeric identifier
// such as 12 makes recordFromJson reject the item.
QString text(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only the identifier is required. Other fields fall back one by one: "enabled" must be a real
// JSON boolean, so the string "true" reads as off, and a protocol or provider configuration that
// is not an object stays unset.
std::optional<VpnConfigurationRecord> recordFromJson(const Json &item) {
    if (!item.is_object()) return std::nullopt;
    VpnConfigurationRecord record;
    record.identifier = text(item, "identifier");
    if (record.identifier.isEmpty()) return std::nullopt;
    const auto enabled = item.find("enabled");
    record.enabled = enabled != item.end() && enabled->is_boolean() && enabled->get<bool>();
    record.localizedDescription = text(item, "localizedDescription");
    const auto protocol = item.find("protocol");
    if (protocol != item.end() && protocol->is_object()) {
        TunnelProviderProtocol p;
        p.providerBundleIdentifier = text(*protocol, "providerBundleIdentifier");
        p.serverAddress = text(*protocol, "serverAddress");
        const auto config = protocol->find("providerConfiguration");
        if (config != protocol->end() && config->is_object())
            p.providerConfiguration = netext::jsonToVariant(*config).toMap();
        record.protocol = std::move(p);
    }
    return record;
}

// Unset optionals leave their key out, which lets recordFromJson tell an unset provider
// configuration from an empty one. When a value has no JSON form the result is none and `why` says
// what was found.
std::optional<Json> recordToJson(const VpnConfigurationRecord &record, QString *why) {
    Json item = Json::object();
    item["identifier"] = record.identifier.toStdString();
    item["enabled"] = record.enabled;
    item["localizedDescription"] = record.localizedDescription.toStdString();
    if (record.protocol) {
        Json protocol = Json::object();
        protocol["providerBundleIdentifier"] = record.protocol->providerBundleIdentifier.toStdString();
        protocol["serverAddress"] = record.protocol->serverAddress.toStdString();
        if (record.protocol->providerConfiguration) {
            auto config = netext::variantToJson(QVariant(*record.protocol->providerConfiguration), why);
            if (!config) return std::nullopt;
            protocol["providerConfiguration"] = std::move(*config);
        }
        item["protocol"] = std::move(protocol);
    }
    return item;
}

// Whether the file would hold the same bytes for either record.
bool writtenTheSame(const VpnConfigurationRecord &a, const VpnConfigurationRecord &b) {
    if (a.identifier != b.identifier || a.enabled != b.enabled || a.localizedDescription != b.localizedDescription ||
        a.protocol.has_value() != b.protocol.has_value())
        return false;
    if (!a.protocol) return true;
    const TunnelProviderProtocol &p = *a.protocol, &q = *b.protocol;
    // Presence is compared before content: an unset provider configuration omits the key while an
    // empty one writes {}, so the two differ. It also makes the dereferences below valid for both
    // sides.
    if (p.providerBundleIdentifier != q.providerBundleIdentifier || p.serverAddress != q.serverAddress ||
        p.providerConfiguration.has_value() != q.providerConfiguration.has_value())
        return false;
    return !p.providerConfiguration ||
           netext::sameJsonValue(QVariant(*p.providerConfiguration), QVariant(*q.providerConfiguration));
}

VpnError storeError(const QString &what) { return makeVpnError(VpnErrorCode::ReadWriteFailed, what); }
}  // namespace

VpnPreferencesStore::VpnPreferencesStore(QString path) : path_(std::move(path)) {}

std::optional<QString> VpnPreferencesStore::userConfigFolder() {
    // A relative path is ignored and the home folder is used instead. "/x//cfg/" is cleaned to
    // "/x/cfg" and gives "/x/cfg/orvovpn".
    if (const auto xdg = ProcessPrivilege::environmentOverride("XDG_CONFIG_HOME"); xdg && QDir::isAbsolutePath(*xdg))
        return QDir::cleanPath(*xdg) + QStringLiteral("/orvovpn");
    // Looked up by the real user id, without consulting HOME. The entry points to storage that
    // later password lookups may overwrite, so the folder is copied into a QString straight away.
    const struct passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
    return QFile::decodeName(entry->pw_dir) + QStringLiteral("/.config/orvovpn");
}

std::optional<QString> VpnPreferencesStore::defaultPath() {
    const auto folder = userConfigFolder();
    if (!folder) return std::nullopt;
    return *folder + QStringLiteral("/vpn-configurations.json");
}

VpnErrorOpt VpnPreferencesStore::ensureLoaded() {
    // A set list, even an empty one, means the file has been dealt with and is not read again.
    // Error returns leave it unset, so the next call tries the file again.
    if (records_) return std::nullopt;
    QFile file(path_);
    if (!file.exists()) {
        records_.emplace();
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return storeError(QStringLiteral("The VPN configurations could not be read: %1").arg(file.errorString()));
    QString why;
    // One byte past the limit is enough to detect an oversized file: it yields up to 16777217
    // bytes, over the cap given to the parser, and the rest is not read.
    const QByteArray bytes = file.read(kStoreLimit + 1);
    file.close();
    auto document = netext::parseJsonCapped(bytes, kStoreLimit, &why);
    const Json *list = nullptr;
    if (document && document->is_object() && document->contains("configurations") &&
        (*document)["configurations"].is_array())
        list = &(*document)["configurations"];
    else if (document)
        why = QStringLiteral("no list of configurations");
    if (!list) {
        // Kept aside rather than overwritten: nothing the user had is lost, and a new
        // configuration can still be saved.
        const QString aside = moveAside();
        qWarning("[Netext] VPN configurations in %s unreadable (%s); %s", qUtf8Printable(path_), qUtf8Printable(why),
                 !aside.isEmpty() ? qUtf8Printable(QStringLiteral("kept as ") + aside) : "could not be moved aside");
        // With the damaged file still in place the list stays unset, so save() and remove() fail
        // here too instead of overwriting it.
        if (aside.isEmpty()) return storeError(QStringLiteral("The VPN configurations are damaged: %1").arg(why));
        records_.emplace();
        return std::nullopt;
    }
    QList<VpnConfigurationRecord> loaded;
    for (const auto &item : *list) {
        auto record = recordFromJson(item);
        // One unusable entry does not make the file damaged: the others still load and the file
        // stays where it is.
        if (!record) {
            qWarning("[Netext] skipped a VPN configuration without an identifier in %s", qUtf8Printable(path_));
            continue;
        }
        loaded.append(std::move(*record));
    }
    records_ = std::move(loaded);
    return std::nullopt;
}

QString VpnPreferencesStore::moveAside() const {
    const QFileInfo info(path_);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt-");
    // Fixed-width UTC fields, largest unit first, make the order by name the order by time, which
    // the pruning below relies on.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QByteArray from = QFile::encodeName(path_);
    QString aside;
    // Never over an earlier copy: a second one within the same second gets a number.
    for (int n = 1; n <= 9 && aside.isEmpty(); ++n) {
        const QString candidate = info.dir().filePath(prefix + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
        const QByteArray to = QFile::encodeName(candidate);
        // The flag makes the kernel refuse an existing target in the same step as the rename, with
        // EEXIST, and the loop then tries "-2" up to "-9". Other errors, such as a denied
        // permission, would meet every candidate name, so they end the loop.
        int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL && !QFileInfo::exists(candidate))  // a file system without the flag
            moved = ::rename(from.constData(), to.constData());
        if (moved == 0) aside = candidate;
        else if (errno != EEXIST && errno != EINVAL) break;
    }
    if (aside.isEmpty()) return aside;
    // It may hold what the user would not share, whatever mode the damaged file had.
    ::chmod(QFile::encodeName(aside).constData(), 0600);
    QStringList copies;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (name.startsWith(prefix)) copies.append(name);
    // The names are sorted oldest first. With 5 copies and 3 to keep, i = 0 and i = 1 pass the
    // test (3 < 5, 4 < 5) and are deleted; i = 2 stops the loop (5 < 5).
    for (qsizetype i = 0; i + kKeptCorruptCopies < copies.size(); ++i) QFile::remove(info.dir().filePath(copies[i]));
    return aside;
}

VpnErrorOpt VpnPreferencesStore::records(QList<VpnConfigurationRecord> *out) {
    if (auto error = ensureLoaded()) return error;
    *out = *records_;
    return std::nullopt;
}

// None means either an unknown identifier or a store that could not be loaded; records() tells the
// two apart.
std::optional<VpnConfigurationRecord> VpnPreferencesStore::find(const QString &identifier) {
    if (ensureLoaded()) return std::nullopt;
    for (const auto &record : *records_)
        if (record.identifier == identifier) return record;
    return std::nullopt;
}

// The whole document is built and checked before the disk is touched, so one record that cannot be
// converted fails the write and leaves the old file as it was.
VpnErrorOpt VpnPreferencesStore::write(const QList<VpnConfigurationRecord> &records) {
    Json list = Json::array();
    for (const auto &record : records) {
        QString why;
        auto item = recordToJson(record, &why);
        if (!item)
            return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                                QStringLiteral("The VPN configuration holds %1").arg(why));
        list.push_back(std::move(*item));
    }
    Json document = Json::object();
    document["configurations"] = std::move(list);
    std::string bytes;
    // dump() throws when a string is not valid UTF-8; here that becomes an ordinary error.
    try {
        bytes = document.dump(2);
    } catch (const std::exception &e) {
        return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                            QStringLiteral("The VPN configuration cannot be stored: %1").arg(QString::fromUtf8(e.what())));
    }
    // Refused now, because a larger file would count as damaged at the next load and be moved
    // aside.
    if (qsizetype(bytes.size()) > kStoreLimit)
        return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                            QStringLiteral("The VPN configurations exceed %1 bytes").arg(kStoreLimit));
    if (!netext::makePrivatePath(QFileInfo(path_).absolutePath()) ||
        !netext::writePrivateFile(path_, QByteArray::fromStdString(bytes)))
        return storeError(QStringLiteral("The VPN configurations could not be written to %1").arg(path_));
    return std::nullopt;
}

VpnErrorOpt VpnPreferencesStore::save(const VpnConfigurationRecord &record) {
    if (auto error = ensureLoaded()) return error;
    QList<VpnConfigurationRecord> next = *records_;
    // A match is replaced in place and keeps its position; a new record goes to the end. Even an
    // unchanged record is written when the file has since disappeared, which the existence test
    // below takes care of.
    auto it = std::find_if(next.begin(), next.end(), [&](const auto &r) { return r.identifier == record.identifier; });
    // Saved before every start with the configuration in it, mostly as it was: a file of
    // megabytes that would come out the same is not written again.
    if (it != next.end() && writtenTheSame(*it, record) && QFileInfo::exists(path_)) return std::nullopt;
    if (it != next.end()) *it = record;
    else next.append(record);
    if (auto error = write(next)) return error;
    records_ = std::move(next);
    return std::nullopt;
}

VpnErrorOpt VpnPreferencesStore::remove(const QString &identifier) {
    if (auto error = ensureLoaded()) return error;
    QList<VpnConfigurationRecord> next = *records_;
    // Drops every record with this identifier, since loading does not filter out duplicates. With
    // no match, nothing is written.
    const auto removed = next.removeIf([&](const auto &r) { return r.identifier == identifier; });
    if (removed == 0)
        return makeVpnError(VpnErrorCode::ConfigurationStale, QStringLiteral("The VPN configuration does not exist"));
    if (auto error = write(next)) return error;
    records_ = std::move(next);
    return std::nullopt;
}

}  // namespace orvo::platform
