#include "adaptor/AdaptorTranslations.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/Entities.h"
#include "common/xtree/XTree.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <initializer_list>
#include <utility>

namespace adaptor {

namespace {

constexpr DWORD kCategoryEvents = 0x1;  // G-01

// The document element of a parsed text (the tree's root holds it).
CXTreeNode* DocumentElement(const CXTree& tree) { return tree.begin().node(); }

int ToInt(const CStdStr& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// One element of a progress document, its text entity-encoded.
void AppendElement(CStdStr& out, const wchar_t* name, CStdStr text)
{
    EncodeReservedSymbols(text);
    out += L"<";
    out += name;
    out += L">";
    out += text;
    out += L"</";
    out += name;
    out += L">";
}

std::vector<CStdStr> SplitList(const CStdStr& text)
{
    std::vector<CStdStr> fields;
    SplitString(text, fields, L",", true);
    return fields;
}

// Worker states of the engine as the progress readers number them.
CStdStr TranslateWorkerState(const CStdStr& state)
{
    switch (ToInt(state)) {
    case 3:
        return L"2";
    case 5:
        return L"3";
    case 16:
        return L"5";
    default:
        return state;
    }
}

}  // namespace

EngineEvent ParseEventRecord(const CStdStr& record)
{
    EngineEvent event;
    CXTree tree;
    const CXTreeNode* document = tree.parse(record) ? DocumentElement(tree) : nullptr;
    if (!document)
        return event;
    for (CXTreeNode* node = document->firstChild(); node; node = node->nextSibling()) {
        if (!node->isNamed(L"C"))
            continue;
        event.code = node->asInt();
        if (const CXTreeNode* next = node->nextSibling(); next && next->isNamed(L"D"))
            event.text = next->text();
        break;
    }
    return event;
}

std::optional<CStdStr> ProgressDetails(const EngineEvent& event)
{
    CStdStr out = L"<P>";
    switch (event.code) {
    case 25: {
        const auto fields = SplitList(event.text);
        const CStdStr state = fields.empty() ? CStdStr() : fields.front();
        const CStdStr url = fields.size() > 1 ? fields[1] : CStdStr();
        const CStdStr id = fields.size() > 1 ? fields.back() : CStdStr();
        AppendElement(out, L"K", L"2");
        AppendElement(out, L"I", id);
        AppendElement(out, L"U", url);
        AppendElement(out, L"S", TranslateWorkerState(state));
        break;
    }
    case 26: {
        const auto fields = SplitList(event.text);
        AppendElement(out, L"K", L"1");
        // Done, waiting, level, and the broken records stored so far.
        const wchar_t* names[] = {L"D", L"T", L"L", L"B"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            AppendElement(out, names[i], std::to_wstring(i < fields.size() ? ToInt(fields[i]) : 0));
        break;
    }
    case 27:
        AppendElement(out, L"K", L"4");
        AppendElement(out, L"T", event.text);
        break;
    case 28:
        return event.text;  // the engine builds the stage document itself
    default:
        return std::nullopt;
    }
    out += L"</P>";
    return out;
}

INT MessageOfEngineCode(int code)
{
    static const auto table = [] {
        std::array<INT, 50> messages;
        messages.fill(-1);
        for (const auto& [engineCode, message] : std::initializer_list<std::pair<int, INT>>{
                 {1, 1124}, {3, 1133}, {4, 1142}, {5, 1143}, {6, 1134}, {29, 1139}, {30, 1140},
                 {25, 1128}, {26, 1132}, {27, 1132}})
            messages[static_cast<std::size_t>(engineCode)] = message;
        return messages;
    }();
    return code < 0 || code >= static_cast<int>(table.size()) ? -1 : table[static_cast<std::size_t>(code)];
}

std::vector<LONG> EngineCodesOfSubscription(const std::vector<INT>& ids, LONG count)
{
    std::vector<LONG> codes;
    const std::size_t n = count <= 0 ? 0 : std::min(ids.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < n; ++i) {
        switch (ids[i]) {
        case 0: codes.push_back(1); break;
        case 4: codes.push_back(25); break;
        case 8: codes.insert(codes.end(), {27, 26, 28}); break;
        case 9: codes.push_back(3); break;
        case 10: codes.push_back(6); break;
        case 16: codes.push_back(29); break;
        case 17: codes.push_back(30); break;
        case 23: codes.push_back(4); break;
        default:
            CKirvaRunTime::Warning(kCategoryEvents, L"Vantrel subscribed to unsupported event: %d", ids[i]);
        }
    }
    return codes;
}

INT ScanStatusOfEngineStatus(LONG engineStatus)
{
    switch (engineStatus) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 4;
    case 3: return 5;
    case 6: return 8;
    default: return -1;
    }
}

HRESULT ReadFolderChildren(const CStdStr& xml, const CStdStr& path, INT count, std::vector<tagFileViewInfo>& records)
{
    CXTree tree;
    CXTreeNode* document = !xml.empty() && tree.parse(xml) ? DocumentElement(tree) : nullptr;
    if (!document) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                               L"CRovIvirovi::GetTreeBranchChildren() - Unexpectd no children for: %s", path);
        return E_UNEXPECTED;
    }
    const std::size_t wanted = count <= 0 ? 0 : static_cast<std::size_t>(count);
    if (records.size() < wanted)
        records.resize(wanted);
    std::size_t filled = 0;
    for (CXTreeNode* child = document->firstChild(); child && filled < wanted; child = child->nextSibling()) {
        // The four elements by position: display text, key, folder, flags.
        std::array<const CXTreeNode*, 4> parts{};
        const CXTreeNode* part = child->firstChild();
        for (auto& p : parts) {
            if (!part)
                return E_UNEXPECTED;
            p = part;
            part = part->nextSibling();
        }
        tagFileViewInfo& record = records[filled++];
        record.m_URI.m_URLOriginal = parts[0]->text();
        record.m_URI.m_URLFullOriginal = parts[1]->text();
        record.m_nDirectory = parts[2]->asInt();
        record.m_nFileFlags = parts[3]->asInt();
    }
    return filled == wanted ? S_OK : S_FALSE;
}

