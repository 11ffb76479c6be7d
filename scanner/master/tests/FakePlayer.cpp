// A stand-in for the script player: a local server of PlayBackMain that
// speaks the player's interfaces. What it answers comes from the folder named
// by KIRVA_FAKE_PLAYER: "results.xml" (absent: a played script never ends)
// and "code" (the return code, 0 when absent); every call is appended to
// "calls.log" there.
#include "platform/core/TextConv.h"
#include "scanner/PlayerInterfaces.h"
#include "testing/LocalServerMain.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::string PlanFile(const char* name)
{
    const char* folder = std::getenv("KIRVA_FAKE_PLAYER");
    return std::string(folder ? folder : ".") + "/" + name;
}

void Log(const std::wstring& line)
{
    std::ofstream(PlanFile("calls.log"), std::ios::app) << kirva::WideToUtf8(line) << "\n";
}

class CFakePlayer final
    : public kirva::com::ComObject<kirva::com::NoLateBinding<IPlayBackMain>, kirva::com::NoLateBinding<IKIRVAScriptable>>
{
public:
    HRESULT RunScript(const BSTR&, const BSTR&, LONG) override { return E_NOTIMPL; }
    HRESULT RunScriptForUrl(const BSTR& url) override
    {
        Log(L"Run " + url);
        if (!url.empty())
            play();
        return S_OK;
    }
    HRESULT Start(const BSTR& script, LONG mode, VARIANT_BOOL* ok) override
    {
        Log(L"Start " + std::to_wstring(mode) + L" " + script);
        play();
        *ok = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Stop(LONG timeoutMs, VARIANT_BOOL* ok) override
    {
        Log(L"Stop " + std::to_wstring(timeoutMs));
        *ok = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Pause(VARIANT_BOOL* ok) override
    {
        *ok = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Resume(VARIANT_BOOL* ok) override
    {
        *ok = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetResults(BSTR* results) override
    {
        std::lock_guard guard(m_lock);
        results->swap(m_results);
        m_results.clear();
        return S_OK;
    }
    HRESULT GetStatus(LONG* status) override
    {
        *status = 0;
        return S_OK;
    }
    HRESULT GetReturnCode(LONG* code) override
    {
        std::ifstream file(PlanFile("code"));
        *code = 0;
        file >> *code;
        return S_OK;
    }
    HRESULT Terminate() override { return S_OK; }
    HRESULT Detach() override { return S_OK; }

private:
    void play()
    {
        std::ifstream file(PlanFile("results.xml"), std::ios::binary);
        if (!file)
            return;  // a script that never ends
        std::stringstream text;
        text << file.rdbuf();
        std::lock_guard guard(m_lock);
        m_results = kirva::AnsiToWide(text.str());
    }

    kirva::com::ModuleLockHolder m_moduleLock;
    std::mutex m_lock;
    BSTR m_results;
};

}  // namespace

int main(int argc, char** argv)
{
    return kirva::testing::ServeLocalClass<CFakePlayer>(argc, argv, player_identity::kClassId, L"Fake script player",
                                                        L"KirvaTest.FakePlayer.1", L"KirvaTest.FakePlayer");
}
