#pragma once

// The demo's accounts as its state folder keeps them: passwords as salted PBKDF2 hashes
// and sessions as digests of their tokens, so the folder holds no secret a client sent.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace orvo::demo {

// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" of the password, with a
// fresh random salt.
QString hashPassword(const QString &password);
// Whether the password gives the hash; false for a hash in any other form.
bool passwordMatches(const QString &password, const QString &hash);
// The SHA-256 of a session token, in hex: what the state keeps of a session.
QString tokenDigest(const QString &token);

// Depth of the deepest array or object in JSON text, read without parsing; stops once it
// passes stopAbove.
int nestingDepth(const QByteArray &text, int stopAbove);

// A file of the state folder (or a fixture) read as JSON: nothing, with the reason, when
// it cannot be read, is no JSON or nests deeper than the client's own cap.
std::optional<nlohmann::ordered_json> readJsonFile(const QString &path, QString *error);
// Written whole or not at all, readable and writable by the owner only.
bool writeOwnerOnly(const QString &path, const QByteArray &bytes);

struct Account {
    QString id;
    QString email;
    QString username;
    QString passwordHash;  // empty: no password (a guest)
    QString status;        // "guest" or "active"
    QString createdAt;
    QStringList tokenDigests;
    nlohmann::ordered_json device;  // the device of the last sign-in
    // What the account changed of the fixtures, by name ("tickets", "read_notices",
    // "removed_devices", "rating", "withdrawals"); a name that is absent is as the
    // fixtures have it.
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();

    bool hasToken(const QString &token) const { return tokenDigests.contains(tokenDigest(token)); }

    nlohmann::ordered_json toJson() const;
    // An entry of an earlier demo that kept the password itself gets it hashed.
    static Account fromJson(const nlohmann::ordered_json &json);
};

}  // namespace orvo::demo
