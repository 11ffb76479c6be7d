// A record's stored form (its field tree read back from the site map) and its
// database form: one UTF-16 line per row of the scan data files.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"
#include "scanner/record/BcpRows.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/FieldSizer.h"

#include <map>
#include <optional>

namespace {

constexpr DWORD kCategoryRecord = 1;

// The fields of each list's rows, in the order the record writes them.
struct RowShape
{
    const wchar_t* row;
    std::vector<const wchar_t*> fields;
};

const std::map<std::wstring, RowShape>& RowShapes()
{
    static const std::map<std::wstring, RowShape> shapes = {
        {L"requests",
         {L"request",
          {L"request_type", L"http_ret_code", L"request_error_code", L"request_start", L"request_end", L"read_start",
           L"read_end", L"request_error"}}},
        {L"meta_tags", {L"meta_tag", {L"m_name", L"m_content"}}},
        {L"anchors", {L"label", {}}},
        {L"outbound_links",
         {L"link_property",
          {L"out_resource_id", L"count_of", L"outbound_type", L"request_type", L"kind", L"img_width", L"img_height",
           L"tag", L"plugin", L"o_uri", L"uri", L"level_found", L"referrer", L"lp_parent_id"}}},
        {L"br_anchors", {L"br_anchor", {L"br_key", L"br_label"}}},
        {L"missing_alt", {L"img_link", {}}},
        {L"failed_Sentrels", {L"failed_rule", {L"sentrelid", L"sentreltestid"}}},
        // Cookie rows are checked by name only.
        {L"SetCookies", {L"SetCookie", {}}},
    };
    return shapes;
}

// The names and order of a fresh record's tree.
const CXTree& TemplateTree()
{
    static const CXTree tree(CDataCaddy().getTree(), false);
    return tree;
}

// The same with shared names, for the reader's checks of every record.
struct SharedRowShape
{
    const CXTreeName* row;
    struct Field
    {
        const CXTreeName* name;
        bool optional;  // "tag" and "plugin", which rows of the earlier shape lack
    };
    std::vector<Field> fields;
};

// One element of a fresh record's tree in document order, with the shape of
// its rows when it is a list.
struct TemplateStep
{
    const CXTreeName* name;
    std::optional<SharedRowShape> rows;
};

const std::vector<TemplateStep>& TemplateSteps()
{
    static const std::vector<TemplateStep> steps = [] {
        std::vector<TemplateStep> made;
        for (CXTreeIterator it = TemplateTree().begin(); it.node(); ++it) {
            TemplateStep& step = made.emplace_back(TemplateStep{&XTreeProgramName(it->name()), std::nullopt});
            const auto shape = RowShapes().find(it->name());
            if (shape == RowShapes().end())
                continue;
            SharedRowShape& rows = step.rows.emplace(SharedRowShape{&XTreeProgramName(shape->second.row), {}});
            for (const wchar_t* field : shape->second.fields) {
                const std::wstring_view name = field;
                rows.fields.push_back({&XTreeProgramName(name), name == L"tag" || name == L"plugin"});
            }
        }
        return made;
    }();
    return steps;
}

// The element after node and everything below it, in document order.
CXTreeNode* AfterSubtree(CXTreeNode* node)
{
    while (node && !node->nextSibling())
        node = node->parent();
    return node ? node->nextSibling() : nullptr;
}

// The rows that one of the writers into rows leaves, appended to a file.
template <class Fill>
void WriteRows(CBinaryFile& file, LONG& rowCounter, Fill fill)
{
    CBcpRows rows;
    fill(rows);
    rows.writeTo(file, rowCounter);
}

void AddOffset(CXTreeNode* node, LONG offset)
{
    if (node && IsResourceIdText(node->text()))
        node->setLong(node->asLong() + offset);
}

constexpr const wchar_t* kFieldCountText = L"getSubTableBCP() Invalid number of fields\nlast row = %d - new row = %d";

// One line per text of the list's elements.
void WriteTextRows(CXTree& tree, CBcpRows& out, const wchar_t* list, const wchar_t* table, const wchar_t* missingText,
                   LONG resourceId)
{
    CXTreeNode* rows = tree.findFirst(list);
    if (!rows) {
        CKirvaRunTime::Error(missingText, list);
        return;
    }
    CDB_FieldSizer::getTableSizer(table).truncateFields(rows->firstChild(), nullptr, 1);
    for (CXTreeNode* row = rows->firstChild(); row; row = row->nextSibling()) {
        if (row->text().empty())
            continue;
        out.beginRow();
        out.number(resourceId);
        out.tab();
        out.rowNumber();
        out.tab();
        out.field(row->text());
        out.endRow();
    }
}

}  // namespace

