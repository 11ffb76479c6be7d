// The DunvaskController library: the in-process server of AutomateSiteProbe,
// whose calls follow SiteProbeRules with the real editor, program starts,
// adaptor and comparison dialog.
#include "common/runtime/InprocModule.h"
#include "siteprobe/ComparisonDialog.h"
#include "siteprobe/SiteProbeInterfaces.h"
#include "siteprobe/SiteProbeRules.h"

#include <QApplication>

namespace {

using kirva::siteprobe::SiteProbeRules;

std::string Text(const BSTR& text) { return kirva::WideToUtf8(std::wstring(text)); }

class CAutomateSiteProbe final : public kirva::com::ComObject<kirva::com::NoLateBinding<IAutomateSiteProbe>>
{
public:
    HRESULT AnalyzeSiteRecord(const BSTR& path, LONG* code) override
    {
        return Answer(code, Rules().AnalyzeSiteRecord(Text(path)));
    }
    HRESULT AnalyzeSitePlayBack(const BSTR& settings, const BSTR& siteMap, const BSTR&, LONG* code) override
    {
        return Answer(code, Rules().AnalyzeSitePlayBack(Text(settings), Text(siteMap)));
    }
    HRESULT AnalyzeSiteOpen(const BSTR& siteMap, LONG* code) override
    {
        return Answer(code, Rules().AnalyzeSiteOpen(Text(siteMap)));
    }
    HRESULT CSRecord(const BSTR& baseline, const BSTR& comparison, LONG* code) override
    {
        return Answer(code, Rules().CSRecord(Text(baseline), Text(comparison)));
    }
    HRESULT CSPlayBack(const BSTR& baseline, const BSTR& comparison, const BSTR& result, const BSTR&,
                       LONG* code) override
    {
        return Answer(code, Rules().CSPlayBack(Text(baseline), Text(comparison), Text(result)));
    }
    HRESULT CSOpen(const BSTR& baseline, const BSTR& result, LONG* code) override
    {
        return Answer(code, Rules().CSOpen(Text(baseline), Text(result)));
    }
    HRESULT WebPageRecord(const BSTR& url, const BSTR& settings, LONG* code) override
    {
        return Answer(code, Rules().WebPageRecord(Text(url), Text(settings)));
    }
    HRESULT WebPagePlayBack(const BSTR& settings, const BSTR& siteMap, LONG* code) override
    {
        return AnalyzeSitePlayBack(settings, siteMap, BSTR(), code);
    }
    HRESULT WebPageOpen(const BSTR& siteMap, LONG* code) override { return AnalyzeSiteOpen(siteMap, code); }

private:
    static HRESULT Answer(LONG* code, long value)
    {
        if (code)
            *code = value;
        return S_OK;
    }
    static SiteProbeRules Rules()
    {
        SiteProbeRules::Ports ports = SiteProbeRules::RealPorts();
        ports.chooseComparison = [editor = ports.editSettings](std::wstring& baseline, std::wstring& comparison) {
            // The dialog needs the host's windows; a host without them records nothing.
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                return false;
            kirva::siteprobe::ComparisonVerificationPoint point(editor);
            if (!kirva::siteprobe::RunComparisonDialog(point, QApplication::activeWindow()))
                return false;
            baseline = point.baseline();
            comparison = point.comparison();
            return true;
        };
        return SiteProbeRules(std::move(ports));
    }
};

constexpr kirva::com::InprocClass kSiteProbeClass{siteprobe_identity::kClassId,
                                                  siteprobe_identity::kDescription,
                                                  siteprobe_identity::kProgId,
                                                  siteprobe_identity::kVersionIndependentProgId,
                                                  L"Apartment",
                                                  siteprobe_identity::kTypeLib,
                                                  siteprobe_identity::kTypeLibName};

}  // namespace

KIRVA_INPROC_SERVER(CAutomateSiteProbe, kSiteProbeClass, COINIT_APARTMENTTHREADED, siteprobe_identity::kRuntimeKey,
                    L"desktop")
