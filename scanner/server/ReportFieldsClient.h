// The report lists of one client of the engine (IFields2): its selection,
// cursor, row mode and shown columns are kept in the report data under its
// id, apart from every other client's. The engine object answers as one
// client; IFieldClients makes one more for each client object that pages
// (the desktop's grid and the report generator reach the engine through one
// adaptor, and page at the same time).
#pragma once

#include "common/reports/ColumnInfo.h"
#include "platform/com/ComObject.h"
#include "scanner/EngineInterfaces.h"
#include "scanner/report/VantrelReports.h"

class CKirvaScanner;

class CReportFields
{
public:
    CReportFields(CKirvaScanner& scanner, vt_reports::ClientId id) : m_scanner(scanner), m_id(id) {}
#define KIRVA_DETAIL_REPORT_FIELDS(name, params, args) HRESULT name params;
    KIRVA_IFIELDS2(KIRVA_DETAIL_REPORT_FIELDS)
    KIRVA_IFIELDROWS(KIRVA_DETAIL_REPORT_FIELDS)
#undef KIRVA_DETAIL_REPORT_FIELDS
    // The report data forgets the client's selection.
    void release();

private:
    vt_reports::CVantrelReports* siteReports();
    // The shared model with this client's selection and order (its last
    // EnumReset); called with the model's lock held.
    ColumnInfoArray clientModel() const;

    CKirvaScanner& m_scanner;
    const vt_reports::ClientId m_id;
    std::vector<LONG> m_shownIds;  // guarded by the model's lock
    bool m_reset = false;
};

// A client object of its own, made by the engine object's IFieldClients; it
// holds the engine object while it lives.
class CEngineFieldsClient final : public kirva::com::ComObject<IFields2, IFieldRows>
{
public:
    explicit CEngineFieldsClient(CKirvaScanner& scanner);
#define KIRVA_DETAIL_CLIENT_FIELDS(name, params, args) \
    HRESULT name params override { return m_fields.name args; }
    KIRVA_IFIELDS2(KIRVA_DETAIL_CLIENT_FIELDS)
    KIRVA_IFIELDROWS(KIRVA_DETAIL_CLIENT_FIELDS)
#undef KIRVA_DETAIL_CLIENT_FIELDS

private:
    ~CEngineFieldsClient() override;
    kirva::com::ComPtr<IUnknown> m_owner;
    CReportFields m_fields;
};
