/*
 * Decides whether a detached CMS signature over an installer file was made by the expected
 * publisher under one configured root certificate. The checks run in a fixed order: root,
 * signature structure, revocation list, content and chain, then the signer's key usage and name.
 * The first check that fails ends the run, with its reason in the result's text. A revocation list
 * is mandatory, so without a current one the answer is a refusal even when the signature itself is
 * sound. OpenSSL's error queue is shared by the steps, so it is drained or cleared to keep one
 * step's errors out of another's message.
 */
#include "UpdateSignature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace {

// Binds the free function at compile time, so the pointers hold no extra state; unique_ptr does
// not call it for null.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL, X509_CRL_free>>;

// CMS_get1_crls hands over a reference to each list as well as the stack, so both have to be
// released.
void FreeCrls(STACK_OF(X509_CRL)* crls)
{
    sk_X509_CRL_pop_free(crls, X509_CRL_free);
}
using CrlStackPtr = std::unique_ptr<STACK_OF(X509_CRL), Deleter<STACK_OF(X509_CRL), FreeCrls>>;

// Empties the error queue, oldest entry first, so a second call straight afterwards would return
// only the text in what.
QString OpenSslError(const char* what)
{
    QString text = QString::fromLatin1(what);
    unsigned long code = 0;
    char buffer[256];
    const char* data = nullptr;
    int flags = 0;
    // The data holds the reason of a failed chain ("Verify error:certificate revoked").
    while ((code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(": ") + QString::fromLatin1(buffer);
        // The flag says whether the entry's data is text; without it the pointer must not be read
        // as a string.
        if (data && (flags & ERR_TXT_STRING) && *data)
            text += QStringLiteral(" (") + QString::fromLatin1(data) + QStringLiteral(")");
    }
    return text;
}

// A subject may hold several entries of one kind, so the search resumes after index i until it
// returns -1. The match is exact, including case; an entry that can't be converted to UTF-8 is
// skipped.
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

// Tries DER first, then PEM; empty or unreadable bytes give null, which leaves only the lists
// carried by the signature.
CrlPtr ReadCrl(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.constData());
    // d2i advances the pointer it is given, so it gets der, and the PEM attempt starts again from
    // constData.
    CrlPtr crl(d2i_X509_CRL(nullptr, &der, bytes.size()));
    if (!crl) {
        BioPtr bio(BIO_new_mem_buf(bytes.constData(), bytes.size()));
        crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    ERR_clear_error();
    return crl;
}

// A list counts only while it is current: the root's own (name and signature), the next
// update still ahead, issued not in the future and not longer ago than maxAge.
bool IsCurrentCrl(X509_CRL* crl, X509* root, std::time_t now, qint64 maxAge)
{
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(root)) != 0)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(root);
    if (!key || X509_CRL_verify(crl, key) != 1)
        return false;
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl);
    if (!next || !last)
        return false;
    // ASN1_TIME_cmp_time_t: -1 earlier, 0 equal, 1 later, -2 unreadable.
    const int issued = ASN1_TIME_cmp_time_t(last, now);
    // With maxAge 3600, a list issued exactly 3600 seconds ago still counts and one issued 3601
    // seconds ago does not. An unreadable time gives -2 and fails every comparison.
    const int fresh = ASN1_TIME_cmp_time_t(last, now - static_cast<std::time_t>(maxAge));
    return ASN1_TIME_cmp_time_t(next, now) == 1 && (issued == -1 || issued == 0) && (fresh == 0 || fresh == 1);
}

// The newest current list of those the signature carries and the fetched one; null if none.
X509_CRL* NewestCurrentCrl(STACK_OF(X509_CRL)* carried, X509_CRL* fetched, X509* root, qint64 maxAge)
{
    const std::time_t now = std::time(nullptr);
    X509_CRL* best = nullptr;
    auto consider = [&](X509_CRL* crl) {
        if (!crl || !IsCurrentCrl(crl, root, now, maxAge))
            return;
        // Only a strictly later issue time replaces best, so on a tie the carried list wins over
        // the fetched one. The result is borrowed from its source, which must outlive its use.
        if (!best || ASN1_TIME_compare(X509_CRL_get0_lastUpdate(crl), X509_CRL_get0_lastUpdate(best)) == 1)
            best = crl;
    };
    for (int i = 0; carried && i < sk_X509_CRL_num(carried); ++i)
        consider(sk_X509_CRL_value(carried, i));
    consider(fetched);
    ERR_clear_error();
    return best;
}

} // namespace

// ok is set only at the very end, so every early return is a refusal.
SignatureCheck VerifyInstallerSignature(const QString& installerPath, const QByteArray& signatureDer,
    const QByteArray& trustRootPem, const QString& publisher, const QByteArray& fetchedCrl,
    qint64 crlMaxAgeSeconds)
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
    // Both flags together demand a list for every certificate in the chain. Only a list issued by
    // the root is added, so a signer below an intermediate certificate is refused.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);

    BioPtr sigBio(BIO_new_mem_buf(signatureDer.constData(), signatureDer.size()));
    CmsPtr cms(d2i_CMS_bio(sigBio.get(), nullptr));
    if (!cms) {
        check.why = OpenSslError("signature unreadable");
        return check;
    }
    // The signature has to cover the installer's bytes, so a message bringing its own content is
    // turned away.
    if (CMS_is_detached(cms.get()) != 1) {
        check.why = "signature is not detached";
        return check;
    }
    // Only the chosen list goes into the store; the lists the signature carries are not
    // given to the verification (CMS_NOCRL).
    const CrlStackPtr carried(CMS_get1_crls(cms.get()));
    const CrlPtr fetched = ReadCrl(fetchedCrl);
    X509_CRL* crl = NewestCurrentCrl(carried.get(), fetched.get(), root.get(), crlMaxAgeSeconds);
    if (!crl) {
        check.why = "no current revocation list";
        return check;
    }
    if (X509_STORE_add_crl(store.get(), crl) != 1) {
        check.why = OpenSslError("revocation list");
        return check;
    }
    BioPtr content(BIO_new_file(QFile::encodeName(installerPath).constData(), "rb"));
    if (!content) {
        check.why = OpenSslError("installer unreadable");
        return check;
    }
    // CMS_BINARY hashes the file as it stands, without converting line ends, which would alter an
    // executable's digest.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY | CMS_NOCRL) != 1) {
        check.why = OpenSslError("signature refused");
        return check;
    }
    // The signers are known only after a successful CMS_verify, so this can't move above it.
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    const int count = signers ? sk_X509_num(signers) : 0;
    if (count != 1) {
        sk_X509_free(signers);
        check.why = QStringLiteral("expected one signer, found %1").arg(count);
        return check;
    }
    X509* signer = sk_X509_value(signers, 0);
    // Frees the stack alone; the certificate belongs to cms and stays valid while cms lives.
    sk_X509_free(signers);
    // The flag test is needed because OpenSSL reports all usage bits set when the extension is
    // absent, which would pass the second test.
    if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) {
        check.why = "signer is not a code-signing certificate";
        return check;
    }
    const X509_NAME* subject = X509_get_subject_name(signer);
    // A match in either the organization or the common name is enough.
    if (!NameEntryIs(subject, NID_organizationName, publisher) && !NameEntryIs(subject, NID_commonName, publisher)) {
        check.why = "signer is not the publisher";
        return check;
    }
    check.ok = true;
    return check;
}
