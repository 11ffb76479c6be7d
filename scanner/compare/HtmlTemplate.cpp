#include "scanner/compare/HtmlTemplate.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/Folders.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vt_compare {

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::string NarrowPath(const CStdStr& path) { return kirva::WideToUtf8(path); }

const wchar_t kHeaderImage[] = L"KIRVAHeader.jpg";

}  // namespace

CStdStr CompareTemplateFolder()
{
    if (const char* own = std::getenv("KIRVA_COMPARE_TEMPLATES"); own && *own)
        return CStdStr(own);
    return kirva::AnsiToWide(kirva::kernel::InstallDataFolder() + "/compare");
}

void JoinPath(const CStdStr& folder, const CStdStr& name, CStdStr& result)
{
    if (folder.empty())
    {
        result = name;
        return;
    }
    const bool folderEnds = IsSeparator(folder.back());
    const bool nameBegins = !name.empty() && IsSeparator(name.front());
    result = folder;
    if (folderEnds && nameBegins)
        result.append(name, 1);
    else
    {
        if (!folderEnds && !nameBegins)
            result += L'/';
        result += name;
    }
    if (result.size() > 1 && IsSeparator(result.back()))
        result.pop_back();
}

CStdStr FormatThousands(long long count)
{
    const std::wstring digits = std::to_wstring(count < 0 ? -count : count);
    CStdStr text;
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += L',';
        text += digits[i];
    }
    return count < 0 ? CStdStr(L"-" + text) : text;
}

void FormatByteSize(std::int64_t bytes, CStdStr& result, bool twoDecimals)
{
    double value = static_cast<double>(bytes) / 1024.0;
    const wchar_t* unit = L"K";
    if (value >= 1073741824.0)
    {
        value /= 1073741824.0;
        unit = L"T";
    }
    else if (value >= 1048576.0)
    {
        value /= 1048576.0;
        unit = L"G";
    }
    else if (value >= 1024.0)
    {
        value /= 1024.0;
        unit = L"M";
    }
    wchar_t number[64];
    std::swprintf(number, std::size(number), twoDecimals || unit[0] != L'K' ? L"%.2f" : L"%.0f", value);
    result = number;
    result += L" ";
    result += unit;
    result += L"B";
}

CStdStr LoadTemplate(const CStdStr& path)
{
    std::ifstream in(NarrowPath(path), std::ios::binary);
    if (!in)
        return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return {};
    return CStdStr(kirva::AnsiToWide(bytes));
}

bool CPageFile::create(const CStdStr& path)
{
    m_file.reset(std::fopen(NarrowPath(path).c_str(), "wb"));
    m_bFailed = false;
    if (!m_file)
    {
        CKirvaRunTime::Error(L"The comparison page %s cannot be created.", path);
        return false;
    }
    static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
    m_bFailed = std::fwrite(kByteOrderMark, 1, 2, m_file.get()) != 2;
    return true;
}

void CPageFile::write(const CStdStr& text)
{
    if (!m_file || text.empty())
        return;
    const std::string bytes = kirva::WideToUtf16LE(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size())
        m_bFailed = true;
}

bool CPageFile::close()
{
    if (!m_file)
        return false;
    const bool closed = std::fclose(m_file.release()) == 0;
    return closed && !m_bFailed;
}

CHtmlTemplate::CHtmlTemplate(const CStdStr& outputFolder, const CStdStr& templateFolder)
    : m_strOutputFolder(outputFolder), m_strTemplateFolder(templateFolder)
{
    if (!m_strOutputFolder.empty() && IsSeparator(m_strOutputFolder.back()))
        m_strOutputFolder.pop_back();
}

CStdStr CHtmlTemplate::load(const wchar_t* fileName) const
{
    CStdStr path;
    JoinPath(m_strTemplateFolder, fileName, path);
    return LoadTemplate(path);
}

std::size_t CHtmlTemplate::nextTag(const CStdStr& text, std::size_t start, CStdStr& tag, bool& found)
{
    found = false;
    const std::size_t open = text.find(L'<', start);
    if (open == CStdStr::npos)
        return CStdStr::npos;
    const std::size_t close = text.find(L'>', open);
    if (close == CStdStr::npos)
        return CStdStr::npos;
    tag = text.substr(open, close - open + 1);
    found = true;
    return open;
}

