// The registry of subtable definitions: tables that parser plug-ins (and the
// engine itself, for processing errors) define, whose rows the records carry
// and the export writes to a data file per table.
#include "scanner/record/DataCaddy.h"

#include "common/runtime/KirvaRunTime.h"

#include <mutex>

namespace {

constexpr const char* kSource = "RecordSubtables.cpp";

// The engine's own table: the errors plug-ins report.
constexpr const wchar_t* kProcessingErrorDefinition =
    L"<subtable table_name=\"ProcessingError\" columns=\"6\" multirow=\"1\"><columns>"
    L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/>"
    L"<column column_name=\"errorID\" autofill=\"TableID\"/>"
    L"<column column_name=\"plugin_guid\" data_type=\"nchar\"/>"
    L"<column column_name=\"plugin_name\" data_type=\"nvarchar\"/>"
    L"<column column_name=\"error_severity\" data_type=\"int\"/>"
    L"<column column_name=\"error_message\" data_type=\"nvarchar\"/>"
    L"</columns></subtable>";

// Written at scan start and while the workers' parser chains are set up,
// read by the export; definitions are only ever added, so an element handed
// out stays valid for the process.
struct SubtableRegistry
{
    std::mutex lock;
    CXTree tree;
};

SubtableRegistry& Registry()
{
    static SubtableRegistry registry;
    return registry;
}

CXTreeNode* RegistryTop(CXTree& tree)
{
    CXTreeNode* top = CXTree::findChild(tree.root(), L"subtables", nullptr, nullptr, nullptr, true);
    return top ? top : tree.addElement(L"subtables", CStdStr(), CStdStr(), true);
}

CXTreeNode* FindDefinition(CXTree& tree, const CStdStr& table)
{
    CXTreeNode* top = CXTree::findChild(tree.root(), L"subtables", nullptr, nullptr, nullptr, true);
    if (!top)
        return nullptr;
    return CXTree::findChild(top, L"subtable", nullptr, L"table_name", table.c_str(), true);
}

[[noreturn]] void ReportAndThrow(const wchar_t* text)
{
    CKirvaRunTime::Error(L"%s", text);
    throw CKirvaRunTime::CRuntimeException(text, kSource, __LINE__);
}

}  // namespace

void CDataCaddy::registerBuiltinSubtables()
{
    CXTree definition;
    if (!KIRVA_VERIFY(definition.parse(kProcessingErrorDefinition)))
        return;
    KIRVA_VERIFY(defineSubtable(definition));
}

bool CDataCaddy::defineSubtable(const CXTree& definitions)
{
    SubtableRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    CXTreeNode* top = RegistryTop(registry.tree);
    for (const CXTreeNode* definition = CXTree::findChild(definitions.root(), L"subtable"); definition;
         definition = definition->nextSibling()) {
        if (!definition->isNamed(L"subtable"))
            continue;
        const CXTreeNode* known = FindDefinition(registry.tree, definition->getAttribute(L"table_name"));
        if (!known) {
            definitions.copySubtreeInto(definition, registry.tree, top, true);
            continue;
        }
        if (CStdStr(known->getAttribute(L"columns")) != definition->getAttribute(L"columns"))
            ReportAndThrow(L"Datacaddy subtable mismatch: columns");
        if (CStdStr(known->getAttribute(L"multirow")) != definition->getAttribute(L"multirow"))
            ReportAndThrow(L"Datacaddy subtable mismatch: multirow");
    }
    return true;
}

void CDataCaddy::indexSubtables(std::map<CStdStr, CXTreeNode*>& index)
{
    index.clear();
    SubtableRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    CXTreeNode* top = CXTree::findChild(registry.tree.root(), L"subtables", nullptr, nullptr, nullptr, true);
    if (!top)
        return;
    for (CXTreeNode* definition = top->firstChild(); definition; definition = definition->nextSibling())
        if (definition->isNamed(L"subtable"))
            index.emplace(definition->getAttribute(L"table_name"), definition);
}

CXTreeNode* CDataCaddy::registeredSubtableRows(const CStdStr& table, std::vector<CXTreeNode*>& rows)
{
    rows.clear();
    CXTreeNode* definition;
    {
        SubtableRegistry& registry = Registry();
        std::lock_guard guard(registry.lock);
        definition = FindDefinition(registry.tree, table);
    }
    if (!definition) {
        CStdStr message = L"getRegisteredSubtableBCP: Attempting to use undefined subtable.\n";
        message.AppendFormat(L"Table name \"%s\" is not defined.", table);
        CKirvaRunTime::Error(L"%s", message);
        ReportAndThrow(L"BCP: Attempting to get subtable that is not defined.");
    }
    const bool multirow = definition->getAttribute(L"multirow") == CStdStr(L"1");
    for (CXTreeNode* row = CXTree::findChild(&field(L"subtables"), table.c_str()); row; row = row->nextSibling()) {
        if (!row->isNamed(table.c_str()))
            continue;
        rows.push_back(row);
        if (!multirow)
            break;
    }
    return definition;
}
