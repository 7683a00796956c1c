/*
 * Turns accounts into JSON and back, and reads and writes the files that hold them. Passwords pass
 * through PBKDF2 with a random salt and session tokens through SHA-256, so the saved form can
 * check either but contains neither. Reading measures the nesting of the raw text before parsing
 * it, and reports failure as an empty result with an optional reason. Writing replaces a file as a
 * whole.
 */
#include "tools/demo/demo_accounts.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>
#include <QtNetwork/QPasswordDigestor>

namespace orvo::demo {
namespace {

using Json = nlohmann::ordered_json;

// The count is written into each hash, so a change affects new hashes and old ones still verify
// with their own. It also sets the upper limit in passwordMatches, so lowering it by more than a
// factor of ten would refuse the hashes made today.
constexpr int kIterations = 100'000;
// A stored key of another length is refused, so changing this makes existing hashes useless.
constexpr int kKeyBytes = 32;
// The client refuses service data nested deeper than this; the demo serves none.
constexpr int kMaxDepth = 64;

QString textIn(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, kKeyBytes);
}

}  // namespace

QString hashPassword(const QString &password) {
    // Four 32-bit words from the system's generator make a salt of 16 bytes.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray salt(reinterpret_cast<const char *>(words), sizeof words);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

bool passwordMatches(const QString &password, const QString &hash) {
    // Base64 has no '$', so a well-formed hash splits into exactly four parts. The empty hash of a
    // guest gives one part and matches no password.
    const QStringList parts = hash.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256")) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // Limits the work one stored hash can demand to 1,000,000 rounds.
    if (!ok || iterations < 1 || iterations > 10 * kIterations) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes) return false;
    // Compared in full, whatever byte differs first.
    const QByteArray given = derive(password, salt, iterations);
    unsigned char difference = 0;
    for (int i = 0; i < kKeyBytes; ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

QString tokenDigest(const QString &token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

int nestingDepth(const QByteArray &text, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Brackets inside a string do not count: {"a":"[["} has depth 1.
        if (inString) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Leaves with stopAbove + 1, which is how the caller sees that the limit was passed.
            if (deepest > stopAbove) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket must not take the depth below zero, or later levels would be
            // counted too low.
            --depth;
        }
    }
    return deepest;
}

std::optional<Json> readJsonFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    if (nestingDepth(text, kMaxDepth) > kMaxDepth) {
        if (error) *error = QStringLiteral("%1: nested deeper than %2 levels").arg(path).arg(kMaxDepth);
        return std::nullopt;
    }
    // With exceptions turned off, bad text gives a discarded value instead of a throw.
    Json value = Json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded()) {
        if (error) *error = QStringLiteral("%1: no JSON").arg(path);
        return std::nullopt;
    }
    return value;
}

bool writeOwnerOnly(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Set before the first byte is written, so the contents do not sit in a file that others can
    // read.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    file.write(bytes);
    // A failed write above makes commit fail too, and the old file then stays in place.
    return file.commit();
}

// The digests are hex and contain no spaces, so joining them with spaces can be undone by the
// split in fromJson.
Json Account::toJson() const {
    return Json{{"id", id.toStdString()},
                {"email", email.toStdString()},
                {"username", username.toStdString()},
                {"password_hash", passwordHash.toStdString()},
                {"status", status.toStdString()},
                {"created_at", createdAt.toStdString()},
                {"token_digests", tokenDigests.join(QLatin1Char(' ')).toStdString()},
                {"device", device},
                {"changes", changes}};
}

Account Account::fromJson(const Json &j) {
    Account a;
    a.id = textIn(j, "id");
    a.email = textIn(j, "email");
    a.username = textIn(j, "username");
    a.passwordHash = textIn(j, "password_hash");
    // An existing hash wins over a plain password. toJson writes the hash alone, so the next save
    // drops the plain text.
    if (const QString clear = textIn(j, "password"); a.passwordHash.isEmpty() && !clear.isEmpty())
        a.passwordHash = hashPassword(clear);
    a.status = textIn(j, "status");
    a.createdAt = textIn(j, "created_at");
    a.tokenDigests = textIn(j, "token_digests").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : textIn(j, "tokens").split(QLatin1Char(' '), Qt::SkipEmptyParts))
        a.tokenDigests << tokenDigest(token);
    if (const auto it = j.find("device"); it != j.end() && it->is_object()) a.device = *it;
    if (const auto it = j.find("changes"); it != j.end() && it->is_object()) a.changes = *it;
    return a;
}

}  // namespace orvo::demo
