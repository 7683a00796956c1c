#pragma once

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

namespace orvo::test {

// A throw-away certificate authority and server certificates for any host names,
// made with the openssl tool at test time (Qt cannot generate keys). One authority per
// test process; its files live in a temporary folder removed at exit.
class TestCertificates {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
        bool isValid() const { return !certificate.isNull() && !key.isNull(); }
    };

    static TestCertificates &shared();

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QSslCertificate ca() const { return ca_; }
    QString caPath() const { return dir_.filePath(QStringLiteral("ca.pem")); }

    // A certificate for these names (DNS names or IP addresses) signed by the
    // authority; cached per set of names.
    Identity serverIdentity(const QStringList &names);

    // A certificate for the names signed by a second, untrusted authority.
    Identity untrustedIdentity(const QStringList &names);

private:
    TestCertificates();
    bool run(const QStringList &args);
    bool makeAuthority(const QString &stem, const QString &commonName);
    Identity issue(const QString &caStem, const QStringList &names);

    QTemporaryDir dir_;
    QString error_;
    QSslCertificate ca_;
    QHash<QString, Identity> cache_;
    bool untrustedMade_ = false;
    int serial_ = 0;
};

}  // namespace orvo::test
