#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlayerCrashFilter.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "common/xtree/Entities.h"
#include "dralcet/player/PlaybackWorker.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/PlaybackFolders.h"

#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dralcet {
namespace {

std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

ProcessExit& ExitHook()
{
    static ProcessExit hook;
    return hook;
}

}  // namespace

PlayerWaits& Waits()
{
    static PlayerWaits waits;
    return waits;
}

void SetProcessExit(ProcessExit exit)
{
    std::lock_guard guard(HookLock());
    ExitHook() = std::move(exit);
}

void EndProcess(int code)
{
    ProcessExit hook;
    {
        std::lock_guard guard(HookLock());
        hook = ExitHook();
    }
    if (hook)
        hook(code);
    else
        std::_Exit(code);
}

PlayerProcessState& ProcessState()
{
    static PlayerProcessState state;
    return state;
}

std::wstring CorviskLogFolder() { return kirva::kernel::CorviskLogFolder(); }

std::wstring PlayerTempFolder()
{
    std::wstring folder = GetTempFolder().programFolder();
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(kirva::WideToUtf8(folder), ec);
    return folder;
}

CPlayBackMain::CPlayBackMain() { CKirvaRunTime::Group1Trace(L"CPlayBackMain::CPlayBackMain()"); }

HRESULT CPlayBackMain::FinalConstruct()
{
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::FinalConstruct()");
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::FinalConstruct() - GIT created successfully");
    InstallPlayerCrashFilter(this);
    return S_OK;
}

CPlayBackMain::~CPlayBackMain()
{
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::~CPlayBackMain()");
    ForgetCrashReportTarget(this);
    // A worker still running holds no reference to the object: end its run first.
    if (m_worker.joinable()) {
        if (const DWORD id = m_workerThreadId.load())
            kirva::kernel::PostThreadMessage(id, kirva::kernel::kWmQuit);
        m_worker.join();
    }
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::~CPlayBackMain() -end ");
}

void CPlayBackMain::SetReturnCode(LONG code)
{
    m_returnCode = code;
    CKirvaRunTime::Group1Trace(L"m_nKIRVAScriptableReturnCode has been set to: %d", code);
}

void CPlayBackMain::WriteStartFailure(const std::wstring& logFileName)
{
    std::wstring name = logFileName;
    CScriptLogger log(name, false);
    log.WriteXMLTag(L"KIRVALog");
    log.WriteXMLTag(L"InternalError location=\"Unable to create Main Thread\"", L"", {}, true);
    log.WriteXMLTag(L"/KIRVALog");
    log.CloseLog();
}

