// Shared set-up of the script parsers' tests: a record that writes down every
// link handed to it, buffers made from texts or bytes, and a buffer whose
// content cannot be had.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"
#include "scanner/ParserPlugin.h"
#include "scanner/record/DataCaddy.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace script_tests {

// One call of resolveLinkAndInsert, with everything but the link text that
// differs from what every script parser passes shown behind it.
class CLinkRecord : public CDataCaddy
{
public:
    explicit CLinkRecord(const wchar_t* parserName) : m_parserName(parserName) {}

    LONG resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width, LONG mode,
                              const CStdStr* method, const wchar_t* tag, const wchar_t* plugin) override
    {
        if (throwAfter >= 0 && static_cast<int>(calls.size()) >= throwAfter)
            throw std::runtime_error("record failure");
        std::wstring call = link;
        if (!base.empty() || redirect || height || width || mode || method || std::wstring(tag) != L"" ||
            m_parserName != plugin)
            call += L" (unexpected arguments)";
        calls.push_back(call);
        // Like the record: trimmed, an empty link is dropped.
        link.Trim();
        if (link.empty())
            return 8;
        links.push_back(link);
        return 1;
    }

    std::vector<std::wstring> calls;  // every text handed over
    std::vector<std::wstring> links;  // those the record keeps
    int throwAfter = -1;              // calls before the record starts to throw

private:
    std::wstring m_parserName;
};

// A buffer of UTF-16LE text with its byte-order mark, read as a text form
// whatever its length.
inline void SetText(CDataCaddy::CaddyBufferImpl& buffer, const std::wstring& text, LONG kind)
{
    const std::string units = "\xFF\xFE" + kirva::WideToUtf16LE(text);
    CDynBinBuffer content;
    content.append(units.data(), static_cast<DWORD>(units.size()));
    buffer.setKind(kind);
    buffer.clear(content);
}

inline void SetBytes(CDataCaddy::CaddyBufferImpl& buffer, const std::string& bytes, LONG kind)
{
    CDynBinBuffer content;
    content.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    buffer.setKind(kind);
    buffer.clear(content);
}

class CBrokenBuffer : public IAggregateData::CaddyBuffer
{
public:
    IAggregateData* owner() override { return nullptr; }
    LONG kind() override { return 0; }
    CDynBinBuffer* content(LONG) override { throw std::runtime_error("no content"); }
    void clear(const CDynBinBuffer&) override {}
    const std::wstring& text() override { throw std::runtime_error("no content"); }
    std::string_view textUtf8() override { throw std::runtime_error("no content"); }
};

// Runs one parser of type P on a buffer and gives its result.
template <class P>
int Parse(IAggregateData::CaddyBuffer& buffer, IAggregateData& record)
{
    P parser(nullptr);
    return parser.processBuffer(&buffer, &record, L"");
}

}  // namespace script_tests
