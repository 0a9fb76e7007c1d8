/* Adds a CRL to a DER CMS signature: cms_add_crl in.p7s crl.pem out.p7s. */
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: cms_add_crl in.p7s crl.pem out.p7s\n");
        return 2;
    }
    BIO* in = BIO_new_file(argv[1], "rb");
    CMS_ContentInfo* cms = in ? d2i_CMS_bio(in, NULL) : NULL;
    BIO* crlIn = BIO_new_file(argv[2], "r");
    X509_CRL* crl = crlIn ? PEM_read_bio_X509_CRL(crlIn, NULL, NULL, NULL) : NULL;
    BIO* out = BIO_new_file(argv[3], "wb");
    /* The chain stops at the first null or failed call, so neither CMS function gets a missing
       object. CMS_add1_crl takes its own reference, so crl is still freed below. */
    int ok = cms && crl && out && CMS_add1_crl(cms, crl) == 1 && i2d_CMS_bio(out, cms) == 1;
    if (!ok)
        fprintf(stderr, "cms_add_crl: failed\n");
    /* These free functions accept NULL, so one cleanup path serves both outcomes. */
    X509_CRL_free(crl);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    BIO_free(crlIn);
    BIO_free(out);
    return ok ? 0 : 1;
}
