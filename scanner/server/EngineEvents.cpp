#include "scanner/server/EngineEvents.h"

#include "common/xtree/Entities.h"

int MapStateToEventCode(int id)
{
    switch (id) {
    case 0:
        return 0;
    case 1:
    case 2:
    case 9:
        return 1;
    case 3:
    case 5:
        return 2;
    case 4:
    case 7:
    case 8:
        return 3;
    case 6:
        return 4;
    case 11:
        return 5;
    default:
        return id;
    }
}

HRESULT StatusOfEngineState(LONG state, LONG* status)
{
    if (!status)
        return E_POINTER;
    *status = MapStateToEventCode(state);
    return *status == -1 ? E_UNEXPECTED : S_OK;
}

LONG ReturnCodeOfEngineState(LONG state, bool siteHasProblems)
{
    switch (state) {
    case 0:
        return 4;
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 9:
        return static_cast<LONG>(STILL_ACTIVE);
    case 4:
    case 8:
        return 3;
    case 7:
        return siteHasProblems ? 1 : 0;
    default:
        return 5;
    }
}

CStdStr MakeEventRecord(int id, const wchar_t* text)
{
    CStdStr record;
    FormatEventXml(record, MapStateToEventCode(id), text);
    return record;
}
