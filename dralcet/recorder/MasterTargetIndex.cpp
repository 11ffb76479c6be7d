#include "dralcet/recorder/MasterTargetIndex.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <cwchar>

namespace dralcet::recorder {

namespace {

constexpr DWORD kTableTraces = 4;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

long DecimalValue(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

}  // namespace

CMasterTargetIdTable::CMasterTargetIdTable(IParser* parser) : m_pParser(parser)
{
    CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::CMasterTargetIdTable(),%lx", Address(this));
}

CMasterTargetIdTable::~CMasterTargetIdTable()
{
    CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::~CMasterTargetIdTable() %lx", Address(this));
    DestroyCollection();
    m_newFrames.clear();
}

bool CMasterTargetIdTable::IsValidTargetId(const std::wstring& id)
{
    if (id.empty())
        return false;
    const std::size_t last = id.rfind(L'.');
    if (last == std::wstring::npos)
        return true;
    std::size_t start = 0;
    while (start <= last) {
        const std::size_t end = id.find(L'.', start);
        const std::wstring part = id.substr(start, end - start);
        const bool digit = part.size() == 1 && part[0] >= L'0' && part[0] <= L'9';
        if (!digit && DecimalValue(part) == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool CMasterTargetIdTable::AddToIndex(const std::wstring& id, std::unique_ptr<CSIEobject>& object)
{
    if (id.empty() || !object || !IsValidTargetId(id))
        return false;
    if (m_index.count(id) && !RemoveFromIndex(id))
        CKirvaRunTime::Warning(0xFFFFFFFF, L"Verify failed at\n%s\nLine %d", L"MasterTargetIndex", 120);
    const bool added = m_index.emplace(id, std::move(object)).second;
    if (added && id.find(L'.') == std::wstring::npos)
        ++m_nWindowCount;
    return added;
}

bool CMasterTargetIdTable::RemoveFromIndex(const std::wstring& id)
{
    if (id.empty() || !IsValidTargetId(id)) {
        CKirvaRunTime::Trace(kTableTraces,
                             L"CMasterTargetIdTable::RemoveFromIndex() - failed. An invalid or empty target id was used.");
        return false;
    }
    auto it = m_index.find(id);
    const int erased = it != m_index.end();
    if (erased) {
        if (id.find(L'.') == std::wstring::npos)
            --m_nWindowCount;
        // A pending click of that window goes with it: its record names the window.
        m_index.erase(it);
    }
    CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::RemoveFromIndex() - Removing TargetId %s Successfull: %d",
                         id, erased);
    return erased == 1;
}

CSIEobject* CMasterTargetIdTable::FindInIndex(const std::wstring& id) const
{
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : it->second.get();
}

LONG CMasterTargetIdTable::HighestWindowNumber() const
{
    LONG highest = 0;
    for (const auto& [id, object] : m_index)
        if (id.find(L'.') == std::wstring::npos)
            highest = std::max<LONG>(highest, DecimalValue(id));
    return highest;
}

CSIEobject* CMasterTargetIdTable::InTable(const browser::WindowPtr& browser, std::wstring* id) const
{
    for (const auto& [key, object] : m_index)
        if (object->browser() == browser) {
            if (id)
                *id = key;
            CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::InTable() - found matching csieobject: %s ", key);
            return object.get();
        }
    return nullptr;
}

CSIEobject* CMasterTargetIdTable::OfDocument(const std::string& session, const std::string& frame) const
{
    for (const auto& [key, object] : m_index) {
        const browser::WindowPtr& window = object->browser();
        if (window && window->SessionId() == session && window->FrameId() == frame)
            return object.get();
    }
    return nullptr;
}

void CMasterTargetIdTable::AddToNewFrameList(CSIEobject* frame)
{
    if (frame)
        m_newFrames.emplace_back(frame);
}

CSIEobject* CMasterTargetIdTable::FindMatchingFramePlaceHolder(const std::string& documentId) const
{
    if (documentId.empty()) {
        CKirvaRunTime::Error(L"CMasterTargetIdTable::FindMatchingFramePlaceHolder() the passed in pointer is NULL.");
        return nullptr;
    }
    for (const auto& frame : m_newFrames)
        if (frame->documentId() == documentId)
            return frame.get();
    return nullptr;
}

void CMasterTargetIdTable::SynchronizeNewFrames()
{
    CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::SynchronizeNewFrames() #windows = %d", m_nWindowCount);
    // Every top-level window, whatever its number.
    std::vector<std::pair<std::wstring, browser::WindowPtr>> windows;
    for (const auto& [id, object] : m_index)
        if (id.find(L'.') == std::wstring::npos)
            windows.emplace_back(id, object->browser());
    for (const auto& [id, browser] : windows)
        TraverseFrameSet(browser, id);
    m_newFrames.clear();
}

void CMasterTargetIdTable::TraverseFrameSet(const browser::WindowPtr& browser, const std::wstring& id)
{
    if (!browser) {
        CKirvaRunTime::Error(L"CMasterTargetIdTable::TraverseFrameSet(). The caller passed in a NULL pointer.");
        return;
    }
    if (id.find(L'.') != std::wstring::npos) {
        const std::wstring url = kirva::AnsiToWide(browser->DocumentUrl());
        CKirvaRunTime::Trace(kTableTraces, L"frame %s contained %s", id, url);
        const std::string document = browser->DocumentId();
        CSIEobject* frame = nullptr;
        for (auto it = m_newFrames.begin(); it != m_newFrames.end(); ++it) {
            if (!document.empty() && (*it)->documentId() == document) {
                std::unique_ptr<CSIEobject> placeholder = std::move(*it);
                m_newFrames.erase(it);
                placeholder->SetTargetId(id);
                frame = placeholder.get();
                if (!AddToIndex(id, placeholder))
                    frame = nullptr;
                if (frame)
                    CKirvaRunTime::Trace(kTableTraces, L"new frame m_FrameFiredDocComplete %d Downloadstatus  %d",
                                         frame->m_bFrameCompleted, frame->m_bDownloadComplete);
                break;
            }
        }
        if (!frame) {
            frame = FindInIndex(id);
            if (frame)
                CKirvaRunTime::Trace(kTableTraces, L"existing frame m_FrameFiredDocComplete %d Downloadstatus  %d",
                                     frame->m_bFrameCompleted, frame->m_bDownloadComplete);
        }
        if (frame && frame->m_bFrameCompleted && frame->m_bDownloadComplete) {
            if (m_pParser)
                m_pParser->DocumentComplete(url, id);
            frame->m_bFrameCompleted = false;
            frame->m_bDownloadComplete = false;
        }
    }
    const std::vector<browser::WindowPtr> objects = browser->EmbeddedObjects();
    for (std::size_t k = 0; k < objects.size(); ++k)
        if (objects[k])
            TraverseFrameSet(objects[k], kirva::fmt::Wide(L"%s.%d", id, static_cast<int>(k)));
}

void CMasterTargetIdTable::GeneratePendingOutput()
{
    for (auto& [id, object] : m_index) {
        if (object->m_bDocumentLoaded || object->m_bOutputPending) {
            CKirvaRunTime::Trace(kTableTraces, L"generate output for %s", id);
            if (m_formWriter)
                m_formWriter(*object, true);
            m_bOutputRunning = true;
        }
        object->m_bDocumentLoaded = false;
        object->m_bOutputPending = false;
    }
    m_bOutputRunning = false;
}

void CMasterTargetIdTable::OutputAllForms()
{
    if (!m_formWriter)
        return;
    for (auto& [id, object] : m_index)
        m_formWriter(*object, false);
}

void CMasterTargetIdTable::DestroyCollection()
{
    CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::DestroyCollection()");
    m_pPendingClick.reset();
    for (auto& [id, object] : m_index)
        CKirvaRunTime::Trace(kTableTraces, L"CMasterTargetIdTable::RemoveFrameWindow() - Deleting CSIEObject: %s, TargetID: %s",
                             id, object->targetId());
    // Frames first: a window's object quits its browser.
    for (auto it = m_index.begin(); it != m_index.end();)
        it = it->first.find(L'.') != std::wstring::npos ? m_index.erase(it) : std::next(it);
    m_index.clear();
    m_nWindowCount = 0;
}

}  // namespace dralcet::recorder