bool CDataCaddy::loadBinary(const void* bytes, std::size_t size)
{
    TCriticalSectionLock guard(m_lock, __FILE__, __LINE__);
    // A parse empties the tree itself, reusing its nodes; bytes it refuses
    // leave the tree as it was.
    if (!IsXTreeBinary(bytes, size))
        m_tree.removeAllElements();
    m_pRowsApart = nullptr;
    m_outboundIndex.clear();
    m_anchorTexts.clear();
    m_missingAltTexts.clear();
    m_bRowsByOutIdValid = false;
    if (!m_tree.parseBinary(bytes, size))
        return false;
    return readXTree();
}

namespace {

// A stored record lacking a field or holding another in its place is
// refused: the accessors take every field of the template as there.
void ExpectField(const CXTreeName& name, const CXTreeIterator& it)
{
    if (!it.node())
        throw CKirvaRunTime::CRuntimeException(L"Trying to use an end iterator", __FILE__, __LINE__);
    if (!it->isNamed(name))
        throw CKirvaRunTime::CRuntimeException(kirva::fmt::Wide(L"Tag names don't match: %s - %s", name.text, it->name()),
                                               __FILE__, __LINE__);
}

}  // namespace

void CDataCaddy::readXTreeWalk()
{
    static const CXTreeName& subtablesName = XTreeProgramName(L"subtables");
    static const CXTreeName& uriName = XTreeProgramName(L"uri");
    static const CXTreeName& originalName = XTreeProgramName(L"o_uri");
    CXTreeIterator it = m_tree.begin();
    const CStdStr* uriField = nullptr;
    const CStdStr* originalField = nullptr;
    for (const TemplateStep& step : TemplateSteps()) {
        ExpectField(*step.name, it);
        if (step.name == &subtablesName)
            break;
        if (step.name == &uriName)
            uriField = &it->text();
        else if (step.name == &originalName)
            originalField = &it->text();
        CXTreeNode* list = it.node();
        ++it;
        if (!step.rows)
            continue;
        const SharedRowShape& rows = *step.rows;
        while (it.node() && it->parent() == list && it->isNamed(*rows.row)) {
            CXTreeNode* row = it.node();
            CXTreeIterator fieldIt = row->firstChild();
            for (const auto& [field, optional] : rows.fields) {
                // Rows of the earlier shape go from "img_height" to "o_uri".
                if (optional && fieldIt.node() && fieldIt->isNamed(originalName))
                    continue;
                ExpectField(*field, fieldIt);
                fieldIt = fieldIt->nextSibling();
            }
            it = AfterSubtree(row);
        }
    }
    if (!uriField || uriField->empty() || !originalField || originalField->empty())
        return;
    const CXTreeNode& element = field(L"uri");
    const UriFields fields{*originalField, *uriField, element.getAttributeULong(L"ckRequest"),
                           element.getAttributeULong(L"ckSet"), element.getAttributeULong(L"ckOut"), getLocation()};
    if (std::unique_ptr<CUri> uri = UriOf(fields, isCaseSensitive(), settings()))
        m_pUri = std::move(uri);
}

CDataCaddy::UriFields CDataCaddy::uriFields()
{
    const CXTreeNode& element = field(L"uri");
    return {field(L"o_uri").text(), element.text(), element.getAttributeULong(L"ckRequest"),
            element.getAttributeULong(L"ckSet"), element.getAttributeULong(L"ckOut"), getLocation()};
}

std::unique_ptr<CUri> CDataCaddy::UriOf(const UriFields& fields, bool caseSensitive, const CStartupParms2* parameters)
{
    if (fields.uri.empty() || fields.original.empty())
        return nullptr;
    std::unique_ptr<CUri> uri = createURIObject(fields.original, fields.uri, !caseSensitive, false, 0);
    if (!uri)
        return nullptr;
    if (auto* http = dynamic_cast<CHttpUri*>(uri.get()))
        http->setCookieContext(fields.cookieRequest, fields.cookieSet, fields.cookieOut);
    if (parameters)
        uri->applyUserAgent(parameters->agent);
    if (fields.location == 1 || fields.location == 2)
        uri->setCaseSensitive();
    return uri;
}

