#pragma once

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <memory>

namespace orvo::demo {

// A throw-away certificate authority and server certificates for any host names, made
// with the openssl tool (Qt cannot generate keys). Its files live in a temporary folder
// removed with the object, or in a folder the caller gives (and keeps).
class CertificateAuthority {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
        bool isValid() const { return !certificate.isNull() && !key.isNull(); }
    };

    // In a temporary folder of its own; or in `folder`, which must exist.
    explicit CertificateAuthority(const QString &folder = {});
    CertificateAuthority(const CertificateAuthority &) = delete;
    CertificateAuthority &operator=(const CertificateAuthority &) = delete;

    // One authority for the whole process (tests), made on first use.
    static CertificateAuthority &shared();

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QSslCertificate ca() const { return ca_; }
    QString caPath() const { return filePath(QStringLiteral("ca.pem")); }

    // A certificate for these names (DNS names or IP addresses) signed by the
    // authority; cached per set of names.
    Identity serverIdentity(const QStringList &names);

    // A certificate for the names signed by a second, untrusted authority.
    Identity untrustedIdentity(const QStringList &names);

private:
    QString filePath(const QString &name) const;
    bool run(const QStringList &args);
    bool makeAuthority(const QString &stem, const QString &commonName);
    Identity issue(const QString &caStem, const QStringList &names);

    std::unique_ptr<QTemporaryDir> temporary_;
    QString folder_;
    QString error_;
    QSslCertificate ca_;
    QHash<QString, Identity> cache_;
    bool untrustedMade_ = false;
    int serial_ = 0;
};

}  // namespace orvo::demo
