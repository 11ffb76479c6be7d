#include "common/reports/ColumnInfo.h"

#include "common/fileio/PrivateProfile.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr DWORD kDumpCategory = 4;
constexpr std::size_t kEntryLength = 63;  // characters of a stored column entry that are read back
// The scanning object reads its column lines into a buffer of this size: at most 62 characters.
constexpr DWORD kLineBuffer = 63;

const wchar_t* Flag(bool value) { return value ? L"true" : L"false"; }

std::vector<std::wstring> SplitAtTilde(const std::wstring& text)
{
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (std::size_t tilde; (tilde = text.find(L'~', start)) != std::wstring::npos; start = tilde + 1)
        fields.push_back(text.substr(start, tilde - start));
    fields.push_back(text.substr(start));
    return fields;
}

int Number(const std::wstring& text) { return static_cast<int>(kirva::profile::ProfileInt(text)); }

// The fields of a stored column line are read from the front: after each
// one the rest drops all up to the next "~" (nothing when there is none, so a
// short line gives its last field again).
class ColumnLine
{
public:
    explicit ColumnLine(std::wstring text) : m_text(std::move(text)) {}
    int number()
    {
        const int value = Number(m_text);
        next();
        return value;
    }
    std::wstring text()
    {
        std::wstring value = m_text.substr(0, m_text.find(L'~'));
        next();
        return value;
    }

private:
    void next()
    {
        if (const std::size_t tilde = m_text.find(L'~'); tilde != std::wstring::npos)
            m_text.erase(0, tilde + 1);
    }
    std::wstring m_text;
};

}  // namespace

CStdStr ColumnInfo::toString() const
{
    return kirva::fmt::Wide(L"%25.25s\tSel: %d, Req: %d, Hide: %d, pos: %d", title, int(selected), int(required), int(hidden),
                            order);
}

bool ColumnInfoArray::add(const ColumnInfo& column)
{
    const ColumnInfo* existing = byId(column.id);
    if (!existing)
        for (const ColumnInfo& c : m_columns)
            if (c.title == column.title)
                existing = &c;
    if (existing) {
        CKirvaRunTime::Error(L"ColumnInfoArray::add(). Trying to add column with conflicting properties:\nNew ------> "
                             L"%s\nExisting -> %s",
                             column.toString(), existing->toString());
        return false;
    }
    m_columns.push_back(column);
    return true;
}

bool ColumnInfoArray::load(const CStdStr& section, const CStdStr& file)
{
    const int version = static_cast<int>(kirva::profile::GetPrivateProfileInt(section, L"ci_version", 0, file));
    const int size = static_cast<int>(kirva::profile::GetPrivateProfileInt(section, L"Size", 0, file));
    if (size == 0)
        return false;
    m_columns.clear();
    for (int i = 0; i < size; ++i) {
        std::wstring value;
        kirva::profile::GetPrivateProfileString(section, std::to_wstring(i), L"", value, kLineBuffer, file);
        if (value.empty())
            continue;
        ColumnLine line(std::move(value));
        ColumnInfo column;
        column.selected = line.number() != 0;
        column.title = line.text();
        column.id = line.number();
        column.required = line.number() != 0;
        column.align = line.number();
        column.order = line.number();
        if (version >= 1)
            column.hidden = line.number() != 0;
        add(column);
    }
    return true;
}

void ColumnInfoArray::SetFromFields(const std::vector<CStdStr>& titles, const std::vector<int>& alignments,
                                    const std::vector<int>& ids)
{
    m_columns.clear();
    const std::size_t count = std::min({titles.size(), alignments.size(), ids.size()});
    for (std::size_t i = 0; i < count; ++i) {
        ColumnInfo column;
        column.title = titles[i];
        column.id = ids[i];
        column.align = alignments[i];
        column.order = static_cast<int>(i);
        column.selected = column.required = ids[i] == 0;
        m_columns.push_back(column);
    }
    renumber();
}

CStdStr ColumnInfoArray::ToXml() const
{
    CXTree tree;
    CXTreeNode* root = tree.addElement(L"column_info", L"", L"", true, {{L"size", std::to_wstring(m_columns.size())}});
    for (const ColumnInfo& c : m_columns)
        tree.insertElementWithAttributes(L"field", c.title, root, true,
                                         {{L"id", std::to_wstring(c.id)},
                                          {L"sel", Flag(c.selected)},
                                          {L"req", Flag(c.required)},
                                          {L"hide", Flag(c.hidden)},
                                          {L"align", std::to_wstring(c.align)},
                                          {L"order", std::to_wstring(c.order)}});
    CStdStr text;
    tree.getXML(text, false);
    return text;
}