HRESULT CPlayBackMain::StartRun(std::shared_ptr<PlaybackThreadInfo> info, bool keepThreadId)
{
    info->playback = this;
    info->crashFlag = &m_crashFlag;
    m_info = info;
    try {
        std::promise<DWORD> id;
        auto started = id.get_future();
        m_worker = std::thread([info, &id] { RunMainWorkerThread(info, &id); });
        const DWORD workerId = started.get();
        if (keepThreadId)
            m_workerThreadId = workerId;
    } catch (const std::exception&) {
        SetReturnCode(4);
        WriteStartFailure(m_logFileName);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CPlayBackMain::Start(const BSTR& script, LONG taskId, VARIANT_BOOL* ok)
{
    if (!ok)
        return E_POINTER;
    *ok = VARIANT_TRUE;
    PlayerProcessState& state = ProcessState();
    // Each run's own: a server that played a scan's login session before
    // plays a later task's package as a run of its own.
    const bool corvisk = taskId == -2;
    {
        std::lock_guard guard(state.lock);
        state.scannerMode = taskId == -1 || taskId == -2;
        state.corviskMode = corvisk;
    }
    CKirvaRunTime::Group1Trace(L"CKSPlayBack::Start() %d ", taskId);
    if (corvisk) {
        const std::wstring folder = CorviskLogFolder();
        std::error_code ec;
        std::filesystem::create_directories(kirva::WideToUtf8(folder), ec);
        m_logFileName = folder + L"/ScriptTaskLogFile.xml";
    } else {
        m_logFileName = PlayerTempFolder() + L"/ScriptTaskLogFile" + FileNameStamp() + L".xml";
    }
    CKirvaRunTime::Group1Trace(L"TempLogFile Created: %s", m_logFileName);
    {
        std::lock_guard guard(state.lock);
        state.packageName.clear();
        state.currentLogName = m_logFileName;
        state.handedOver.clear();
        state.pending.clear();
    }
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::Start() - Assigning temp log file: %s", m_logFileName);
    auto info = std::make_shared<PlaybackThreadInfo>();
    info->packageText = script;
    info->logFileName = m_logFileName;
    info->taskId = taskId;
    const HRESULT hr = StartRun(std::move(info), true);
    if (FAILED(hr))
        *ok = VARIANT_FALSE;
    return hr;
}

HRESULT CPlayBackMain::RunScript(const BSTR& script, const BSTR& logFileName, LONG ieVisible)
{
    try {
        std::error_code ec;
        if (script.empty() || logFileName.empty() || !std::filesystem::is_regular_file(kirva::WideToUtf8(script), ec))
            return E_INVALIDARG;
        const std::string folder = std::filesystem::path(kirva::WideToUtf8(logFileName)).parent_path().string();
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec) &&
            !std::filesystem::create_directories(folder, ec)) {
            CKirvaRunTime::Group1Trace(L"CPlayBackMain::RunScript() - Failed to create a folder for log files.");
            return E_INVALIDARG;
        }
        std::ifstream in(kirva::WideToUtf8(script), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        m_logFileName = logFileName;
        {
            std::lock_guard guard(ProcessState().lock);
            ProcessState().scannerMode = false;
            ProcessState().corviskMode = false;
            ProcessState().packageName = script;
            ProcessState().currentLogName = logFileName;
        }
        CKirvaRunTime::Group1Trace(L"CPlayBackMain::RunScript() - Assigning temp log file: %s", logFileName);
        auto info = std::make_shared<PlaybackThreadInfo>();
        // Package files are UTF-8 (or the older single-byte form).
        info->packageText = kirva::AnsiToWide(bytes.str());
        info->logFileName = logFileName;
        info->browserVisible = ieVisible != 0;
        info->taskId = 0;
        return StartRun(std::move(info), false);
    } catch (const std::exception&) {
        CKirvaRunTime::Group1Trace(L"CPlayBackMain::RunScript() - Exception Thrown");
        return E_FAIL;
    }
}

HRESULT CPlayBackMain::RunScriptForUrl(const BSTR& url)
{
    CKirvaRunTime::Group1Trace(L"CKSPlayBack::NextScript() %s ", url);
    {
        std::lock_guard guard(ProcessState().lock);
        ProcessState().nextUrl = url;
    }
    kirva::kernel::PostThreadMessage(m_workerThreadId, url.empty() ? WM_DESTROYWINDOWCOLLECTION_MSG
                                                                   : WM_EXECUTENEXTSCRIPT_MSG);
    return S_OK;
}

HRESULT CPlayBackMain::Stop(LONG seconds, VARIANT_BOOL* ok)
{
    if (!ok)
        return E_POINTER;
    m_status = 2;
    PassInfoToHost(kirva::fmt::Wide(L"Stopping playback within %d seconds", seconds), 2);
    *ok = kirva::kernel::PostThreadMessage(m_workerThreadId, WM_FULLSTOP_MSG, static_cast<kirva::kernel::MessageParam>(seconds))
              ? VARIANT_TRUE
              : VARIANT_FALSE;
    return S_OK;
}

HRESULT CPlayBackMain::Pause(VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    return E_NOTIMPL;
}

HRESULT CPlayBackMain::Resume(VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    return E_NOTIMPL;
}

void CPlayBackMain::HandOver(const std::wstring& text)
{
    PlayerProcessState& state = ProcessState();
    std::lock_guard guard(state.lock);
    // The interpreter's text grows with every script: only what the engine has
    // not had yet goes to it.
    const bool grows = text.size() >= state.handedOver.size() && text.compare(0, state.handedOver.size(), state.handedOver) == 0;
    state.pending = grows ? text.substr(state.handedOver.size()) : text;
    state.handedOver = text;
}

HRESULT CPlayBackMain::GetResults(BSTR* results)
{
    if (!results)
        return E_POINTER;
    // The process's last run is another object's until this one starts one.
    if (m_logFileName.empty())
        return E_FAIL;
    PlayerProcessState& state = ProcessState();
    std::wstring logName;
    {
        std::lock_guard guard(state.lock);
        if (state.scannerMode) {
            *results = std::move(state.pending);
            state.pending.clear();
            return S_OK;
        }
        logName = state.currentLogName;
    }
    CKirvaRunTime::Group1Trace(L"GetResults called: %s", logName);
    if (logName.empty())
        return E_FAIL;
    std::ifstream in(kirva::WideToUtf8(logName), std::ios::binary);
    if (!in)
        return E_FAIL;
    CKirvaRunTime::Group1Trace(L"Log file exists attempting to open");
    std::stringstream bytes;
    bytes << in.rdbuf();
    CKirvaRunTime::Group1Trace(L"Log file opened");
    // The log is written in UTF-8; read back as written.
    *results = kirva::AnsiToWide(bytes.str());
    CKirvaRunTime::Group1Trace(L"Read in in %d characters", static_cast<int>(results->size()));
    return S_OK;
}

HRESULT CPlayBackMain::GetStatus(LONG* status)
{
    if (!status)
        return E_POINTER;
    *status = m_status;
    return S_OK;
}

HRESULT CPlayBackMain::GetReturnCode(LONG* code)
{
    if (!code)
        return E_POINTER;
    CKirvaRunTime::Group1Trace(L"CPlayBackMain::GetReturnCode() returning: %d", m_returnCode.load());
    *code = m_returnCode;
    return S_OK;
}

HRESULT CPlayBackMain::Terminate()
{
    EndProcess(3);
    return S_OK;
}

HRESULT CPlayBackMain::Detach() { return S_OK; }

HRESULT CPlayBackMain::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return kirva::com::EnumConnectionPointsOf({&m_point}, points);
}

HRESULT CPlayBackMain::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return kirva::com::FindConnectionPointIn({&m_point}, iid, point);
}

void CPlayBackMain::PassInfoToHost(const std::wstring& text, int code)
{
    if (text.empty()) {
        CKirvaRunTime::Group1Trace(L"CPlayBackMain::PassInfoToHost Called with no description! Bad programmer.");
        return;
    }
    // One client is served: the sink advised last.
    const auto sinks = m_point.sinks<IKIRVAScriptableSink>();
    if (sinks.empty()) {
        CKirvaRunTime::Group1Trace(L"CPlayBackMain::PassInfoToHost(hr = %x) - Unable to pull pointer from GIT. Info not sent",
                                   static_cast<unsigned>(E_FAIL));
        return;
    }
    CStdStr record;
    FormatEventXml(record, code, text.c_str());
    if (SUCCEEDED(sinks.back()->OnEvent(record)))
        CKirvaRunTime::Group1Trace(
            L"CPlayBackMain::PassInfoToHost() - Succefully sent code: %d and message: \"%s\" to host", code, text);
    else
        CKirvaRunTime::Group1Trace(L"CPlayBackMain::PassInfoToHost() - Sending information back to host has failed");
}

}  // namespace dralcet
