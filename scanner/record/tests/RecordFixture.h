// Shared set-up of the record tests: a fresh KIRVA_HOME, scan settings for a
// site at http://127.0.0.1/docs/ made current, and links made from texts.
#pragma once

#include "common/startup/StartupParms2.h"
#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace record_tests {

inline std::unique_ptr<CUri> MakeUri(const wchar_t* text) { return createURIObject(text, {}, true, false, 0); }

inline LinkProperty MakeLink(const wchar_t* text, LONG outboundType = CDataCaddy::kOutInternal)
{
    LinkProperty link;
    link.m_pUri = MakeUri(text);
    link.m_nOutboundType = outboundType;
    return link;
}

// Writes through a data file of the test's own folder and reads the lines back.
class LineFile
{
public:
    explicit LineFile(const std::string& folder) : m_path(folder + "/rows.dat")
    {
        m_file.open(CStdStr(kirva::AnsiToWide(m_path)), CBinaryFile::kWrite);
    }
    CBinaryFile& file() { return m_file; }
    CStdStr text()
    {
        m_file.close();
        std::ifstream in(m_path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return kirva::Utf16LEToWide(bytes.data(), bytes.size());
    }

private:
    std::string m_path;
    CBinaryFile m_file;
};

class RecordTest : public ::testing::Test
{
protected:
    RecordTest()
    {
        m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        m_parameters.resolveStartLocation();
        // The plug-in scripts of the scan: pages and GIF images have plug-ins.
        m_parameters.extended_settings.parse(
            L"<extended_settings><plugin_scripts><mime_type name=\"text/html\"/>"
            L"<mime_type name=\"image/gif,image/x-nothing\"/></plugin_scripts></extended_settings>");
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
    }
    ~RecordTest() override
    {
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
};

}  // namespace record_tests