bool ColumnInfoArray::LoadFromXml(const CStdStr& xml)
{
    m_columns.clear();
    CXTree tree;
    CXTreeNode* root = nullptr;
    if (!tree.parse(xml) || !tree.findFirstElement(L"column_info", root) || !root)
        return false;
    for (CXTreeNode* field = root->firstChild(); field; field = field->nextSibling()) {
        if (field->name() != L"field")
            continue;
        ColumnInfo c;
        c.title = field->text();
        c.id = Number(field->getAttribute(L"id"));
        c.selected = std::wstring_view(field->getAttribute(L"sel")) == L"true";
        c.required = std::wstring_view(field->getAttribute(L"req")) == L"true";
        c.hidden = std::wstring_view(field->getAttribute(L"hide")) == L"true";
        c.align = Number(field->getAttribute(L"align"));
        c.order = Number(field->getAttribute(L"order"));
        m_columns.push_back(c);
    }
    return true;
}

void ColumnInfoArray::SaveToIni(const CStdStr& section, const CStdStr& file) const
{
    kirva::profile::ProfileEntries entries = {{L"ci_version", L"1"}, {L"Size", std::to_wstring(m_columns.size())}};
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const ColumnInfo& c = m_columns[i];
        entries.emplace_back(std::to_wstring(i), std::to_wstring(c.selected) + L"~" + std::wstring(c.title) + L"~" +
                                                     std::to_wstring(c.id) + L"~" + std::to_wstring(c.required) +
                                                     L"~" + std::to_wstring(c.align) + L"~" +
                                                     std::to_wstring(c.order) + L"~" + std::to_wstring(c.hidden));
    }
    kirva::profile::WritePrivateProfileSection(section, entries, file);
}

bool ColumnInfoArray::LoadFromIni(const CStdStr& section, const CStdStr& file)
{
    const kirva::profile::ProfileEntries entries = kirva::profile::GetPrivateProfileSection(section, file);
    const auto value = [&](const std::wstring& key) -> std::wstring {
        for (const auto& [name, text] : entries)
            if (kirva::AsciiLower(name) == kirva::AsciiLower(key))
                return text;
        return {};
    };
    const int size = Number(value(L"Size"));
    if (size <= 0)
        return false;
    const bool withHidden = Number(value(L"ci_version")) > 0;
    bool matched = false;
    for (int i = 0; i < size; ++i) {
        std::wstring entry = value(std::to_wstring(i));
        if (entry.size() > kEntryLength)
            entry.resize(kEntryLength);
        const std::vector<std::wstring> fields = SplitAtTilde(entry);
        if (entry.empty() || fields.size() < 6)
            continue;
        const auto column = std::find_if(m_columns.begin(), m_columns.end(),
                                         [&](const ColumnInfo& c) { return c.title == fields[1]; });
        if (column == m_columns.end())
            continue;
        column->selected = Number(fields[0]) != 0;
        column->id = Number(fields[2]);
        column->required = Number(fields[3]) != 0;
        column->align = Number(fields[4]);
        column->order = Number(fields[5]);
        column->hidden = withHidden && fields.size() > 6 && Number(fields[6]) != 0;
        matched = true;
    }
    if (matched) {
        renumber();
        SaveToIni(section, file);
    }
    return true;
}

int ColumnInfoArray::AddCustomField(ColumnInfo column)
{
    int id = kFirstCustomField;
    while (id <= kLastCustomField && byId(id))
        ++id;
    if (id > kLastCustomField)
        return ColumnInfo::kNoField;
    int position = static_cast<int>(m_columns.size());
    for (const ColumnInfo& c : m_columns)
        if (!c.selected)
            position = std::min(position, c.order);
    for (ColumnInfo& c : m_columns)
        if (c.order >= position)
            ++c.order;
    column.id = id;
    column.order = position;
    m_columns.push_back(column);
    return id;
}

bool ColumnInfoArray::RemoveCustomField(const CStdStr& title)
{
    const auto it =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const ColumnInfo& c) { return c.title == title; });
    if (it == m_columns.end() || it->id < kFirstCustomField || it->id == ColumnInfo::kNoField)
        return false;
    m_columns.erase(it);
    renumber();
    return true;
}

bool ColumnInfoArray::Move(int from, int to)
{
    const ColumnInfo* source = atPosition(from);
    const ColumnInfo* target = atPosition(to);
    if (from == to || !source || !target)
        return true;
    if (!source->selected || !target->selected) {
        CKirvaRunTime::Error(L"Moving unselected fields:\nsource -> %s\ntarget -> %s", source->title, target->title);
        return false;
    }
    for (ColumnInfo& c : m_columns) {
        if (c.order == from)
            c.order = to;
        else if (from < to && c.order > from && c.order <= to)
            --c.order;
        else if (from > to && c.order >= to && c.order < from)
            ++c.order;
    }
    return true;
}

int ColumnInfoArray::GetIdAtPosition(int position) const
{
    const ColumnInfo* c = atPosition(position);
    return c ? c->id : ColumnInfo::kNoField;
}

int ColumnInfoArray::GetPosition(int id) const
{
    const ColumnInfo* c = byId(id);
    return c ? c->order : -1;
}