bool CDataCaddy::readXTree()
{
    TCriticalSectionLock guard(m_lock, __FILE__, __LINE__);
    m_outboundIndex.clear();
    m_anchorTexts.clear();
    m_missingAltTexts.clear();
    m_bRowsByOutIdValid = false;
    m_rowUris.clear();
    const auto dump = [this] {
        CStdStr xml;
        m_tree.getXML(xml, true);
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Caddy xml dump:\n%s", xml);
    };
    try {
        readXTreeWalk();
        return true;
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        CKirvaRunTime::Error(L"(readXTree) Web element data reconstruction failed:\n%s", e.message());
    } catch (...) {
        CKirvaRunTime::Error(L"(readXTree) Web element data reconstruction failed:\nUnknown exception thrown.");
    }
    dump();
    return false;
}

// Database lines.

void CDataCaddy::getPropertiesBCP(CBcpRows& out, LONG scanId, LONG resourceId)
{
    CXTreeNode* properties = m_tree.findFirst(L"properties");
    if (!properties) {
        CKirvaRunTime::Error(L"CDataCaddy::getPropertiesBCP failed to find xtree element: %s", L"properties");
        return;
    }
    CXTreeNode& uri = field(L"uri");
    CXTreeNode& original = field(L"o_uri");
    const CStdStr best = !uri.text().empty() ? uri.text() : !original.text().empty() ? original.text() : L"invalid";
    for (CXTreeNode* text : {&field(L"short_uri"), &uri, &original})
        if (text->text().empty())
            text->setString(best);
    CDB_FieldSizer::getTableSizer(L"ResourceProperties").truncateFields(properties->firstChild(), nullptr, 1);
    CStdStr fields;
    AppendCSV(fields, properties, {}, L"\t", &MakeBcpSafe);
    if (fields.empty())
        return;
    out.beginRow();
    out.number(scanId);
    out.tab();
    out.number(resourceId);
    out.tab();
    out.text(fields);
    out.endRow();
}

void CDataCaddy::getSubTableBCP(CBcpRows& out, const wchar_t* list, const wchar_t* table, const wchar_t* missingText,
                                const wchar_t* fieldCountText, LONG resourceId)
{
    CXTreeNode* rows = m_tree.findFirst(list);
    if (!rows) {
        CKirvaRunTime::Error(missingText, list);
        return;
    }
    const bool links = std::wstring_view(list) == L"outbound_links";
    const CDB_FieldSizer& sizer = CDB_FieldSizer::getTableSizer(table);
    if (links) {
        // A link row names its finder "plugin", the table's column "plugin_name".
        CDB_FieldSizer rowSizer = sizer;
        ULONG width = 0;
        if (sizer.getLimit(L"plugin_name", width))
            rowSizer.setLimit(L"plugin", width);
        rowSizer.truncateFields(rows->firstChild(), nullptr, 2);
    } else {
        sizer.truncateFields(rows->firstChild(), nullptr, 2);
    }
    // Asked of every field of every row: the shared names are compared.
    static const CXTreeName& uriName = XTreeProgramName(L"o_uri");
    static const CXTreeName& heightName = XTreeProgramName(L"img_height");
    DWORD lastCount = 0;
    bool first = true;
    for (CXTreeNode* row = rows->firstChild(); row; row = row->nextSibling()) {
        out.beginRow();
        out.number(resourceId);
        out.tab();
        out.rowNumber();
        out.tab();
        const std::size_t fieldsStart = out.size();
        DWORD count = 0;
        const CXTreeNode* previous = nullptr;
        for (CXTreeNode* child = row->firstChild(); child; previous = child, child = child->nextSibling()) {
            if (child->firstChild())
                continue;
            // A link row of the earlier shape gets its empty tag and plugin
            // columns, so every line has the table's full column set.
            if (links && child->isNamed(uriName) && previous && previous->isNamed(heightName)) {
                out.tab();
                out.tab();
                count += 2;
            }
            if (count > 0)
                out.tab();
            out.field(child->text());
            ++count;
        }
        if (!first && count != lastCount)
            CKirvaRunTime::Error(fieldCountText, static_cast<int>(lastCount), static_cast<int>(count));
        first = false;
        lastCount = count;
        if (out.size() == fieldsStart)
            out.dropRow();  // a row without text takes no number
        else
            out.endRow();
    }
}

