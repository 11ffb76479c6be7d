// The report generator's archived site records: the site statistics snapshot,
// the menu records, an HTTP request's figures and an active page's texts.
// Each is made by name from an archive (schema 1). The statistics keep the
// 824-byte layout of the counts record that Windows builds wrote.
#pragma once

#include "platform/archive/Archive.h"
#include "platform/core/StdStr.h"
#include "scanner/EngineInterfaces.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSiteStatistics : public CArchiveObject
{
public:
    static constexpr std::size_t kRecordSize = 824;
    const char* ClassName() const override { return "CSiteStatistics"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    // The 824 bytes of a counts record, field by field, little-endian.
    static std::string Pack(const TSiteCounts& counts);
    static TSiteCounts Unpack(const std::string& bytes);
    // A date as the record's texts show it: empty for none (0), "Invalid
    // DateTime" for a value no calendar date has.
    static CStdStr DateText(double automationDate);

    TSiteCounts m_counts;
    CStdStr m_strStartTime;
    CStdStr m_strEndTime;
    CStdStr m_strServerType;
};

class CMenuItem : public CArchiveObject
{
public:
    const char* ClassName() const override { return "CMenuItem"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    std::int32_t m_nId = 0;
    CStdStr m_strText;
};

class CMenuItemsArray : public CArchiveObject
{
public:
    const char* ClassName() const override { return "CMenuItemsArray"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    std::vector<CMenuItem> m_items;
};

class CComponentMenu : public CArchiveObject
{
public:
    const char* ClassName() const override { return "CComponentMenu"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    CStdStr m_strName;
    std::int32_t m_nId = 0;
    CMenuItemsArray m_items;
};

class CComponentMenuArray : public CArchiveObject
{
public:
    const char* ClassName() const override { return "CComponentMenuArray"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    std::int32_t m_nId = 0;
    std::vector<CComponentMenu> m_menus;
};

class CHTTPRequestData : public CArchiveObject
{
public:
    struct Group
    {
        std::int32_t value = 0;
        std::array<std::int16_t, 3> parts{};
    };
    const char* ClassName() const override { return "CHTTPRequestData"; }
    std::uint16_t Schema() const override { return 1; }
    // The last int is read only from site maps of version 5 on.
    void Serialize(CArchive& archive) override;

    std::array<Group, 4> m_groups{};
    std::int32_t m_nFirst = 0;
    std::int32_t m_nLast = 0;
};

class CActivePageNode : public CArchiveObject
{
public:
    const char* ClassName() const override { return "CActivePageNode"; }
    std::uint16_t Schema() const override { return 1; }
    // Site maps before version 3 wrote paths with '\'.
    void Serialize(CArchive& archive) override;

    std::vector<CStdStr> m_texts;
    std::int32_t m_nValue = 0;
};
