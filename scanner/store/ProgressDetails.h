// ProgressDetails: what a progress display shows of a long store operation
// (rebuilding an index, post-processing a scan). The engine only builds the
// message ("P" with "K", "S", "R", "I") that it sends as event 28.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>

struct ProgressDetails
{
    // The message: kind 3, the stage text, then the two numbers in decimal.
    static CStdStr MakeProgressDetailsXml(const CStdStr& text, const LONG& first, const LONG& second);

    std::array<CStdStr, 7> m_texts;
    LONG m_nFirst = 0;
    LONG m_nSecond = 0;
    CStdStr m_strLast;
    double m_dKind = 0.0;
};
