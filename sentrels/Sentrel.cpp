#include "sentrels/Sentrel.h"

#include <cwchar>

CSentrel::CSentrel(Fields fields) : m_fields(std::move(fields))
{
    if (m_fields.version < 1)
        m_fields.siteRule.clear();  // older rules know no site rules
}

void CSentrel::initTags()
{
    m_fields = Fields{};
}

DWORD CSentrel::id() const
{
    return static_cast<DWORD>(std::wcstol(m_fields.id.c_str(), nullptr, 10));
}

DWORD CSentrel::siteRuleResourceId() const
{
    return static_cast<DWORD>(std::wcstoul(m_fields.siteRule.c_str(), nullptr, 10));
}

void CSentrel::setSiteRuleResourceId(DWORD resourceId)
{
    m_fields.siteRule = kirva::fmt::Wide(L"%u", resourceId);
}

void CSentrel::parseStatement(std::vector<DWORD>& ids) const
{
    std::vector<CStdStr> pieces;
    SplitString(m_fields.statement, pieces, L" &|()", true);
    for (const CStdStr& piece : pieces)
        ids.push_back(static_cast<DWORD>(std::wcstol(piece.c_str(), nullptr, 10)));
}

void CSentrel::toText(CStdStr& text) const
{
    text = kirva::fmt::Wide(L"ID          = %s\nName        = %s\nDescription = %s\nStatement   = %s\nCategory    = "
                            L"%s\nSiteRule_ResourceID  = %s\n",
                            m_fields.id, m_fields.name, m_fields.description, m_fields.statement, m_fields.category,
                            m_fields.siteRule);
}