void CDataCaddy::getMetaDataBCP(CBcpRows& out, LONG resourceId)
{
    getSubTableBCP(out, L"meta_tags", L"MetaData", L"CDataCaddy::getMetaDataBCP failed to find xtree element: %s",
                   kFieldCountText, resourceId);
}

void CDataCaddy::getOutLinksBCP(CBcpRows& out, LONG resourceId)
{
    getSubTableBCP(out, L"outbound_links", L"OutboundLinks",
                   L"CDataCaddy::getOutLinksBCP failed to find xtree element: %s", kFieldCountText, resourceId);
}

void CDataCaddy::getBrokenAnchorsBCP(CBcpRows& out, LONG resourceId)
{
    getSubTableBCP(out, L"br_anchors", L"BrokenAnchors",
                   L"CDataCaddy::getBrokenAnchorsBCP failed to find xtree element: %s", kFieldCountText, resourceId);
}

void CDataCaddy::getRequestsBCP(CBcpRows& out, LONG resourceId)
{
    getSubTableBCP(out, L"requests", L"Requests", L"CDataCaddy::getRequestsBCP failed to find xtree element: %s",
                   kFieldCountText, resourceId);
}

void CDataCaddy::getSetCookiesBCP(CBcpRows& out, LONG resourceId)
{
    getSubTableBCP(out, L"SetCookies", L"SetCookie", L"CDataCaddy::getSetCookiesBCP failed to find xtree element: %s",
                   kFieldCountText, resourceId);
}

void CDataCaddy::getAnchorsBCP(CBcpRows& out, LONG resourceId)
{
    WriteTextRows(m_tree, out, L"anchors", L"Anchors", L"CDataCaddy::getAnchorsBCP failed to find xtree element: %s",
                  resourceId);
}

void CDataCaddy::getMissingAltBCP(CBcpRows& out, LONG resourceId)
{
    WriteTextRows(m_tree, out, L"missing_alt", L"MissingAltTags",
                  L"CDataCaddy::getMissingAltBCP failed to find xtree element: %s", resourceId);
}

void CDataCaddy::getFailedSentrelsBCP(CBcpRows& out, LONG resourceId, LONG scanId)
{
    CXTreeNode* rows = m_tree.findFirst(L"failed_Sentrels");
    if (!rows) {
        CKirvaRunTime::Error(L"getFailedSentrelsBCP() failed to find xtree element: %s", L"failed_Sentrels");
        return;
    }
    DWORD lastCount = 0;
    bool first = true;
    for (CXTreeNode* row = rows->firstChild(); row; row = row->nextSibling()) {
        CStdStr fields;
        const DWORD count = AppendCSV(fields, row, {}, L"\t", &MakeBcpSafe);
        if (!first && count != lastCount)
            CKirvaRunTime::Error(L"getFailedSentrelsBCP() Invalid number of fields\nlast row = %d - new row = %d",
                                 static_cast<int>(lastCount), static_cast<int>(count));
        first = false;
        lastCount = count;
        if (fields.empty())
            continue;
        out.beginRow();
        out.number(resourceId);
        out.tab();
        out.text(fields);
        out.tab();
        out.number(scanId);
        out.endRow();
    }
}

void CDataCaddy::getRegisteredSubtableBCP(CBcpRows& out, const CStdStr& table, LONG resourceId, LONG scanId)
{
    std::vector<CXTreeNode*> rows;
    CXTreeNode* definition = registeredSubtableRows(table, rows);
    const CDB_FieldSizer& sizer = CDB_FieldSizer::getTableSizer(table);
    for (CXTreeNode* row : rows) {
        sizer.truncateFields(row->firstChild(), nullptr, 1);
        writeSubtableRows(*definition, *row, out, resourceId, scanId);
    }
}