std::vector<ColumnInfo> ColumnInfoArray::InDisplayOrder() const
{
    std::vector<ColumnInfo> columns = m_columns;
    std::sort(columns.begin(), columns.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.order < b.order; });
    return columns;
}

ColumnInfo ColumnInfoArray::GetColumnByTitle(const CStdStr& title) const
{
    for (const ColumnInfo& c : m_columns)
        if (c.title == title)
            return c;
    return {};
}

void ColumnInfoArray::SetSelectedByTitle(const CStdStr& title, bool selected)
{
    for (ColumnInfo& c : m_columns)
        if (c.title == title)
            c.selected = selected;
    renumber();
}

bool ColumnInfoArray::IsSelected(int id) const
{
    const ColumnInfo* c = byId(id);
    return c && c->selected;
}

bool ColumnInfoArray::IsRequired(int id) const
{
    const ColumnInfo* c = byId(id);
    return c && c->required;
}

bool ColumnInfoArray::IsHidden(int id) const
{
    const ColumnInfo* c = byId(id);
    return c && c->hidden;
}

void ColumnInfoArray::SetSelected(int id, bool selected)
{
    if (ColumnInfo* c = byId(id))
        c->selected = selected;
    renumber();
}

void ColumnInfoArray::SetRequired(int id, bool required)
{
    if (ColumnInfo* c = byId(id)) {
        c->required = required;
        if (required) {
            c->selected = true;
            c->hidden = false;
        }
    }
    renumber();
}

void ColumnInfoArray::Hide(int id)
{
    if (ColumnInfo* c = byId(id)) {
        c->selected = false;
        c->hidden = true;
    }
    renumber();
}

int ColumnInfoArray::GetSelectedCount() const
{
    return static_cast<int>(std::count_if(m_columns.begin(), m_columns.end(), [](const ColumnInfo& c) { return c.selected; }));
}

void ColumnInfoArray::UnselectAll()
{
    for (ColumnInfo& c : m_columns)
        c.selected = false;
    renumber();
}

void ColumnInfoArray::SelectVisible()
{
    for (ColumnInfo& c : m_columns)
        c.selected = !c.hidden;
    renumber();
}

void ColumnInfoArray::ClearRequired()
{
    for (ColumnInfo& c : m_columns)
        c.required = false;
    renumber();
}

void ColumnInfoArray::ClearHidden()
{
    for (ColumnInfo& c : m_columns)
        c.hidden = false;
    renumber();
}

void ColumnInfoArray::HideUnrequired()
{
    for (ColumnInfo& c : m_columns) {
        c.hidden = !c.required;
        if (!c.required)
            c.selected = false;
    }
    renumber();
}

std::vector<ColumnInfo> ColumnInfoArray::SelectedColumns() const
{
    std::vector<ColumnInfo> selected = InDisplayOrder();
    std::erase_if(selected, [](const ColumnInfo& c) { return !c.selected; });
    return selected;
}

void ColumnInfoArray::SelectAll()
{
    for (ColumnInfo& c : m_columns)
        c.selected = true;
    renumber();
}

std::vector<int> ColumnInfoArray::SelectedIds() const
{
    std::vector<int> ids;
    for (const ColumnInfo& c : SelectedColumns())
        ids.push_back(c.id);
    return ids;
}

void ColumnInfoArray::Dump() const
{
    if (!CKirvaRunTime::IsEnabled(kDumpCategory, kirva::log::TRACE))
        return;
    CStdStr text = L"Dumping column info:\n";
    for (const ColumnInfo& c : m_columns)
        text += L"  " + std::to_wstring(c.order) + L" " + std::wstring(c.title) + L" id=" + std::to_wstring(c.id) +
                L" sel=" + Flag(c.selected) + L" req=" + Flag(c.required) + L" hide=" + Flag(c.hidden) + L"\n";
    CKirvaRunTime::Trace(kDumpCategory, L"%s", text);
}

ColumnInfo* ColumnInfoArray::byId(int id)
{
    const auto it = std::find_if(m_columns.begin(), m_columns.end(), [&](const ColumnInfo& c) { return c.id == id; });
    return it == m_columns.end() ? nullptr : &*it;
}

const ColumnInfo* ColumnInfoArray::byId(int id) const { return const_cast<ColumnInfoArray*>(this)->byId(id); }

const ColumnInfo* ColumnInfoArray::atPosition(int position) const
{
    const auto it =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const ColumnInfo& c) { return c.order == position; });
    return it == m_columns.end() ? nullptr : &*it;
}

void ColumnInfoArray::renumber()
{
    std::vector<std::size_t> index(m_columns.size());
    std::iota(index.begin(), index.end(), 0);
    const auto group = [&](std::size_t i) { return m_columns[i].selected ? 0 : m_columns[i].hidden ? 2 : 1; };
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(group(a), m_columns[a].order) < std::pair(group(b), m_columns[b].order);
    });
    for (std::size_t position = 0; position < index.size(); ++position)
        m_columns[index[position]].order = static_cast<int>(position);
}