LONG DatabaseDateToSeconds(const CStdStr& text)
{
    if (text.empty())
        return -1;
    unsigned short year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    const int withMs = std::swscanf(text.c_str(), L"%hu-%hu-%hu %hu:%hu:%hu.%hu", &year, &month, &day, &hour,
                                    &minute, &second, &milliseconds);
    if (withMs != 7 && withMs != 6) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to convert database input string \"%s\"", text);
        return 0;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<LONG>(static_cast<std::int64_t>(::timegm(&tm)));
}

bool ReadFileProperties(const CStdStr& xml, tagFileProperties& p)
{
    CXTree tree;
    CXTreeNode* document = !xml.empty() && tree.parse(xml) ? DocumentElement(tree) : nullptr;
    if (!document)
        return false;
    auto find = [&](const wchar_t* name) -> const CXTreeNode* { return CXTree::findChild(document, name); };
    auto date = [&](const wchar_t* name, LONG& field) {
        if (const CXTreeNode* n = find(name))
            field = DatabaseDateToSeconds(n->text());
    };
    auto number = [&](const wchar_t* name, auto& field) {
        if (const CXTreeNode* n = find(name))
            field = static_cast<std::remove_reference_t<decltype(field)>>(std::wcstoll(n->text().c_str(), nullptr, 10));
    };
    auto text = [&](const wchar_t* name, BSTR& field) {
        if (const CXTreeNode* n = find(name))
            field = n->text();
    };
    date(L"DATECREATED", p.m_lDateCreated);
    date(L"DATEMOD", p.m_lDateModified);
    number(L"HTTPRETCODE", p.m_lReturnCode);
    number(L"NUMINBOUNDS", p.m_lInboundLinks);
    number(L"NUMOUTBOUNDS", p.m_lOutboundLinks);
    number(L"NUMEXTERNALS", p.m_lExternalboundLinks);
    text(L"METADATA", p.m_sMetaData);
    number(L"ISDIRECTORY", p.m_bIsDirectory);
    number(L"ISEXTERNAL", p.m_bIsExternal);
    number(L"STATUS", p.m_nStatus);
    number(L"FILETYPE", p.m_nFileType);
    if (const CXTreeNode* n = find(L"ISVALID"))
        p.m_bIsValid = n->asBool() ? 1 : 0;
    text(L"AUTHOR", p.m_sAuthor);
    text(L"GENERATOR", p.m_sGenerator);
    text(L"GROUP", p.m_sGroup);
    text(L"RELEASEDATE", p.m_sReleaseDate);
    number(L"LENGTH", p.m_lLength);
    number(L"ATTRIBUTES", p.m_nAttributes);
    number(L"NOCONNECTREASON", p.m_lReasonUnableToConnect);
    text(L"REDIRECTDATA", p.m_sRedirectionData);
    if (const CXTreeNode* n = find(L"288SPEED"))
        p.m_d288Speed = std::wcstod(n->text().c_str(), nullptr);
    text(L"HOMEDIRECTORY", p.m_strHomeDirectory);
    number(L"NUMFILESINFOLDER", p.m_sNumFilesInFolder);
    number(L"NUMSUBFOLDERS", p.m_sNumSubFolders);
    number(L"DIRSIZE", p.m_lDirSize);
    number(L"TOTALSIZE", p.m_lTotalSize);
    return true;
}

void ConvertToVantrelNodeInfo(tagCaddyInfo& engine, tagPageViewInfo& node)
{
    CKirvaRunTime::Trace(kCategoryEvents, L"ConvertToVantrelNodeInfo %s ", engine.m_URLOriginal);
    node.m_URI.m_URLOriginal = std::move(engine.m_URLOriginal);
    node.m_URI.m_URLFullOriginal = std::move(engine.m_URLFullOriginal);
    node.m_URI.m_Fragment = std::move(engine.m_Fragment);
    node.m_TimesOnPage = engine.m_TimesOnPage;
    node.m_Title = std::move(engine.m_Title);
    node.m_VHKey = std::move(engine.m_VHKey);
    node.m_kind = engine.m_kind;
    node.m_status = engine.m_status;
    node.m_Location = engine.m_Location;
    node.m_SentrelStatus = engine.m_SentrelStatus;
    node.m_ContentTypes = engine.m_ContentTypes;
    node.m_isrobotstxtexcluded = engine.m_isrobotstxtexcluded;
    node.m_bHasOutBoundLinks = engine.m_bHasOutBoundLinks;
    node.m_bHasInBoundLinks = engine.m_bHasInBoundLinks;
    node.m_hasActiveContent = 0;
    node.m_IsRedirected = engine.m_IsRedirected;
    node.m_bHasBrokenLinks = engine.m_bHasBrokenLinks;
}

}  // namespace adaptor
