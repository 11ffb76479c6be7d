#include "p3p/Policy.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"

namespace P3P {
namespace {

struct Rule
{
    const wchar_t* query;
    bool error;
    unsigned id;
};

// Rule 1 reports once with the argument "name"; the others once per offending
// policy name.
const Rule kRules[] = {
    {L"//a:POLICY[not(a:TEST)][not(@name)]", true, 206},
    {L"//a:POLICY[not(a:TEST)][not(@discuri)]/@name", true, 207},
    {L"//a:POLICY[not(a:TEST)][not(./a:ACCESS)]/@name", true, 208},
    {L"//a:POLICY[not(a:TEST)][a:ACCESS[not(a:nonident or a:all or a:contact-and-other or a:ident-contact or "
     L"a:other-ident or a:none)]]/@name",
     true, 211},
    {L"//a:POLICY[not(a:TEST)][not(@opturi) and  (.//a:PURPOSE/@required=\"opt-in\" or "
     L".//a:PURPOSE/@required=\"opt-out\"   or .//a:RECIPIENT/@required=\"opt-in\" or "
     L".//a:RECIPIENT/@required=\"opt-out\") ]/@name",
     true, 194},
    {L"//a:POLICY[not(a:TEST)][not(a:ENTITY/a:DATA-GROUP/a:DATA/@ref=\"#business.name\") ]/@name", true, 195},
    {L"//a:POLICY[not(a:TEST)][not(.//a:STATEMENT)]/@name", true, 209},
    {L"//a:POLICY[not(a:TEST)][not(a:DISPUTES-GROUP)]/@name", false, 210},
    {L"//a:POLICY[not(a:TEST)][a:DISPUTES-GROUP[not(a:DISPUTES)]]/@name", true, 210},
    {L"//a:POLICY[not(a:TEST)][a:DISPUTES-GROUP/a:DISPUTES[not(@resolution-type='service' or "
     L"@resolution-type='independent' or  @resolution-type='court' or @resolution-type='law')]]/@name",
     true, 212},
    {L"//a:POLICY[not(a:TEST)][a:DISPUTES-GROUP/a:DISPUTES[not(@service)]]/@name", true, 213},
    {L"//a:POLICY[not(a:TEST)][a:DISPUTES-GROUP/a:DISPUTES[not(a:REMEDIES)]]/@name", false, 214},
    {L"//a:POLICY[not(a:TEST)][a:DISPUTES-GROUP/a:DISPUTES/a:REMEDIES[not(a:correct or a:money or a:law)]]/@name",
     true, 215},
    {L"//a:POLICY[not(a:TEST)][not(a:STATEMENT)]/@name", true, 209},
    {L"//a:POLICY[not(a:TEST)][a:STATEMENT[ not(a:NON-IDENTIFIABLE  or a:PURPOSE[a:current or a:admin or "
     L"a:develop or a:tailoring or a:pseudo-analysis or a:pseudo-decision or a:individual-analysis or "
     L"a:individual-decision or a:contact or a:historical or a:telemarketing or a:other-purpose])]]/@name",
     true, 216},
    {L"//a:POLICY[not(a:TEST)][a:STATEMENT[ not(a:NON-IDENTIFIABLE  or a:RECIPIENT[a:ours or a:same or "
     L"a:other-recipient or a:delivery or a:public or a:unrelated])]]/@name",
     true, 217},
    {L"//a:POLICY[not(a:TEST)][a:STATEMENT[ not(a:NON-IDENTIFIABLE  or a:RETENTION[a:no-retention or "
     L"a:stated-purpose or a:legal-requirement or a:indefinitely or a:business-practices])]]/@name",
     true, 218},
    {L"//a:POLICY[not(a:TEST)][a:STATEMENT[not(a:NON-IDENTIFIABLE or a:DATA-GROUP/a:DATA)]]/@name", true, 219},
    {L"//a:POLICY[not(a:TEST)][a:STATEMENT/a:DATA-GROUP/a:DATA[not(@ref)]]/@name", true, 219},
    {L"//a:POLICY[not(a:TEST)][.//a:CATEGORIES[not(a:physical or a:online or a:uniqueid or a:purchase or "
     L"a:financial or a:computer or a:navigation or a:interactive or a:demographic or a:content or a:state or "
     L"a:political or a:health or a:preference or a:location or a:government or a:other-category)]]/@name",
     true, 221},
    {L"//a:POLICY[not(a:TEST)][.//a:ENTITY//a:DATA/a:CATEGORIES]/@name", false, 220},
};

}  // namespace

CPolicy::CPolicy(int policyId, int referenceFileId) : m_nPolicyId(policyId), m_nReferenceFileId(referenceFileId) {}

CPolicy::~CPolicy() = default;

HRESULT CPolicy::load(const CStdStr& url)
{
    m_pUri = createURIObject(url, L"", false, false, 0);
    m_nState = 1;
    std::string bytes;
    // A failed fetch leaves md5 empty and the bytes empty; the parser then
    // gives the reason.
    m_strMd5.clear();
    if (m_pUri)
        FetchFile(*m_pUri, bytes, m_strMd5);
    std::wstring reason = L"Unknown error";
    if (ParseFile(m_document, bytes, reason)) {
        m_nState = 0;
        return S_OK;
    }
    m_nState = 2;
    m_errors.insert(Message(200, reason.c_str()));
    return E_FAIL;
}

void CPolicy::validate()
{
    if (m_nState != 0)
        return;
    try {
        // The first recognised namespace selects the schema.
        std::wstring selected;
        bool oldSchema = false;
        for (const std::wstring& uri : kirva::xml::DeclaredNamespaces(m_document)) {
            const NamespaceClass kind = ClassifyNamespace(uri);
            if (kind == NamespaceClass::Obsolete) {
                m_errors.insert(Message(185));
                continue;
            }
            if (kind == NamespaceClass::Other) {
                m_warnings.insert(Message(188, uri.c_str()));
                continue;
            }
            if (kind == NamespaceClass::Old)
                m_warnings.insert(Message(186));
            else if (kind == NamespaceClass::Candidate)
                m_warnings.insert(Message(187));
            oldSchema = kind != NamespaceClass::Current;
            selected = uri;
            break;
        }
        if (selected.empty()) {
            m_errors.insert(Message(189));
            selected = kCurrentNamespace;
            kirva::xml::MoveUnprefixedIntoNamespace(m_document, selected);
        }
        m_strNamespace = selected;

        const auto root = kirva::xml::RootLocalName(m_document);
        if (!root) {
            m_errors.insert(Message(190));
            return;
        }
        const CStdStr name(*root);
        const bool meta = name.CompareNoCase(L"META") == 0, policies = name.CompareNoCase(L"POLICIES") == 0;
        if (oldSchema && !meta && !policies && name.CompareNoCase(L"POLICY") != 0)
            m_errors.insert(Message(192));
        else if (!oldSchema && !meta && !policies)
            m_errors.insert(Message(193));

        validateRules(selected);
    } catch (const QueryFailed&) {
        CKirvaRunTime::Warning(1, L"An exception was thrown by MSXML, while validating a P3P Policy file.");
    }
}

void CPolicy::validateRules(const std::wstring& ns)
{
    const Queries queries(m_document, ns);
    for (const Rule& rule : kRules) {
        MessageList& list = rule.error ? m_errors : m_warnings;
        const auto nodes = queries.select(rule.query);
        if (rule.id == 206) {
            if (!nodes.empty())
                list.insert(Message(206, L"name"));
            continue;
        }
        for (const auto& node : nodes)
            list.insert(Message(rule.id, node.text.c_str()));
    }
    if (queries.any(L"//a:POLICIES/a:EXPIRY[not(@date or @max-age)]"))
        m_errors.insert(Message(196));
    if (queries.any(L"//a:POLICIES/a:EXPIRY[@date and @max-age]"))
        m_errors.insert(Message(197));
    CheckExpiry(queries, L"//a:POLICIES//a:EXPIRY//@date", L"//a:POLICIES//a:EXPIRY//@max-age", m_errors);
    checkReachability(queries);
}

void CPolicy::checkReachability(const Queries& queries)
{
    const CStdStr base = m_pUri ? UriText(*m_pUri) : CStdStr();
    for (const auto& node :
         queries.select(L"//a:POLICY[not(a:TEST)]/@discuri | //a:POLICY[not(a:TEST)]/@opturi | "
                        L"//a:POLICY[not(a:TEST)]//a:DISPUTES/@service | //a:POLICY[not(a:TEST)]//a:IMG/@src")) {
        const std::unique_ptr<CUri> target = createURIObjectFromBase(node.text, base, false, false, 0, L"");
        if (!target || !IsReachable(*target))
            m_errors.insert(Message(199, node.name.c_str(), node.text.c_str()));
    }
}

bool CPolicy::hasPolicyNamed(const CStdStr& name) const
{
    // The name comes from another site file: it is compared here, never put
    // into the expression.
    if (m_nState != 0)
        return false;
    try {
        const Queries queries(m_document, m_strNamespace.empty() ? CStdStr(kCurrentNamespace) : m_strNamespace);
        for (const auto& node : queries.select(L"//a:POLICY[not(a:TEST)]/@name"))
            if (node.text == name)
                return true;
        return false;
    } catch (const QueryFailed&) {
        CKirvaRunTime::Warning(1, L"MSXML Threw while examining policy for names. (%s:%d)", L"P3p\\Policy", __LINE__);
        return false;
    }
}

ExportRow CPolicy::exportRow(std::uint32_t scanId) const
{
    return {
        {L"ScanId", CStdStr(std::to_wstring(scanId))},
        {L"policy_id", CStdStr(std::to_wstring(m_nPolicyId))},
        {L"md5", m_strMd5},
        {L"uri", m_pUri ? UriText(*m_pUri) : CStdStr()},
        {L"status", CStdStr(std::to_wstring(status()))},
        {L"errors", ListText(m_errors, true)},
        {L"warnings", ListText(m_warnings, false)},
        {L"prf_id", CStdStr(std::to_wstring(m_nReferenceFileId))},
    };
}

}  // namespace P3P
