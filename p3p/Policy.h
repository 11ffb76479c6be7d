// CPolicy: one downloaded policy file, its validation messages and its
// export row. Created, loaded and validated on one thread by the policy
// cache; only read afterwards.
#pragma once

#include "p3p/P3PFile.h"

#include <memory>

class CUri;

namespace P3P {

// The fields of one export row, in column order.
using ExportRow = std::vector<std::pair<CStdStr, CStdStr>>;

class CPolicy
{
public:
    CPolicy(int policyId, int referenceFileId);
    ~CPolicy();
    CPolicy(const CPolicy&) = delete;
    CPolicy& operator=(const CPolicy&) = delete;

    // Fetches and parses the file; E_FAIL (state 2, error 200) when it cannot.
    HRESULT load(const CStdStr& url);
    void validate();
    bool hasPolicyNamed(const CStdStr& name) const;
    int status() const { return StatusCode(m_nState == 0, m_errors, m_warnings); }
    int policyId() const { return m_nPolicyId; }
    int referenceFileId() const { return m_nReferenceFileId; }
    const CStdStr& md5() const { return m_strMd5; }
    const CUri* uri() const { return m_pUri.get(); }
    const MessageList& errors() const { return m_errors; }
    const MessageList& warnings() const { return m_warnings; }
    // Root "P3PPolicies_v1".
    ExportRow exportRow(std::uint32_t scanId) const;

private:
    void validateRules(const std::wstring& ns);
    void checkReachability(const Queries& queries);

    kirva::xml::XmlDocument m_document;
    std::unique_ptr<CUri> m_pUri;
    int m_nState = 0;  // 0 loaded, 1 loading or not fetched, 2 failed
    CStdStr m_strMd5;
    CStdStr m_strNamespace;  // the one the queries use, chosen by validate
    MessageList m_errors;
    MessageList m_warnings;
    int m_nPolicyId;
    int m_nReferenceFileId;
};

}  // namespace P3P
