// The user's custom report definitions: a name (also its section in
// Reports.ini), a description, the built-in report whose rows it shows and
// its own id from 45 to 84.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

struct CustomReportDef
{
    CStdStr name;
    CStdStr description;
    int baseReportType = 85;  // 85: no such definition
    int customId = 85;
};

class CustomReportArray
{
public:
    static constexpr std::size_t kMaxDefinitions = 40;

    explicit CustomReportArray(CStdStr iniFile)
        : m_iniFile(std::move(iniFile))
    {}

    // The last definition with that id (45-84), else the empty definition.
    CustomReportDef GetDefinition(int id) const;
    // The last definition of exactly that name, else the empty definition.
    CustomReportDef GetDefinitionFromName(const CStdStr& name) const;
    // The smallest id from 45 to 84 that no definition has; 85 when all are taken.
    int GetNewCustomID() const;
    // Writes the count, the names (the last definition first, joined with
    // "~") and each definition's section.
    void Store() const;
    // Reads the definitions in the order of the stored names (so each store
    // and read reverses the array).
    void RetrieveFromStorage();

    std::vector<CustomReportDef>& definitions() { return m_definitions; }
    const std::vector<CustomReportDef>& definitions() const { return m_definitions; }

private:
    CStdStr m_iniFile;
    std::vector<CustomReportDef> m_definitions;
};
