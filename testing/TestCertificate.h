// A self-signed certificate made when a test needs one (EC P-256), so no key
// or certificate file is ever checked in.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace kirva::testing {

struct CertificateOptions
{
    // Subject alternative names: numeric entries become IP names, others DNS names.
    std::vector<std::string> names = {"localhost", "127.0.0.1"};
    bool expired = false;
};

class TestCertificate
{
public:
    explicit TestCertificate(const CertificateOptions& options = {});
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* certificate() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }
    std::string certificatePem() const;

private:
    X509* m_cert = nullptr;
    EVP_PKEY* m_key = nullptr;
};

}  // namespace kirva::testing
