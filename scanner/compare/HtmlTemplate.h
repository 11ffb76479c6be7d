// The small template engine of the site comparison pages: placeholders (an
// upper-case word in angle brackets) and marked sections in an HTML template,
// the shared header placeholders, number and size texts, and the page file
// (FF FE, then UTF-16LE text).
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vt_compare {

// The comparison templates of the install data ("compare"); KIRVA_COMPARE_TEMPLATES
// overrides it (tests, relocated installs).
CStdStr CompareTemplateFolder();

// folder + name with exactly one separator between them; an empty folder
// gives the name alone; a trailing separator of the result is dropped.
void JoinPath(const CStdStr& folder, const CStdStr& name, CStdStr& result);

// "1,234,567" for 1234567.
CStdStr FormatThousands(long long count);
// "0.50 KB", "1.00 MB", ... (the unit picked from kilobytes up).
void FormatByteSize(std::int64_t bytes, CStdStr& result, bool twoDecimals);

// The template text of a file, read as ANSI text; empty when it cannot be read.
CStdStr LoadTemplate(const CStdStr& path);

// A page being written: FF FE on creation, then UTF-16LE text.
class CPageFile
{
public:
    // False (with an ERROR record) when the file cannot be created.
    bool create(const CStdStr& path);
    void write(const CStdStr& text);
    // False when a write or the close failed.
    bool close();
    bool isOpen() const { return m_file != nullptr; }

private:
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    bool m_bFailed = false;
};

class CHtmlTemplate
{
public:
    // The output folder loses one trailing separator.
    CHtmlTemplate(const CStdStr& outputFolder, const CStdStr& templateFolder);

    const CStdStr& outputFolder() const { return m_strOutputFolder; }
    const CStdStr& templateFolder() const { return m_strTemplateFolder; }
    CStdStr load(const wchar_t* fileName) const;

    // The next "<...>" from start: its text in tag, its position returned.
    static std::size_t nextTag(const CStdStr& text, std::size_t start, CStdStr& tag, bool& found);
    static std::size_t findTag(const CStdStr& text, const CStdStr& tag, bool& found);
    static void cut(CStdStr& text, std::size_t position, std::size_t length);
    static std::size_t insert(CStdStr& text, std::size_t position, const CStdStr& value);
    static bool replaceFirst(CStdStr& text, const CStdStr& tag, const CStdStr& value);
    // At most kMaxReplacements; returns the number made.
    static int replaceAll(CStdStr& text, const CStdStr& tag, const CStdStr& value);
    // Cuts the markers and the text between them out of text; false (and an
    // empty section) when the markers are not there in that order.
    static bool extractSection(CStdStr& text, const CStdStr& openMarker, const CStdStr& closeMarker,
                               CStdStr& section, std::size_t& position);
    static void replaceHeaderTags(CStdStr& text);
    static CStdStr redText(const CStdStr& value);

    // Copies images/KIRVAHeader.jpg of the template folder below the output
    // folder; a failure is not an error of the pages.
    void copyHeaderImage() const;
    // The whole page in one piece; false when it cannot be written.
    static bool writeHtmlFile(const CStdStr& text, const CStdStr& path);

    static constexpr int kMaxReplacements = 499;

private:
    CStdStr m_strOutputFolder;
    CStdStr m_strTemplateFolder;
};

}  // namespace vt_compare
