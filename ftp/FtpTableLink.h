// A browse link to a server made of a table in memory (folder path -> its
// entries), for the dialog harness and tests: a folder not in the table is
// refused, and "/a/" is the folder "/a" as a server takes it.
#pragma once

#include "ftp/FtpDialogModels.h"

#include <map>
#include <string>
#include <vector>

class CFtpTableLink : public CFtpBrowseLink
{
public:
    std::map<std::string, std::vector<CFtpDirEntry>> folders;
    std::string login = "/";

    bool connect(const std::string&, const std::string&, const std::string&, std::string& loginFolder,
                 long&) override
    {
        loginFolder = login;
        return true;
    }
    bool setFolder(const std::string& path) override
    {
        return folders.count(path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path) > 0;
    }
    bool listFolder(const std::string& path, std::vector<CFtpDirEntry>& entries) override
    {
        const auto found = folders.find(path);
        if (found == folders.end())
            return false;
        entries = found->second;
        return true;
    }
    void close() override {}
};
