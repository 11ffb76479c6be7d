// The hand-off to the scan-parameters editor: its object's contract (the
// "Scan Parameters" sheet on a settings document) and how the program makes one.
#pragma once

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

class CStartupParms2;
class CXTree;

namespace kirva::desktop {

// The settings below the tree's `startup_parameters`; false when it has none.
bool ReadStartupParameters(CXTree& tree, CStartupParms2& params);

// Bits of the editor's flag word that the program uses.
enum XParamsFlags : int {
    kXpFixedSite = 0x8,         // keep the site fixed on the URL page
    kXpSentrelPage = 0x10,      // open on the Sentrel page
    kXpNoDatabasePrefs = 0x800, // do not read preferences from the database
    kXpCorviskPage = 0x1000,    // open on the Corvisk page with the selected page
};

// Results of the sheet.
enum XParamsResult : int { kXpOk = 1, kXpCancel = 2, kXpOkAndStart = 10 };

class IXprm2
{
public:
    virtual ~IXprm2() = default;
    // The modal sheet on the settings XML (in and out); `operation` comes back
    // with the sheet's result. On OK the XML is a `scan_parameters_dialog`
    // document.
    virtual HRESULT GetXParams2(int flags, std::wstring& settingsXml, int& operation,
                                const std::wstring& selectedPage) = 0;
};

class IXprmFactory
{
public:
    virtual ~IXprmFactory() = default;
    virtual HRESULT Create(std::unique_ptr<IXprm2>& editor) = 0;
};

}  // namespace kirva::desktop
