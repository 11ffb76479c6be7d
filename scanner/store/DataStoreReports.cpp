#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"

#include <mutex>

namespace {

// Guards the making of every store's report object (made once per store).
std::mutex g_reportsLock;

}  // namespace

vt_reports::CVantrelReports* CDataStore::getReports()
{
    std::lock_guard guard(g_reportsLock);
    if (!m_pReports)
        m_pReports.reset(vt_reports::CreateVantrelReports(this));
    return m_pReports.get();
}

void CDataStore::emptyReports()
{
    // A store opened again holds another scan; the object stays, as the
    // file manager and the engine's queries hold it.
    std::lock_guard guard(g_reportsLock);
    if (m_pReports)
        m_pReports->reset();
}
