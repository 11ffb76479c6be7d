// Shared set-up of the chain's tests: a fresh KIRVA_HOME with the built-in
// preferences, recording parsers in the built-in slots, and records.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/chain/DataProcessor.h"
#include "scanner/record/DataCaddy.h"
#include "testing/LogCapture.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace chain_tests {

// What the recording parsers saw, as "<slot name>:<buffer text>".
inline std::vector<std::wstring>& Calls()
{
    static std::vector<std::wstring> calls;
    return calls;
}
// Run by the recording parser of a slot after it has recorded its call.
using Action = std::function<void(parser::IJobManagement&, CDataCaddy&)>;
inline std::array<Action, 5>& Actions()
{
    static std::array<Action, 5> actions;
    return actions;
}
inline std::array<int, 5>& ClearCounts()
{
    static std::array<int, 5> counts;
    return counts;
}
inline constexpr std::array<const wchar_t*, 5> kSlotNames = {L"HTML", L"JS", L"Flash", L"JSP", L"Rules"};

inline std::wstring BufferText(IAggregateData::CaddyBuffer& buffer)
{
    const CDynBinBuffer* raw = buffer.content(kRawForm);
    return raw && raw->size() ? std::wstring(raw->data(), raw->data() + raw->size()) : std::wstring();
}

template <std::size_t N>
class CRecordingParser final : public parser::CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*) override
    {
        Calls().push_back(std::wstring(kSlotNames[N]) + L":" + BufferText(*buffer));
        if (Actions()[N])
            Actions()[N](*m_pJobs, dynamic_cast<CDataCaddy&>(*record));
        return parser::kProcessed;
    }
    static parser::CDataParser* create(parser::IJobManagement* jobs) { return new CRecordingParser(jobs); }
    static const wchar_t* guid() { return parser::kBuiltInGuids[N]; }
    static int clearCache() { return ++ClearCounts()[N], 1; }
};

template <std::size_t N>
ParserStatics RecordingStatics()
{
    return {CRecordingParser<N>::create, CRecordingParser<N>::clearCache, CRecordingParser<N>::guid, nullptr};
}

inline void AddJob(parser::IJobManagement& jobs, const char* text, LONG kind)
{
    parser::CJData job;
    job.data = text;
    job.size = static_cast<DWORD>(std::strlen(text));
    job.kind = kind;
    jobs.createJob(job);
}

class ChainTest : public ::testing::Test
{
protected:
    ChainTest()
    {
        kvtprefs::setNoDatabase();
        parser::CDataProcessor::resetProcessState();
        Calls().clear();
        Actions() = {};
        ClearCounts() = {};
        parser::setBuiltInParser(RecordingStatics<0>());
        parser::setBuiltInParser(RecordingStatics<1>());
        parser::setBuiltInParser(RecordingStatics<2>());
        parser::setBuiltInParser(RecordingStatics<3>());
        parser::setBuiltInParser(RecordingStatics<4>());
    }
    ~ChainTest() override
    {
        parser::CDataProcessor::clearCache();
        parser::CDataProcessor::resetProcessState();
        parser::resetBuiltInParsers();
    }

    // The scan's own plug-in scripts.
    void setScripts(const wchar_t* scripts)
    {
        m_parameters.extended_settings.parse(std::wstring(L"<extended_settings>") + scripts +
                                             L"</extended_settings>");
    }
    // Rewrites the global parser preferences through an edit of their tree.
    void editGlobal(const std::function<void(CXTree&)>& edit)
    {
        CXTree tree;
        ASSERT_EQ(CComponentPrefs().getPreferences(2, L"GLOBAL", tree), kvtprefs::kOk);
        edit(tree);
        CStdStr text;
        tree.getXML(text, false);
        ASSERT_EQ(CComponentPrefs().setPreferences(2, L"GLOBAL", text), kvtprefs::kOk);
    }
    static void record(int code, const wchar_t* text, void* self)
    {
        static_cast<ChainTest*>(self)->m_progress.push_back(std::to_wstring(code) + L" " + text);
    }
    std::unique_ptr<parser::CDataProcessor> makeProcessor()
    {
        return std::make_unique<parser::CDataProcessor>(&m_parameters, &ChainTest::record, this);
    }
    static void fill(CDataCaddy& record, LONG kind, const char* text, LONG location = 0)
    {
        CDynBinBuffer content;
        content.append(text, static_cast<DWORD>(std::strlen(text)));
        record.resetContent(content);
        record.setKind(kind);
        record.setField(L"location", &location, kFieldLong);
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
    std::vector<std::wstring> m_progress;
};

}  // namespace chain_tests
