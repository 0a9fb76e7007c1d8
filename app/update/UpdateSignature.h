// Checks an installer's detached CMS signature (DER) against one pinned root: the chain, a
// current revocation list of the root, a code-signing signer whose O or CN is the publisher.
#pragma once

#include <QByteArray>
#include <QString>

struct SignatureCheck {
    bool ok = false;
    QString why; // the refusal, for the log
};

// The revocation lists are those the signature carries and fetchedCrl (DER or PEM, may be
// empty). Only a current one counts: signed by the root, its next update still ahead and
// issued at most crlMaxAgeSeconds ago. The newest current one decides; with none the
// installer is refused, so an old list from before a revocation cannot let a signer through.
SignatureCheck VerifyInstallerSignature(const QString& installerPath, const QByteArray& signatureDer,
    const QByteArray& trustRootPem, const QString& publisher, const QByteArray& fetchedCrl,
    qint64 crlMaxAgeSeconds);
