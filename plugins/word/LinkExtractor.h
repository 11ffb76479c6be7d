// The Word link extractor: saves a Word document from the scan to a working
// file, checks its security flag and runs the console lister
// HarvestWordLinks on it in a process of its own, under a time limit; the
// links the lister writes go to the resource record.
#pragma once

#include "scanner/ParserPlugin.h"

#include <chrono>

namespace wordlinks {

// What the library keeps while it is loaded: its run time, the working
// folder (removed with everything in it at the end) and the lister.
class CHarvesterModule
{
public:
    CHarvesterModule();
    ~CHarvesterModule();
    CHarvesterModule(const CHarvesterModule&) = delete;
    CHarvesterModule& operator=(const CHarvesterModule&) = delete;

    // Ends with '/'; empty when it could not be made.
    const CStdStr& workingFolder() const { return m_workingFolder; }
    // HarvestWordLinks beside the host program, or what
    // KIRVA_HARVESTWORDLINKS names.
    const CStdStr& listerProgram() const { return m_listerProgram; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    // Set before the first call only.
    void setListerProgram(const CStdStr& path) { m_listerProgram = path; }
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    bool m_runTime = false;
    CStdStr m_workingFolder;
    CStdStr m_listerProgram;
    std::chrono::milliseconds m_timeLimit{300000};
};

// 1 when the document may be opened, 2 when it is to be skipped: protected
// for reading, an unknown security value, or its security not readable.
int CheckDocumentSecurity(const CStdStr& path);

class CLinkExtractor final : public parser::CDataParser
{
public:
    CLinkExtractor(parser::IJobManagement* jobs, const CHarvesterModule& module)
        : CDataParser(jobs), m_module(module)
    {
    }
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

private:
    // The lister's exit code, or 5 when it cannot start, is killed at the
    // time limit or dies of a signal.
    int runLister(const CStdStr& document, const CStdStr& result) const;
    int deliverLinks(const CStdStr& result, IAggregateData& record) const;

    const CHarvesterModule& m_module;
};

constexpr const wchar_t* kWordParserGuid = L"12237B37-2585-40b1-A92B-D092B029675F";
constexpr const wchar_t* kFinderName = L"Word 9 Link Harvester";

}  // namespace wordlinks
