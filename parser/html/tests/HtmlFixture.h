// Shared set-up of the HTML parser's tests: a record that writes down what
// the parser tells it, a job manager that keeps the jobs, and a page buffer.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "parser/html/MsHtmlDataParser.h"
#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace html_tests {

// Every call the parser makes on the record, as one text each, in order.
class CRecordingCaddy : public CDataCaddy
{
public:
    CRecordingCaddy() { m_parameters.max_download_size = 0; }

    LONG resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width, LONG mode,
                              const CStdStr* method, const wchar_t* tag, const wchar_t* plugin) override
    {
        std::wstring event = std::wstring(redirect ? L"redirect " : L"link ") + tag + L" = " + static_cast<const std::wstring&>(link);
        if (!base.empty())
            event += L" base=" + base;
        if (mode)
            event += L" contained";
        if (height || width)
            event += L" h=" + std::to_wstring(height) + L" w=" + std::to_wstring(width);
        if (method)
            event += L" method=" + *method;
        if (std::wstring(plugin) != L"HTML Parser")
            event += L" plugin=" + std::wstring(plugin);
        events.push_back(event);
        return 1;
    }
    void setTitle(const CStdStr& title) override { events.push_back(L"title " + title); }
    void setBackground(const CStdStr& background) override { events.push_back(L"background " + background); }
    void addMetaTag(const CStdStr& name, const CStdStr& content) override
    {
        events.push_back(L"meta " + name + L" = " + content);
    }
    void addAnchor(CStdStr& name) override { events.push_back(L"anchor " + name); }
    void setBaseHref(const CStdStr& baseHref, bool bad) override
    {
        events.push_back(L"base " + baseHref + (bad ? L" bad" : L""));
    }
    void addMissingAlt(const CStdStr& uri) override { events.push_back(L"missing alt " + uri); }
    void setHasFormContent() override { events.push_back(L"flag form"); }
    void setHasFrameContent() override { events.push_back(L"flag frame"); }
    void setHasVbscriptContent() override { events.push_back(L"flag vbscript"); }
    void setHasJavascriptContent() override { events.push_back(L"flag javascript"); }
    void setHasActivexContent() override { events.push_back(L"flag activex"); }
    void setHasCssContent() override { events.push_back(L"flag css"); }
    void setHasJavaContent() override { events.push_back(L"flag java"); }
    void setHasFlashContent() override { events.push_back(L"flag flash"); }
    void markProcessingFailed() override { events.push_back(L"status 6"); }
    BYTE getParseOption() override { return m_parameters.parse_option_value ? 1 : 0; }
    void getSelectName(CStdStr& name) override { name = m_parameters.select_name; }
    void getSelectOnChange(CStdStr& onChange) override { onChange = m_parameters.select_onchange; }
    CStartupParms2* getStartupParameters() override { return &m_parameters; }
    bool isCaseSensitive() override { return false; }

    CStartupParms2 m_parameters;
    std::vector<std::wstring> events;
};

class CRecordingJobs : public parser::IJobManagement
{
public:
    void createJob(parser::CJData& job) override
    {
        jobs.push_back(std::to_wstring(job.kind) + L" " + std::wstring(job.source) + L" " +
                       kirva::Utf16LEToWide(job.data, job.size));
    }
    void keepAlive(int) override { ++keepAlives; }
    int ProcessQueue(IAggregateData*) override { return 2; }

    std::vector<std::wstring> jobs;
    int keepAlives = 0;
};

inline void SetPage(CDataCaddy::CaddyBufferImpl& buffer, std::string_view bytes)
{
    CDynBinBuffer content;
    content.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    buffer.setKind(kkhtml);
    buffer.clear(content);
}

class HtmlTest : public ::testing::Test
{
protected:
    HtmlTest()
    {
        kvtprefs::setNoDatabase();
        parser::CMsHtmlDataParser::resetStatics();
    }
    ~HtmlTest() override
    {
        msHtm::CMSHTMLCore::setHangHook(nullptr);
        parser::CMsHtmlDataParser::resetStatics();
    }
    // Runs the parser on the page and gives the record's events.
    int parse(std::string_view page)
    {
        CDataCaddy::CaddyBufferImpl buffer(&m_record);
        SetPage(buffer, page);
        parser::CMsHtmlDataParser parser(&m_jobs);
        return parser.processBuffer(&buffer, &m_record, L"");
    }

    kirva::testing::TempHome m_home;
    CRecordingCaddy m_record;
    CRecordingJobs m_jobs;
};

}  // namespace html_tests
