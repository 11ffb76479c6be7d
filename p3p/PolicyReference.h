// CPolicyReference: one downloaded policy reference file. It names which
// policy covers which resources of a site; validation also checks every
// policy file it names, through the policy cache.
#pragma once

#include "p3p/Policy.h"

#include <functional>
#include <mutex>

namespace P3P {

// The policy file of that address as the policy cache gives it (fetched,
// loaded and validated the first time), requested by the reference file of
// that id; null when the cache keeps none.
using PolicySource = std::function<const CPolicy*(const CStdStr& url, int referenceFileId)>;

class CPolicyReference
{
public:
    explicit CPolicyReference(int referenceFileId) : m_nReferenceFileId(referenceFileId) {}
    CPolicyReference(const CPolicyReference&) = delete;
    CPolicyReference& operator=(const CPolicyReference&) = delete;

    // Fetches and parses the file; a failure keeps its reason among the errors.
    HRESULT load(std::unique_ptr<CUri> uri);
    bool isLoaded() const { return m_bLoaded; }
    void validate(const PolicySource& policies);
    // The policy file reference and the policy name for a resource, both
    // empty when none applies. Needs neither the document nor a lock: the
    // patterns are read once, when the file is loaded.
    void findPolicyFor(const CUri& resource, CStdStr& policyFile, CStdStr& policyName) const;
    int prfId() const { return m_nReferenceFileId; }
    const CUri* uri() const { return m_pUri.get(); }
    const CStdStr& md5() const { return m_strMd5; }
    int status() const { return StatusCode(m_bLoaded, m_errors, m_warnings); }
    const MessageList& errors() const { return m_errors; }
    const MessageList& warnings() const { return m_warnings; }
    // Root "P3P_PRF".
    ExportRow exportRow(std::uint32_t scanId) const;

private:
    struct Pattern
    {
        bool include;
        CStdStr text;
    };
    struct PolicyRef
    {
        CStdStr about;  // empty when the element has none
        std::vector<Pattern> patterns;
    };
    void readPatterns();
    void validateDocument(const PolicySource& policies);

    std::mutex m_documentLock;  // load and validate
    kirva::xml::XmlDocument m_document;
    std::unique_ptr<CUri> m_pUri;
    CStdStr m_strMd5;
    CStdStr m_strNamespace;
    bool m_bLoaded = false;
    MessageList m_errors;
    MessageList m_warnings;
    std::vector<PolicyRef> m_policyRefs;  // fixed once loaded
    int m_nReferenceFileId;
};

}  // namespace P3P