std::size_t CHtmlTemplate::findTag(const CStdStr& text, const CStdStr& tag, bool& found)
{
    const std::size_t position = text.find(tag);
    found = position != CStdStr::npos;
    return position;
}

void CHtmlTemplate::cut(CStdStr& text, std::size_t position, std::size_t length) { text.erase(position, length); }

std::size_t CHtmlTemplate::insert(CStdStr& text, std::size_t position, const CStdStr& value)
{
    text.insert(position, value);
    return position + value.size();
}

bool CHtmlTemplate::replaceFirst(CStdStr& text, const CStdStr& tag, const CStdStr& value)
{
    bool found = false;
    const std::size_t position = findTag(text, tag, found);
    if (!found)
        return false;
    cut(text, position, tag.size());
    insert(text, position, value);
    return true;
}

int CHtmlTemplate::replaceAll(CStdStr& text, const CStdStr& tag, const CStdStr& value)
{
    int count = 0;
    while (count < kMaxReplacements && replaceFirst(text, tag, value))
        ++count;
    return count;
}

bool CHtmlTemplate::extractSection(CStdStr& text, const CStdStr& openMarker, const CStdStr& closeMarker,
                                   CStdStr& section, std::size_t& position)
{
    section.clear();
    CStdStr tag;
    bool found = false;
    std::size_t at = nextTag(text, 0, tag, found);
    while (found && tag != openMarker)
        at = nextTag(text, at + 1, tag, found);
    if (!found)
        return false;
    cut(text, at, openMarker.size());
    position = at;
    const std::size_t close = findTag(text, closeMarker, found);
    if (!found || close < at)
        return false;
    cut(text, close, closeMarker.size());
    section = text.substr(at, close - at);
    cut(text, at, close - at);
    return true;
}

void CHtmlTemplate::replaceHeaderTags(CStdStr& text)
{
    static const std::pair<const wchar_t*, const wchar_t*> kValues[] = {
        {L"<TEXT_COLOR>", L"\"104A7B\""},
        {L"<TABLE_HEADER_COLOR>", L"\"428494\""},
        {L"<APPNAME>", L"KIRVA Vantrel"},
        {L"<PRODUCTNAME>", L"KIRVA Vantrel"},
        {L"<COMPANYNAME>", L"KIRVA Software Inc."},
        {L"<TIMEGENERATED>", L""},
        {L"<HEADER_JPG>", kHeaderImage},
    };
    CStdStr tag;
    bool found = false;
    std::size_t at = nextTag(text, 0, tag, found);
    while (found)
    {
        // Unmatched: on one character behind its "<", so that a placeholder
        // inside it is met. Replaced: on behind the value, so that a tag right
        // after a removed placeholder is not skipped.
        std::size_t next = at + 1;
        for (const auto& [name, value] : kValues)
        {
            if (tag == name)
            {
                cut(text, at, tag.size());
                next = insert(text, at, value);
                break;
            }
        }
        at = nextTag(text, next, tag, found);
    }
}

CStdStr CHtmlTemplate::redText(const CStdStr& value) { return L"<font color=#FF0000>" + value + L"</font>"; }

void CHtmlTemplate::copyHeaderImage() const
{
    CStdStr images;
    JoinPath(m_strOutputFolder, L"images/", images);
    CreateFolderPath(images, false, kServedFolderMode);
    CStdStr source;
    CStdStr target;
    JoinPath(m_strTemplateFolder, CStdStr(L"images/") + kHeaderImage, source);
    JoinPath(images, kHeaderImage, target);
    std::error_code error;
    std::filesystem::copy_file(NarrowPath(source), NarrowPath(target),
                               std::filesystem::copy_options::overwrite_existing, error);
}

bool CHtmlTemplate::writeHtmlFile(const CStdStr& text, const CStdStr& path)
{
    CPageFile file;
    if (!file.create(path))
        return false;
    file.write(text);
    return file.close();
}

}  // namespace vt_compare
