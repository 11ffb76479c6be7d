// The startup parameters as one row of the `StartupParameters` bulk-load file.
#include "common/startup/StartupParms2.h"
#include "common/startup/StartupPasswords.h"
#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"

using namespace kirva::startup;

namespace {

class RowBuilder
{
public:
    RowBuilder(const CStdStr& separator, ColumnSizes& sizes, const TextFilter& filter)
        : m_separator(separator), m_sizes(sizes), m_filter(filter)
    {
    }

    void number(long long value) { field(kirva::fmt::Wide(L"%d", value)); }

    // A text column: brought to its width, then filtered.
    void text(const wchar_t* column, CStdStr value)
    {
        const ColumnSize& size = m_sizes.try_emplace(kirva::AsciiLower(column)).first->second;
        if (size.minimum != size.maximum) {
            if (value.size() < static_cast<std::size_t>(std::max(size.minimum, 0)))
                value.resize(static_cast<std::size_t>(size.minimum), L'\0');
            if (value.size() > static_cast<std::size_t>(std::max(size.maximum, 0)))
                value.resize(static_cast<std::size_t>(std::max(size.maximum, 0)));
        }
        filtered(std::move(value));
    }

    // A list column: the tag text of a tree whose top element bears the list's name.
    template <class Write>
    void list(const wchar_t* name, Write write)
    {
        CXTree tree;
        write(tree, tree.addElement(name, L"", L"", true));
        CStdStr xml;
        tree.getXML(xml, false);
        filtered(std::move(xml));
    }

    CStdStr& row() { return m_row; }

private:
    void filtered(CStdStr value)
    {
        if (m_filter)
            m_filter(value);
        field(value);
    }
    void field(const CStdStr& value)
    {
        m_row.append(value);  // padding zeros are part of the value
        m_row.append(m_separator);
    }

    const CStdStr& m_separator;
    ColumnSizes& m_sizes;
    const TextFilter& m_filter;
    CStdStr m_row;
};

}  // namespace

void CStartupParms2::writeDbRow(CBinaryFile& file, DWORD scanId, const CStdStr& separator, const CStdStr& rowEnd,
                                ColumnSizes& columnSizes, const TextFilter& filter)
{
    RowBuilder row(separator, columnSizes, filter);
    row.row() = CStdStr(kirva::fmt::Wide(L"%u", scanId)) + separator;
    row.text(L"StartingPage", start_URI);
    row.text(L"SiteRoot", site_root);
    row.text(L"InternetSiteRoot", internet_site_root);
    for (long long value : std::initializer_list<long long>{
             0, home_page_type, agent, case_sensitive, 0, level_limit, num_scanning_threads, slow_threshold, 0,
             honor_robots, check_external_links, read_image_data, verify_html, parse_orphans, parse_non_html,
             ignore_action_tag, parse_javaserverpages, 0, parse_option_value, ignore_unknown_certificate,
             no_head_requests, max_download_size, unique_uris})
        row.number(value);
    row.text(L"SelectName", select_name);
    row.text(L"SelectOnChange", select_onchange);
    row.list(L"orphans_to_ignore", [&](CXTree& t, CXTreeNode* l) { WriteTexts(t, l, L"path", orphans_to_ignore); });
    row.text(L"exclude_paths", L"");
    row.list(L"exclude_paths2", [&](CXTree& t, CXTreeNode* l) { WritePatterns(t, l, exclude_paths2); });
    row.list(L"exclude_exception_paths2", [&](CXTree& t, CXTreeNode* l) { WritePatterns(t, l, exclude_exception_paths2); });
    row.text(L"server_names", L"");
    row.list(L"server_names2", [&](CXTree& t, CXTreeNode* l) { WritePatterns(t, l, server_names2); });
    row.list(L"HTML_extensions", [&](CXTree& t, CXTreeNode* l) { WriteTexts(t, l, L"path", HTML_extensions); });
    row.list(L"realms", [&](CXTree& t, CXTreeNode* l) { WriteRealms(t, l, realms); });
    row.list(L"aliases", [&](CXTree& t, CXTreeNode* l) { WriteAliases(t, l, aliases); });
    row.text(L"SessionID", session_id);
    row.text(L"ProxyAddress", proxy_address);
    row.text(L"ProxyExceptions", proxy_exceptions);
    row.text(L"ProxyUsername", proxy_username);
    row.text(L"ProxyPassword", EncodePassword(proxy_password));
    row.number(0);
    row.text(L"FtpServer", ftp_server);
    row.text(L"FtpUsername", ftp_username);
    row.text(L"FtpPassword", EncodePassword(ftp_password));
    row.text(L"FtpStartingPath", ftp_strting_path);
    row.number(task_id);
    row.list(L"corvisk", [&](CXTree& t, CXTreeNode* l) { WriteCorvisk(t, l, corvisk, false); });
    row.list(L"CompanionScripts", [&](CXTree& t, CXTreeNode* l) { WriteCompanionScripts(t, l, CompanionScripts); });
    row.number(0);
    row.number(0);
    row.text(L"HtmlReportLocation", L"");
    CStdStr& text = row.row();
    text += L"0";
    text += rowEnd;
    const std::string units = kirva::WideToUtf16LE(text);
    file.write(units.data(), 1, units.size());
}
