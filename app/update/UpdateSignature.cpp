/*
 * Decides whether an installer file may be started, by a row of checks in which the first failure
 * returns its reason and only the end sets ok. The pinned root goes into a store of its own, the
 * signature is parsed and verified over the installer's bytes, and only then is the signer's
 * certificate examined, since its contents prove nothing before the chain holds. The OpenSSL
 * objects sit in unique_ptrs, so early returns free them.
 */
#include "UpdateSignature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Empties the thread's OpenSSL error queue into the text, so one failure's entries do not turn up
// in the next message.
QString OpenSslError(const char* what)
{
    QString text = QString::fromLatin1(what);
    unsigned long code = 0;
    char buffer[256];
    while ((code = ERR_get_error()) != 0) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(": ") + QString::fromLatin1(buffer);
    }
    return text;
}

// A subject may hold several entries of one kind, so the search resumes after index i until one
// equals the expected text in full.
bool NameEntryIs(const X509_NAME* name, int nid, const QString& expected)
{
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
        unsigned char* utf8 = nullptr;
        const int size = ASN1_STRING_to_UTF8(&utf8, data);
        if (size < 0)
            continue;
        const QString value = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
        OPENSSL_free(utf8);
        if (value == expected)
            return true;
    }
    return false;
}

} // namespace

SignatureCheck VerifyInstallerSignature(const QString& installerPath, const QByteArray& signatureDer,
    const QByteArray& trustRootPem, const QString& publisher)
{
    SignatureCheck check;
    ERR_clear_error();
    if (trustRootPem.trimmed().isEmpty()) {
        check.why = "no trust root is configured";
        return check;
    }
    if (signatureDer.isEmpty()) {
        check.why = "no signature";
        return check;
    }
    BioPtr rootBio(BIO_new_mem_buf(trustRootPem.constData(), trustRootPem.size()));
    X509Ptr root(PEM_read_bio_X509(rootBio.get(), nullptr, nullptr, nullptr));
    if (!root) {
        check.why = OpenSslError("trust root unreadable");
        return check;
    }
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_add_cert(store.get(), root.get()) != 1) {
        check.why = OpenSslError("trust store");
        return check;
    }
    // The default S/MIME purpose refuses code-signing certificates; the signer's use is
    // checked below instead.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    // CRL_CHECK_ALL extends the check from the signer to the whole chain. The store is given no
    // CRL, so a signature that carries none is refused.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);

    BioPtr sigBio(BIO_new_mem_buf(signatureDer.constData(), signatureDer.size()));
    CmsPtr cms(d2i_CMS_bio(sigBio.get(), nullptr));
    if (!cms) {
        check.why = OpenSslError("signature unreadable");
        return check;
    }
    // Refusing embedded content ensures that the bytes verified below are those of the installer
    // file.
    if (CMS_is_detached(cms.get()) != 1) {
        check.why = "signature is not detached";
        return check;
    }
    BioPtr content(BIO_new_file(QFile::encodeName(installerPath).constData(), "rb"));
    if (!content) {
        check.why = OpenSslError("installer unreadable");
        return check;
    }
    // No extra certificates are passed, so the signer's must be in the signature itself.
    // CMS_BINARY prevents line-end conversion, which would change the digest of a binary file.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        check.why = OpenSslError("signature refused");
        return check;
    }
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    const int count = signers ? sk_X509_num(signers) : 0;
    if (count != 1) {
        sk_X509_free(signers);
        check.why = QStringLiteral("expected one signer, found %1").arg(count);
        return check;
    }
    X509* signer = sk_X509_value(signers, 0);
    // Frees just the list: the certificates belong to cms, so signer stays valid as long as cms
    // lives.
    sk_X509_free(signers);
    // For a certificate without the extension X509_get_extended_key_usage returns all bits set, so
    // the flag must be tested too; otherwise a certificate that states no use would pass.
    if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) {
        check.why = "signer is not a code-signing certificate";
        return check;
    }
    const X509_NAME* subject = X509_get_subject_name(signer);
    if (!NameEntryIs(subject, NID_organizationName, publisher) && !NameEntryIs(subject, NID_commonName, publisher)) {
        check.why = "signer is not the publisher";
        return check;
    }
    check.ok = true;
    return check;
}
