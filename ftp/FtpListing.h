// Reads the lines of an FTP LIST reply: Unix "ls -l" lines (folders, files
// and links written "name -> target") and DOS lines ("<DIR>" or a size).
#pragma once

#include <string>
#include <vector>

struct FtpListLine
{
    enum Kind { File, Folder, Link };
    Kind kind = File;
    std::string name;
    std::string linkTarget;  // for a link: the text after " -> "
};

// False for a line of neither form (a "total" line, a blank one, noise).
bool ParseFtpListLine(const std::string& line, FtpListLine& entry);
// Every readable line in order, without "." and ".."; unreadable lines are
// traced and skipped.
std::vector<FtpListLine> ParseFtpListing(const std::string& text);
