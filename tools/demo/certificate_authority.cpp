#include "tools/demo/certificate_authority.h"

#include <QtCore/QDir>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QHostAddress>

namespace orvo::demo {

CertificateAuthority &CertificateAuthority::shared() {
    static CertificateAuthority authority;
    return authority;
}

QString CertificateAuthority::filePath(const QString &name) const { return QDir(folder_).filePath(name); }

CertificateAuthority::CertificateAuthority(const QString &folder) {
    if (folder.isEmpty()) {
        temporary_ = std::make_unique<QTemporaryDir>();
        if (!temporary_->isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        folder_ = temporary_->path();
    } else {
        folder_ = folder;
    }
    if (!makeAuthority(QStringLiteral("ca"), QStringLiteral("Orvo Test CA"))) return;
    QFile f(caPath());
    if (f.open(QIODevice::ReadOnly)) ca_ = QSslCertificate(f.readAll(), QSsl::Pem);
    if (ca_.isNull()) error_ = QStringLiteral("the test CA could not be read");
}

bool CertificateAuthority::run(const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(folder_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool CertificateAuthority::makeAuthority(const QString &stem, const QString &commonName) {
    return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), stem + QStringLiteral(".key"), QStringLiteral("-out"), stem + QStringLiteral(".pem"),
                QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

CertificateAuthority::Identity CertificateAuthority::issue(const QString &caStem, const QStringList &names) {
    const QString stem = QStringLiteral("server%1").arg(++serial_);
    QStringList alt;
    for (const QString &n : names)
        alt << (QHostAddress(n).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + n;
    QFile ext(filePath(stem + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly)) return Identity();
    ext.write(("subjectAltName=" + alt.join(QLatin1Char(',')) +
               "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
                  .toUtf8());
    ext.close();
    const QString cn = names.value(0).left(60);
    if (!run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), stem + QStringLiteral(".key"), QStringLiteral("-out"), stem + QStringLiteral(".csr"),
              QStringLiteral("-subj"), QStringLiteral("/CN=") + cn}))
        return Identity();
    if (!run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), stem + QStringLiteral(".csr"),
              QStringLiteral("-CA"), caStem + QStringLiteral(".pem"), QStringLiteral("-CAkey"), caStem + QStringLiteral(".key"),
              QStringLiteral("-set_serial"), QString::number(1000 + serial_), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-out"), stem + QStringLiteral(".pem"), QStringLiteral("-extfile"), stem + QStringLiteral(".ext")}))
        return Identity();
    Identity id;
    QFile cert(filePath(stem + QStringLiteral(".pem")));
    QFile key(filePath(stem + QStringLiteral(".key")));
    if (cert.open(QIODevice::ReadOnly)) id.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    if (key.open(QIODevice::ReadOnly)) id.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    return id;
}

CertificateAuthority::Identity CertificateAuthority::serverIdentity(const QStringList &names) {
    const QString cacheKey = names.join(QLatin1Char(' '));
    auto it = cache_.constFind(cacheKey);
    if (it != cache_.constEnd()) return *it;
    Identity id = isValid() ? issue(QStringLiteral("ca"), names) : Identity();
    if (id.isValid()) cache_.insert(cacheKey, id);
    return id;
}

CertificateAuthority::Identity CertificateAuthority::untrustedIdentity(const QStringList &names) {
    if (!untrustedMade_) {
        if (!makeAuthority(QStringLiteral("rogue"), QStringLiteral("Rogue CA"))) return Identity();
        untrustedMade_ = true;
    }
    return issue(QStringLiteral("rogue"), names);
}

}  // namespace orvo::demo
