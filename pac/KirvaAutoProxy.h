// CKirvaAutoProxy: one proxy lookup for one URL, the body of get_pac. The
// static settings come first; when they are readable but name no proxy, the
// thread's proxy script answers.
#pragma once

#include "common/webio/PacExport.h"
#include "platform/core/StdStr.h"

#include <cstdint>
#include <string>

namespace kirva::pac {

class CKirvaAutoProxy
{
public:
    // The outcomes of get_pac: false without writing anything when the
    // thread's script engine is not set up; false with state 0 when no static
    // settings are readable; true with state 3 (static proxy and bypass), 4
    // (the script's answer, bypass emptied) or 1 (no answer, outputs
    // untouched); false with the state untouched when the lookup threw. The
    // incoming state is never read.
    bool findProxy(const wchar_t* url, std::wstring& proxy, std::wstring& bypass, std::int32_t* state);

private:
    PacState m_state = PacNothingYet;
    CStdStr m_proxy;
    CStdStr m_bypass;
};

// get_pac: a fresh lookup object per call; nothing escapes it but false.
bool GetPac(const wchar_t* url, std::wstring& proxy, std::wstring& bypass, std::int32_t* state) noexcept;

}  // namespace kirva::pac
