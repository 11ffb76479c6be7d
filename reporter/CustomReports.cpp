#include "reporter/CustomReports.h"

#include "common/fileio/PrivateProfile.h"
#include "common/runtime/KirvaRunTime.h"

namespace {

constexpr DWORD kScopeCategory = 2;
constexpr const wchar_t* kSession = L"Reporter Session";
constexpr DWORD kLongText = 1024;

std::wstring Read(const std::wstring& section, const std::wstring& key, const std::wstring& file)
{
    std::wstring value;
    kirva::profile::GetPrivateProfileString(section, key, L"", value, kLongText, file);
    return value;
}

}  // namespace

CustomReportDef CustomReportArray::GetDefinition(int id) const
{
    CRunTimeScope scope(kScopeCategory, L"CustomReportArray::GetDefinition()");
    if (id >= 45 && id <= 84)
        for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
            if (it->customId == id)
                return *it;
    return {};
}

CustomReportDef CustomReportArray::GetDefinitionFromName(const CStdStr& name) const
{
    CRunTimeScope scope(kScopeCategory, L"CustomReportArray::GetDefinitionFromName()");
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
        if (it->name == name)
            return *it;
    return {};
}

int CustomReportArray::GetNewCustomID() const
{
    CRunTimeScope scope(kScopeCategory, L"CustomReportArray::GetNewCustomID()");
    for (int id = 45; id <= 84; ++id)
        if (GetDefinition(id).baseReportType == 85)
            return id;
    return 85;
}

void CustomReportArray::Store() const
{
    CRunTimeScope scope(kScopeCategory, L"CustomReportArray::Store()");
    namespace profile = kirva::profile;
    profile::WritePrivateProfileString(kSession, L"NumCustomReports", std::to_wstring(m_definitions.size()).c_str(),
                                       m_iniFile);
    std::wstring names;
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
        names += it->name + L"~";
    if (!names.empty())
        names.pop_back();
    profile::WritePrivateProfileString(kSession, L"Custom names", names.c_str(), m_iniFile);
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
        profile::WritePrivateProfileSection(it->name,
                                            {{L"Description", it->description},
                                             {L"Base Report", std::to_wstring(it->baseReportType)},
                                             {L"Report ID", std::to_wstring(it->customId)}},
                                            m_iniFile);
}

void CustomReportArray::RetrieveFromStorage()
{
    CRunTimeScope scope(kScopeCategory, L"CustomReportArray::RetrieveFromStorage()");
    namespace profile = kirva::profile;
    m_definitions.clear();
    if (profile::GetPrivateProfileInt(kSession, L"NumCustomReports", 0, m_iniFile) == 0)
        return;
    const std::wstring names = Read(kSession, L"Custom names", m_iniFile);
    if (names.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tilde = names.find(L'~', start);
        CustomReportDef definition;
        definition.name = names.substr(start, tilde == std::wstring::npos ? std::wstring::npos : tilde - start);
        definition.description = Read(definition.name, L"Description", m_iniFile);
        definition.baseReportType =
            static_cast<int>(profile::GetPrivateProfileInt(definition.name, L"Base Report", 85, m_iniFile));
        definition.customId = static_cast<int>(profile::GetPrivateProfileInt(definition.name, L"Report ID", 0, m_iniFile));
        m_definitions.push_back(definition);
        if (tilde == std::wstring::npos)
            break;
        start = tilde + 1;
    }
}
