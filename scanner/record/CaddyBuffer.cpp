// A record's content buffer: the fetched bytes and, made on first request,
// their UTF-16 and ANSI text forms.
#include "common/webio/Charsets.h"
#include "common/webio/MimeTypes.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextUnicode.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kRawCapacity = 1024;

std::string_view BytesOf(const CDynBinBuffer& buffer)
{
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

std::unique_ptr<CDynBinBuffer> BufferOf(std::string_view bytes, std::size_t zeroBytes)
{
    auto buffer = std::make_unique<CDynBinBuffer>(static_cast<DWORD>(bytes.size() + zeroBytes));
    buffer->append(bytes.data(), static_cast<DWORD>(bytes.size()));
    const char zeros[2] = {0, 0};
    buffer->append(zeros, static_cast<DWORD>(zeroBytes));
    return buffer;
}

// Whether the bytes hold the ASCII word (in lower case) in any case, as bytes
// (unitBytes 1) or as UTF-16LE units at even offsets (2). The search goes from
// one of the word's first character that is no letter to the next (memchr
// finds each); a word of letters only is taken as held.
bool HoldsWordNoCase(std::string_view bytes, std::string_view lowerWord, std::size_t unitBytes)
{
    const auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    const std::size_t anchor = static_cast<std::size_t>(std::find_if_not(lowerWord.begin(), lowerWord.end(), isLetter) -
                                                        lowerWord.begin());
    if (anchor == lowerWord.size())
        return true;
    const std::size_t length = lowerWord.size() * unitBytes;
    if (bytes.size() < length)
        return false;
    const char* data = bytes.data();
    const auto unitIs = [&](std::size_t at, char lower) {
        if (unitBytes == 2 && data[at + 1] != 0)
            return false;
        return data[at] == lower || (isLetter(lower) && data[at] == lower - ('a' - 'A'));
    };
    const std::size_t offset = anchor * unitBytes;
    const std::size_t lastAnchor = bytes.size() - length + offset;
    for (std::size_t from = offset; from <= lastAnchor;) {
        const void* found = std::memchr(data + from, lowerWord[anchor], lastAnchor - from + 1);
        if (!found)
            return false;
        const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(found) - data) - offset;
        from = start + offset + 1;
        if (start % unitBytes != 0)
            continue;
        std::size_t k = 0;
        while (k < lowerWord.size() && unitIs(start + k * unitBytes, lowerWord[k]))
            ++k;
        if (k == lowerWord.size())
            return true;
    }
    return false;
}

}  // namespace

CDataCaddy::CaddyBufferImpl::CaddyBufferImpl(const CaddyBufferImpl& other)
    : m_pOwner(other.m_pOwner),
      m_nKind(other.m_nKind),
      m_index(other.m_index),
      m_text(other.m_text),
      m_rawIsText(other.m_rawIsText),
      m_charset(other.m_charset)
{
    m_forms.reserve(other.m_forms.size());
    for (const auto& form : other.m_forms)
        m_forms.push_back(std::make_unique<CDynBinBuffer>(*form));
}

CDataCaddy::CaddyBufferImpl& CDataCaddy::CaddyBufferImpl::operator=(const CaddyBufferImpl& other)
{
    if (this != &other)
        *this = CaddyBufferImpl(other);
    return *this;
}

CDynBinBuffer& CDataCaddy::CaddyBufferImpl::appendForm(LONG form, std::unique_ptr<CDynBinBuffer> buffer)
{
    m_index[form] = m_forms.size();
    m_forms.push_back(std::move(buffer));
    return *m_forms.back();
}

CDynBinBuffer& CDataCaddy::CaddyBufferImpl::rawForm()
{
    const auto it = m_index.find(kRawForm);
    if (it != m_index.end())
        return *m_forms[it->second];
    return appendForm(kRawForm, std::make_unique<CDynBinBuffer>(kRawCapacity));
}

DWORD CDataCaddy::CaddyBufferImpl::rawCapacity() const
{
    const auto it = m_index.find(kRawForm);
    return it == m_index.end() ? 0 : m_forms[it->second]->capacity();
}

CDynBinBuffer* CDataCaddy::CaddyBufferImpl::content(LONG form)
{
    if (const auto it = m_index.find(form); it != m_index.end())
        return m_forms[it->second].get();
    if (form != kRawForm && form != kWideForm && form != kNarrowForm)
        return nullptr;
    CDynBinBuffer& raw = rawForm();
    if (form == kRawForm)
        return &raw;
    const std::size_t rawPosition = m_index.at(kRawForm);
    const bool empty = raw.size() == 0;
    const bool unicode = isUnicode(raw);
    if (form == kWideForm) {
        if (empty || unicode) {
            m_index[kWideForm] = rawPosition;
            return &raw;
        }
        // Encoded straight into the form's buffer: a page is not copied once more.
        const std::wstring text = decodeNarrow(raw);
        auto wide = std::make_unique<CDynBinBuffer>(static_cast<DWORD>(2 * text.size() + 2));
        wide->appendString(text);
        return &appendForm(kWideForm, std::move(wide));
    }
    if (empty || !unicode) {
        m_index[kNarrowForm] = rawPosition;
        return &raw;
    }
    DWORD units = 0;
    const BYTE* data = raw.data();
    while (units * 2 + 1 < raw.size() && (data[units * 2] | data[units * 2 + 1]) != 0)
        ++units;
    const std::string narrow = kirva::WideToAnsi(kirva::Utf16LEToWide(data, units * 2));
    return &appendForm(kNarrowForm, BufferOf(narrow, 1));
}

