#include "p3p/PolicyReference.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"

namespace P3P {

HRESULT CPolicyReference::load(std::unique_ptr<CUri> uri)
{
    const std::lock_guard lock(m_documentLock);
    m_bLoaded = false;
    m_pUri = std::move(uri);
    std::string bytes;
    if (!m_pUri || !FetchFile(*m_pUri, bytes, m_strMd5)) {
        m_errors.insert(Message(201));
        return E_FAIL;
    }
    std::wstring reason;
    if (!ParseFile(m_document, bytes, reason)) {
        m_errors.insert(reason.empty() ? Message(204) : Message(203, reason.c_str()));
        return E_FAIL;
    }
    const auto namespaces = kirva::xml::DeclaredNamespaces(m_document);
    if (namespaces.empty()) {
        m_errors.insert(Message(170));
        m_strNamespace = kCurrentNamespace;
        kirva::xml::MoveUnprefixedIntoNamespace(m_document, m_strNamespace);
    } else {
        m_strNamespace = namespaces.front();
    }
    try {
        readPatterns();
    } catch (const QueryFailed&) {
        m_errors.insert(Message(205));
        return E_FAIL;
    }
    m_bLoaded = true;
    return S_OK;
}

void CPolicyReference::readPatterns()
{
    const Queries queries(m_document, m_strNamespace);
    for (const auto& node : queries.select(L"//a:POLICY-REFERENCES//a:POLICY-REF")) {
        PolicyRef ref;
        ref.about = node.attribute(L"about").value_or(L"");
        for (const auto& child : node.children) {
            CStdStr name(child.localName);
            name.MakeUpper();
            if (name == L"INCLUDE" || name == L"EXCLUDE")
                ref.patterns.push_back({name == L"INCLUDE", child.text});
        }
        m_policyRefs.push_back(std::move(ref));
    }
}

void CPolicyReference::validate(const PolicySource& policies)
{
    const std::lock_guard lock(m_documentLock);
    if (!m_bLoaded)
        return;
    try {
        validateDocument(policies);
    } catch (const QueryFailed&) {
        CKirvaRunTime::Warning(1, L"An exception was thrown by MSXML.");
    }
}

void CPolicyReference::validateDocument(const PolicySource& policies)
{
    bool accepted = false;
    for (const std::wstring& uri : kirva::xml::DeclaredNamespaces(m_document)) {
        const NamespaceClass kind = ClassifyNamespace(uri);
        if (kind == NamespaceClass::Obsolete)
            m_errors.insert(Message(168));
        if (kind == NamespaceClass::Old)
            m_warnings.insert(Message(169));
        if (kind == NamespaceClass::Old || kind == NamespaceClass::Candidate || kind == NamespaceClass::Current) {
            accepted = true;
            break;
        }
    }
    if (!accepted)
        m_errors.insert(Message(170));

    const auto root = kirva::xml::RootLocalName(m_document);
    if (!root) {
        m_errors.insert(Message(171));
        return;
    }
    if (CStdStr(*root).CompareNoCase(L"META") != 0)
        m_errors.insert(Message(172));

    const Queries queries(m_document, m_strNamespace);
    if (queries.any(L"//a:POLICY-REFERENCES/a:EXPIRY[not(@date or @max-age)]"))
        m_errors.insert(Message(223));
    if (queries.any(L"//a:POLICY-REFERENCES/a:EXPIRY[@date and @max-age]"))
        m_errors.insert(Message(224));
    CheckExpiry(queries, L"//a:POLICY-REFERENCES//a:EXPIRY//@date", L"//a:POLICY-REFERENCES//a:EXPIRY//@max-age",
                m_errors);

    for (const auto& node : queries.select(L"//a:POLICY-REF/a:INCLUDE | //a:POLICY-REF/a:EXCLUDE"))
        if (node.text.find(L"://") != std::wstring::npos)
            m_errors.insert(Message(node.name == L"INCLUDE" ? 178 : 179));

    if (queries.any(L"//a:POLICY-REF[not(@about)]"))
        m_errors.insert(Message(222));

    const CStdStr base = m_pUri ? UriText(*m_pUri) : CStdStr();
    for (const auto& node : queries.select(L"//a:POLICY-REF/@about")) {
        const std::size_t hash = node.text.find(L'#');
        const CStdStr file(node.text.substr(0, hash));
        const CStdStr name(hash == std::wstring::npos ? std::wstring() : node.text.substr(hash + 1));
        const CStdStr resolved = Resolve(base, file);
        if (resolved.empty()) {
            m_warnings.insert(Message(180, file.c_str()));
            continue;
        }
        const CPolicy* policy = policies ? policies(resolved, m_nReferenceFileId) : nullptr;
        if (!policy)
            continue;
        const int status = policy->status();
        if (status & 4)
            m_errors.insert(Message(181, file.c_str()));
        if (status & 2)
            m_errors.insert(Message(182, file.c_str()));
        if (status & 1)
            m_warnings.insert(Message(183, file.c_str()));
        if (!(status & 4) && !policy->hasPolicyNamed(name))
            m_errors.insert(Message(184, name.c_str(), file.c_str()));
    }

    if (queries.any(L"//a:HINT[not(@scope and @path)]"))
        m_warnings.insert(Message(225));
}

void CPolicyReference::findPolicyFor(const CUri& resource, CStdStr& policyFile, CStdStr& policyName) const
{
    policyFile.clear();
    policyName.clear();
    if (!m_bLoaded)
        return;
    // The flags span all POLICY-REF elements: a matching EXCLUDE anywhere
    // ends the search without a policy.
    bool included = false;
    bool excluded = false;
    for (const PolicyRef& ref : m_policyRefs) {
        for (const Pattern& pattern : ref.patterns) {
            if (excluded)
                break;
            if (pattern.include && included)
                continue;
            if (!uriUtils::uriMatches(resource, pattern.text, uriUtils::kPatternStandard, 0, L""))
                continue;
            if (pattern.include) {
                included = true;
                policyFile = ref.about;
            } else {
                excluded = true;
            }
        }
        if (included && !excluded)
            break;
    }
    if (!included || excluded) {
        policyFile.clear();
        return;
    }
    if (const std::size_t hash = policyFile.find(L'#'); hash != std::wstring::npos) {
        policyName = CStdStr(policyFile.substr(hash + 1));
        policyFile = CStdStr(policyFile.substr(0, hash));
    }
}

ExportRow CPolicyReference::exportRow(std::uint32_t scanId) const
{
    return {
        {L"ScanId", CStdStr(std::to_wstring(scanId))},
        {L"prf_id", CStdStr(std::to_wstring(m_nReferenceFileId))},
        {L"md5", m_strMd5},
        {L"uri", m_pUri ? UriText(*m_pUri) : CStdStr()},
        {L"status", CStdStr(std::to_wstring(status()))},
        {L"errors", ListText(m_errors, true)},
        {L"warnings", ListText(m_warnings, false)},
    };
}

}  // namespace P3P
