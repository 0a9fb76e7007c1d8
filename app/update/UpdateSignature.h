// Checks an installer's detached CMS signature (DER) against one pinned root: the chain,
// the CRL the signature carries, a code-signing signer whose O or CN is the publisher.
#pragma once

#include <QByteArray>
#include <QString>

struct SignatureCheck {
    bool ok = false;
    QString why; // the refusal, for the log
};

SignatureCheck VerifyInstallerSignature(const QString& installerPath, const QByteArray& signatureDer,
    const QByteArray& trustRootPem, const QString& publisher);
