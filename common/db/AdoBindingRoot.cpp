#include "common/db/AdoBindingRoot.h"

#include "common/db/ComError.h"

bool OpenBoundRecordset(
    CAdoDatabase* database, CAdoBindingRoot& binding, const CStdStr& sql, const kvtdb::DbParams& params, int lockType)
{
    if (!database || database->state() != CAdoDatabase::stateOpen || !database->connection() || sql.empty())
        return false;
    if (!binding.m_recordset)
        binding.m_recordset = std::make_unique<CAdoRecordset>();
    binding.m_recordset->Close();
    try {
        binding.m_recordset->Open(*database->connection(), sql, params, lockType);
        return true;
    } catch (const kvtdb::CDbError& e) {
        TrapComError(e, nullptr, 0);
        binding.m_recordset->Close();
        return false;
    }
}
