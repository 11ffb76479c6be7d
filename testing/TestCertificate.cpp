#include "testing/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <stdexcept>

namespace kirva::testing {

namespace {

bool IsNumericAddress(const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate::TestCertificate(const CertificateOptions& options)
{
    m_key = EVP_EC_gen("P-256");
    Check(m_key != nullptr, "key generation failed");
    m_cert = X509_new();
    Check(m_cert != nullptr, "no certificate");
    X509_set_version(m_cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
    if (options.expired) {
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -2 * 86400L);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), -86400L);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -3600L);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 86400L);
    }
    X509_set_pubkey(m_cert, m_key);

    X509_NAME* name = X509_get_subject_name(m_cert);
    const std::string cn = options.names.empty() ? std::string("localhost") : options.names.front();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(m_cert, name);

    std::string san;
    for (const auto& n : options.names)
        san += (san.empty() ? "" : ",") + std::string(IsNumericAddress(n) ? "IP:" : "DNS:") + n;
    if (!san.empty()) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, m_cert, m_cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
        Check(ext != nullptr, "bad subject alternative names");
        X509_add_ext(m_cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    Check(X509_sign(m_cert, m_key, EVP_sha256()) > 0, "signing failed");
}

TestCertificate::~TestCertificate()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

std::string TestCertificate::certificatePem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

}  // namespace kirva::testing
