// The link record's binary form in the link pipe and its trace text.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <array>
#include <string_view>

namespace {

constexpr const wchar_t* kRecordTag = L"lp1";
constexpr const wchar_t* kNoReferrer = L"none";

void AppendLong(CDynBinBuffer& buffer, std::uint32_t value)
{
    const std::array<BYTE, 4> bytes = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                       static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    buffer.append(bytes.data(), 4);
}

// A little-endian 32-bit value from its four bytes.
std::uint32_t LongOf(const BYTE* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint32_t ReadLong(CDynBinBuffer& buffer)
{
    std::array<BYTE, 4> bytes{};
    buffer.read(bytes.data(), 1, 4);
    return LongOf(bytes.data());
}

void AppendUri(CDynBinBuffer& buffer, const CUri& uri)
{
    buffer.appendString(uri.original());
    buffer.appendString(uri.absolute());
    AppendLong(buffer, uri.requestSetId());
    AppendLong(buffer, uri.responseSetId());
    AppendLong(buffer, uri.outboundSetId());
    const BYTE caseFlag = uri.isCaseInsensitive() ? 1 : 0;
    buffer.append(&caseFlag, 1);
}

// A URI as the record holds it: its texts, cookie context and case flag.
struct UriFields
{
    CStdStr original;
    CStdStr absolute;
    std::uint32_t request = 0;
    std::uint32_t response = 0;
    std::uint32_t outbound = 0;
    BYTE caseFlag = 0;
    bool operator==(const UriFields&) const = default;
};

// The fields behind the original text, which was read.
void ReadUriRest(CDynBinBuffer& buffer, UriFields& fields)
{
    buffer.readString(fields.absolute);
    fields.request = ReadLong(buffer);
    fields.response = ReadLong(buffer);
    fields.outbound = ReadLong(buffer);
    fields.caseFlag = 0;
    buffer.read(&fields.caseFlag, 1, 1);
}

std::unique_ptr<CUri> MakeUri(const UriFields& fields)
{
    std::unique_ptr<CUri> uri =
        createURIObject(fields.original, fields.absolute, fields.caseFlag != 0, false, fields.request);
    if (auto* http = dynamic_cast<CHttpUri*>(uri.get()))
        http->setCookieContext(fields.request, fields.response, fields.outbound);
    return uri;
}

// The links of a page go through the pipe one after the other: the referrer
// read last is shared by the next link that names the same one, instead of
// being parsed again.
struct LastReferrer
{
    UriFields fields;
    std::shared_ptr<const CUri> uri;
};

std::shared_ptr<const CUri> ReadReferrer(CDynBinBuffer& buffer, UriFields& fields)
{
    ReadUriRest(buffer, fields);
    thread_local LastReferrer last;
    if (!last.uri || !(last.fields == fields)) {
        last.uri = MakeUri(fields);
        last.fields = fields;
    }
    return last.uri;
}

// Walks an "lp1" record in place: its strings are UTF-16LE with a zero unit.
class RecordCursor
{
public:
    explicit RecordCursor(const CDynBinBuffer& buffer) : m_data(buffer.data()), m_size(buffer.size()) {}
    // Past the next string; false when it is not terminated. `hash` is set
    // when the string holds a '#'.
    bool skipString(bool* hash = nullptr)
    {
        for (; m_at + 1 < m_size; m_at += 2) {
            const unsigned unit = m_data[m_at] | (m_data[m_at + 1] << 8);
            if (unit == 0) {
                m_at += 2;
                return true;
            }
            if (hash && unit == L'#')
                *hash = true;
        }
        return false;
    }
    bool readString(CStdStr& out)
    {
        const std::size_t start = m_at;
        if (!skipString())
            return false;
        kirva::Utf16LEToWide(m_data + start, m_at - 2 - start, out);
        return true;
    }
    bool skip(std::size_t count)
    {
        m_at += count;
        return m_at <= m_size;
    }
    bool readLong(std::uint32_t& value)
    {
        if (m_at + 4 > m_size)
            return false;
        value = LongOf(m_data + m_at);
        m_at += 4;
        return true;
    }
    // True when the next string is `text` (ASCII).
    bool startsWith(std::string_view text) const
    {
        if (m_at + 2 * (text.size() + 1) > m_size)
            return false;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const unsigned expected = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
            if (m_data[m_at + 2 * i] != expected || m_data[m_at + 2 * i + 1] != 0)
                return false;
        }
        return true;
    }

private:
    const BYTE* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The cookie context (three longs) and the case flag behind a URI's texts.
constexpr std::size_t kUriTail = 3 * sizeof(std::uint32_t) + 1;

}  // namespace

bool LinkProperty::ReadSummary(const CDynBinBuffer& buffer, Summary& summary)
{
    RecordCursor at(buffer);
    summary.hasFragment = false;
    if (!at.startsWith("lp1") || !at.skipString())
        return false;
    if (!at.skipString(&summary.hasFragment) || !at.skipString(&summary.hasFragment) || !at.skip(kUriTail))
        return false;
    const bool referrer = !at.startsWith("none");
    if (!at.skipString() || (referrer && (!at.skipString() || !at.skip(kUriTail))))
        return false;
    std::uint32_t parent = 0;
    if (!at.skip(8 * 4) || !at.skipString() || !at.skipString() || !at.readString(summary.key) || !at.readLong(parent))
        return false;
    summary.parentId = static_cast<LONG>(parent);
    return true;
}

void LinkProperty::writeBinary(CDynBinBuffer& buffer) const
{
    buffer.appendString(kRecordTag);
    if (m_pUri)
        AppendUri(buffer, *m_pUri);
    else
        AppendUri(buffer, CUri());
    if (m_pReferrer)
        AppendUri(buffer, *m_pReferrer);
    else
        buffer.appendString(kNoReferrer);
    for (LONG value : {m_nResourceId, m_nOutboundType, m_nRequestType, m_nKind, m_nRedirectionCount, m_nLevelFound,
                       m_nImgWidth, m_nImgHeight})
        AppendLong(buffer, static_cast<std::uint32_t>(value));
    buffer.appendString(m_strTag);
    buffer.appendString(m_strPlugin);
    buffer.appendString(m_strOutUri);
    AppendLong(buffer, static_cast<std::uint32_t>(m_nParentId));
    AppendLong(buffer, m_bOrphan ? 1 : 0);
}

void LinkProperty::readBinary(CDynBinBuffer& buffer)
{
    buffer.seek(0);
    CStdStr tag;
    buffer.readString(tag);
    if (tag != kRecordTag) {
        CKirvaRunTime::Error(L"Invalid buffer passed to LinkProperty::readBinary()");
        return;
    }
    const CStartupParms2* parameters = CDataCaddy::currentStartupParameters();
    UriFields fields;
    buffer.readString(fields.original);
    ReadUriRest(buffer, fields);
    m_pUri = MakeUri(fields);
    if (m_pUri && parameters)
        m_pUri->applyUserAgent(parameters->agent);
    buffer.readString(fields.original);
    // A referrer whose text as written is "none" cannot be told from the
    // marker; such a text never comes from a page's own URI.
    m_pReferrer = fields.original == kNoReferrer ? nullptr : ReadReferrer(buffer, fields);
    for (LONG* value : {&m_nResourceId, &m_nOutboundType, &m_nRequestType, &m_nKind, &m_nRedirectionCount,
                        &m_nLevelFound, &m_nImgWidth, &m_nImgHeight})
        *value = static_cast<LONG>(ReadLong(buffer));
    buffer.readString(m_strTag);
    buffer.readString(m_strPlugin);
    buffer.readString(m_strOutUri);
    m_nParentId = static_cast<LONG>(ReadLong(buffer));
    m_bOrphan = ReadLong(buffer) == 1;
    // Every byte of the buffer belongs to the record.
    BYTE extra = 0;
    KIRVA_VERIFY(buffer.read(&extra, 1, 1) == 0);
}

CStdStr LinkProperty::toString() const
{
    CStdStr text = L"LinkProperty\nURI: ";
    if (m_pUri)
        text += m_pUri->absolute();
    text += L"\nReferrer: ";
    if (m_pReferrer)
        text += m_pReferrer->absolute();
    text += L"\nOutbound type: ";
    text += OutboundTypeText(m_nOutboundType);
    text += L"\nRequest type: ";
    text += RequestTypeText(m_nRequestType);
    text += L"\nKind: ";
    text += ResourceKindText(m_nKind);
    text.AppendFormat(L"\nResource ID: %d\nRedirection count: %d\nLevel found: %d\nImage width: %d\nImage Height: "
                      L"%d\nparent ID: %d\nNormalized out URI: %s\n\n",
                      m_nResourceId, m_nRedirectionCount, m_nLevelFound, m_nImgWidth, m_nImgHeight, m_nParentId,
                      m_strOutUri);
    return text;
}