bool CDataCaddy::CaddyBufferImpl::isUnicode(const CDynBinBuffer& raw)
{
    int flags = kirva::codepage::IS_TEXT_UNICODE_STATISTICS;
    return raw.size() > 0 && raw.isTextUnicode(flags);
}

const std::wstring& CDataCaddy::CaddyBufferImpl::text()
{
    if (!m_text)
        m_text = makeText();
    return *m_text;
}

std::string_view CDataCaddy::CaddyBufferImpl::textUtf8()
{
    return rawIsText() ? BytesOf(rawForm()) : std::string_view();
}

bool CDataCaddy::CaddyBufferImpl::rawIsText()
{
    if (m_rawIsText)
        return *m_rawIsText;
    // Valid UTF-8 without a zero, read as UTF-8 (so declared, or declaring
    // nothing), decodes alike here: its characters all read back from the
    // UTF-16 form and none is a zero, and the bytes are the text's UTF-8
    // form, which the HTML parser takes as they are.
    CDynBinBuffer& raw = rawForm();
    const std::string_view bytes = BytesOf(raw);
    const auto readAsUtf8 = [this] {
        const DeclaredCharset& declared = declaredCharset();
        return !declared.known || declared.codePage == kirva::codepage::CP_UTF8;
    };
    return m_rawIsText.emplace(!m_index.contains(kWideForm) && raw.size() != 0 && !isUnicode(raw) && readAsUtf8() &&
                               !std::memchr(bytes.data(), 0, bytes.size()) && kirva::IsUtf8(bytes));
}

std::wstring CDataCaddy::CaddyBufferImpl::makeText()
{
    std::wstring text;
    if (rawIsText()) {
        kirva::TryUtf8ToWide(BytesOf(rawForm()), text);
        return text;
    }
    CDynBinBuffer& raw = rawForm();
    if (m_index.contains(kWideForm) || raw.size() == 0 || isUnicode(raw)) {
        const CDynBinBuffer& wide = *content(kWideForm);
        return kirva::Utf16LEToWideBeforeZero(wide.data(), wide.size());
    }
    text = decodeNarrow(raw);
    // Characters the UTF-16 form cannot hold as they are (a surrogate half, a
    // value beyond U+10FFFF) read back otherwise: the text is taken through it.
    if (!kirva::Utf16RoundTrips(text)) {
        const std::string units = kirva::WideToUtf16LE(text);
        return kirva::Utf16LEToWideBeforeZero(units.data(), units.size());
    }
    text.resize(std::min(text.size(), text.find(L'\0')));
    return text;
}

bool CDataCaddy::CaddyBufferImpl::textMayHold(std::string_view lowerWord)
{
    if (m_index.contains(kWideForm))
        return true;
    const CDynBinBuffer& raw = rawForm();
    const std::string_view bytes = BytesOf(raw);
    // The text form is the raw bytes of a UTF-16 page, else their decoding:
    // in an ASCII-compatible code page ASCII characters come from ASCII
    // bytes alone, and UTF-16LE units are those searched here, so only a
    // page declaring another charset (or falling back to one) may still hold it.
    // UTF-16 units of ASCII characters hold zero bytes; most pages have none.
    const bool hasZero = !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    if (HoldsWordNoCase(bytes, lowerWord, 1) || (hasZero && HoldsWordNoCase(bytes, lowerWord, 2)))
        return true;
    const DeclaredCharset& declared = declaredCharset();
    if (!declared.known)
        return false;
    const auto searched = [](int page) {
        return page == kirva::codepage::CP_UTF16LE || kirva::codepage::IsAsciiCompatible(static_cast<UINT>(page));
    };
    return !searched(declared.codePage) || (declared.familyCodePage != 0 && !searched(declared.familyCodePage));
}

const CDataCaddy::CaddyBufferImpl::DeclaredCharset& CDataCaddy::CaddyBufferImpl::declaredCharset()
{
    if (m_charset)
        return *m_charset;
    DeclaredCharset declared;
    if (m_nKind == kkhtml) {
        CStdStr charset;
        DetectHtmlCharset(charset, reinterpret_cast<const char*>(rawForm().data()));
        declared.known = !charset.empty() &&
                         CharsetTable::getInstance().lookup(charset, &declared.codePage, &declared.familyCodePage);
    }
    return m_charset.emplace(declared);
}

std::wstring CDataCaddy::CaddyBufferImpl::decodeNarrow(CDynBinBuffer& raw)
{
    const DeclaredCharset& declared = declaredCharset();
    if (declared.known) {
        CStdStr text;
        // A failed conversion leaves the text empty.
        raw.dupStrFromCharsetToWString(text, static_cast<UINT>(declared.codePage),
                                       static_cast<UINT>(declared.familyCodePage));
        return text;
    }
    const char* bytes = reinterpret_cast<const char*>(raw.data());
    return kirva::AnsiToWide(std::string_view(bytes, ::strnlen(bytes, raw.size())));
}

void CDataCaddy::CaddyBufferImpl::clear(const CDynBinBuffer& content)
{
    m_index.clear();
    m_forms.clear();
    m_text.reset();
    m_rawIsText.reset();
    m_charset.reset();
    appendForm(kRawForm, std::make_unique<CDynBinBuffer>(content));
}
