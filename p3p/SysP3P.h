// CSysP3P: the privacy-policy check of one resource, and the process-wide
// caches of policy reference files and policy files that every workflow
// thread shares.
#pragma once

#include "p3p/PolicyReference.h"

class CDataCaddy;

namespace P3P {

// Receives the export rows; the database export supplies the bulk-load file
// behind it. Fields come in column order, already cut to their column limits.
class IP3PRowWriter
{
public:
    virtual ~IP3PRowWriter() = default;
    virtual void writeRow(const CStdStr& table, const ExportRow& row) = 0;
};

class CSysP3P
{
public:
    // The cached reference file of that address (fetched, loaded and validated
    // the first time), or null. With mustBeLoaded a file that did not load is
    // not kept (cached as none).
    static const CPolicyReference* GetPolicyReference(const CStdStr& url, bool mustBeLoaded);
    // The cached policy file of that address, or null.
    static const CPolicy* GetPolicy(const CStdStr& url, int referenceFileId);

    // The absolute address of the resource's reference file (empty when it
    // cannot be formed); usedDefault tells whether the well-known location
    // was taken.
    static CStdStr determinePolicy(CDataCaddy& record, bool& usedDefault);
    static const CPolicyReference* getPolicyReferenceFor(CDataCaddy& record);

    // The cached answer for the reference file at the well-known location of
    // a resource at that address, the only one that a record without content
    // or response headers can name: found or missing, or unknown while it has
    // not been asked for or is still being fetched or validated. It neither
    // fetches nor waits, so with an answer the check of such a record needs
    // no network.
    enum class Answer { Unknown, Missing, Found };
    static Answer cachedDefaultReference(const CStdStr& uriText);
    // The step of one resource: sets "policy_id", "policy_name" and "prf_id".
    static void processCaddy(CDataCaddy& record);

    // One row per cached file with an object, in ascending order of address.
    static void exportReferenceFiles(std::uint32_t scanId, IP3PRowWriter& writer);
    static void exportPolicyFiles(std::uint32_t scanId, IP3PRowWriter& writer);

    // Empties both caches (ids start again at 1). Called when a scan starts,
    // before any workflow thread runs, so that a scan exports only the files
    // it requested itself.
    static void resetCaches();
};

}  // namespace P3P