void CDataCaddy::writeSubtableRows(CXTreeNode& definition, CXTreeNode& row, CBcpRows& out, LONG resourceId,
                                   LONG scanId)
{
    // A row that fails keeps its number but writes nothing.
    out.beginRow();
    const CStdStr subtable = definition.getAttribute(L"table_name");
    CXTreeNode* columns = CXTree::findChild(&definition, L"columns", nullptr, nullptr, nullptr, true);
    std::vector<std::optional<CStdStr>> values;  // none: the row's number
    for (CXTreeNode* column = columns ? columns->firstChild() : nullptr; column; column = column->nextSibling()) {
        if (!column->isNamed(L"column"))
            continue;
        const CStdStr autofill = column->getAttribute(L"autofill");
        if (autofill == L"ResourceID") {
            values.emplace_back(kirva::fmt::Wide(L"%d", resourceId));
        } else if (autofill == L"TableID") {
            values.emplace_back();
        } else if (autofill == L"ScanID") {
            values.emplace_back(kirva::fmt::Wide(L"%d", scanId));
        } else if (!autofill.empty()) {
            CKirvaRunTime::Error(L"Invalid autofill setting(\"%s\") used in subtable \"%s\".", autofill, subtable);
            return;
        } else {
            const CStdStr name = column->getAttribute(L"column_name");
            if (const CXTreeNode* data = CXTree::findChild(&row, name.c_str(), nullptr, nullptr, nullptr, true)) {
                values.emplace_back(data->text());
            } else if (column->hasAttribute(L"default")) {
                values.emplace_back(column->getAttribute(L"default"));
            } else {
                CStdStr message;
                message.Format(L"Error while processing subtable %s:\n", subtable);
                message.AppendFormat(L"Column \"%s\" not found in subtable data, and has no default value.", name);
                CKirvaRunTime::Error(L"%s", message);
                return;
            }
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out.tab();
        if (values[i])
            out.field(*values[i]);
        else
            out.rowNumber();
    }
    out.endRow();
}

// The writers into a file.

void CDataCaddy::getPropertiesBCP(CBinaryFile& file, LONG scanId, LONG resourceId)
{
    CBcpRows rows;
    getPropertiesBCP(rows, scanId, resourceId);
    rows.writeTo(file);
}

void CDataCaddy::getMetaDataBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getMetaDataBCP(rows, resourceId); });
}

void CDataCaddy::getOutLinksBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getOutLinksBCP(rows, resourceId); });
}

void CDataCaddy::getBrokenAnchorsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getBrokenAnchorsBCP(rows, resourceId); });
}

void CDataCaddy::getAnchorsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getAnchorsBCP(rows, resourceId); });
}

void CDataCaddy::getMissingAltBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getMissingAltBCP(rows, resourceId); });
}

void CDataCaddy::getRequestsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getRequestsBCP(rows, resourceId); });
}

void CDataCaddy::getFailedSentrelsBCP(CBinaryFile& file, LONG resourceId, LONG scanId)
{
    CBcpRows rows;
    getFailedSentrelsBCP(rows, resourceId, scanId);
    rows.writeTo(file);
}

void CDataCaddy::getSetCookiesBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getSetCookiesBCP(rows, resourceId); });
}

void CDataCaddy::getRegisteredSubtableBCP(CBinaryFile& file, const CStdStr& table, LONG resourceId, LONG& rowCounter,
                                          LONG scanId)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { getRegisteredSubtableBCP(rows, table, resourceId, scanId); });
}

void CDataCaddy::writeSubtableRows(CXTreeNode& definition, CXTreeNode& row, CBinaryFile& file, LONG resourceId,
                                   LONG& rowCounter, LONG scanId)
{
    WriteRows(file, rowCounter, [&](CBcpRows& rows) { writeSubtableRows(definition, row, rows, resourceId, scanId); });
}

void CDataCaddy::renumberIds(LONG offset)
{
    CXTreeNode& resourceId = field(L"resource_id");
    resourceId.setLong(resourceId.asLong() + offset);

    CXTreeNode& redirected = field(L"redirected_to");
    const CStdStr target = redirected.text();
    if (IsResourceIdText(target)) {
        if (redirected.asLong() != 0)
            redirected.setLong(redirected.asLong() + offset);
    } else {
        if (!target.empty())
            CKirvaRunTime::Warning(kCategoryRecord, L"Caught unresolved redirection:\nFrom %s\n  To %s",
                                   field(L"uri").text(), target);
        redirected.setString(L"0");
    }
    for (const wchar_t* name : {L"parent", L"duplicate"}) {
        CXTreeNode& id = field(name);
        if (id.asLong() != 0)
            id.setLong(id.asLong() + offset);
    }
    // A link still named by its key has no database key to point at.
    for (CXTreeNode* row = field(L"outbound_links").firstChild(); row; row = row->nextSibling()) {
        CXTreeNode* outId = row->firstChild();
        if (outId && !IsResourceIdText(outId->text()))
            outId->setString(L"0");
        else
            AddOffset(outId, offset);
    }
    for (CXTreeNode* row = field(L"br_anchors").firstChild(); row; row = row->nextSibling())
        AddOffset(row->firstChild(), offset);
    m_bRowsByOutIdValid = false;
}
