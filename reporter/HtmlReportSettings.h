// The settings of one HTML report run: where the pages, their images and the
// XSL templates are, which paged problem lists to write and how many rows a
// page holds. They come from section "Reporter Session" of Reports.ini (the
// settings the user last confirmed) or from a scan's settings, for a run
// without the dialog. Paths are POSIX paths.
#pragma once

#include "platform/core/StdStr.h"

#include <initializer_list>
#include <optional>

class CStartupParms;

struct HTMLReportSettings
{
    CStdStr PathToReport;
    CStdStr PathToImages;
    CStdStr PathToTemplates;
    int BrokenLinks = 1;
    int PagesWithBrokenLinks = 1;
    int BrokenAnchors = 1;
    int PagesWithBrokenAnchors = 1;
    int FaileSentrels = 1;
    int SlowPages = 1;
    int PermanentlyMovedPages = 1;
    int OrphanedFiles = 1;
    int NumProblemsPerPage = 50;

    void Load(const CStdStr& iniFile);
    void Store(const CStdStr& iniFile) const;
    // For a run without the dialog: the report location and display flags of
    // the scan's settings; paths left empty get the defaults.
    void FromStartupParms(const CStdStr& iniFile, const CStartupParms& parms);
    // At least one row per page, whatever was stored.
    int RowsPerPage() const { return NumProblemsPerPage < 1 ? 1 : NumProblemsPerPage; }
};

namespace html_reports {

// The folder part of a path with its final separator (empty when the path has
// none); for Reports.ini, the base of the default report folder.
CStdStr FolderPart(const CStdStr& path);
// The shipped templates (install data "reports" folder).
CStdStr DefaultTemplateFolder();
// "http:", "https:", "ftp:" and "file:" texts (any case) name addresses.
bool IsAddress(const CStdStr& text);
// Trimmed of white space; a text holding a '/' (or '\') that does not end
// with one gets the last such separator appended.
CStdStr WithTrailingSeparator(const CStdStr& text);
// Folder and name with exactly one '/' between them.
CStdStr CombinePath(const CStdStr& folder, const CStdStr& name);
// Joins the parts with one '/' each (leading separators of later parts
// dropped), without the final one unless keepTrailing; nothing when the text
// would not stay below size characters.
std::optional<CStdStr> BuildPath(bool keepTrailing, std::size_t size, std::initializer_list<CStdStr> parts);
// Page 1 is the path itself; later pages insert the number before the last
// '.' of the file name ("slowpages.html", "slowpages2.html").
CStdStr PagePath(const CStdStr& firstPage, int page);
// The local time as "Www Mmm dd hh:mm:ss yyyy\n" (English names).
CStdStr TimeText();

}  // namespace html_reports
