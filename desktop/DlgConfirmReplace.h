// CDlgConfirmReplace (dialog 338): asks, file by file, whether a pasted site
// file may replace the file of the same name in the target folder. This
// class holds what the dialog shows and what each button ends it with; a
// window draws it.
#pragma once

#include "desktop/FileOpsPorts.h"

#include <string>

namespace kirva::desktop {

class CDlgConfirmReplace
{
public:
    // Control ids of the dialog.
    enum Control : int {
        kIdTitle = 1462,
        kIdMessage = 1425,
        kIdExistingPath = 1470,
        kIdExistingIcon = 1463,
        kIdExistingSize = 1467,
        kIdExistingModified = 1468,
        kIdNewPath = 1471,
        kIdNewIcon = 1464,
        kIdNewSize = 1465,
        kIdNewModified = 1466,
        kIdYes = 1461,
        kIdNo = 3,
        kIdYesToAll = 1469,
        kIdCancel = 2,
        kIdHelp = 57670,
    };
    static constexpr const char* kTitle = "KIRVA Vantrel Configuration Wizard";
    static constexpr const char* kTitleFont = "Times New Roman";
    static constexpr int kTitlePointSize = 14;

    void SetFiles(const std::string& newPath, const std::string& existingPath);
    // Fills the texts from the two files (sizes, modification times).
    void OnInitDialog();
    // The result a button ends the dialog with (Escape is Cancel).
    static int ResultOf(int control);

    const std::string& NewPath() const { return m_newPath; }
    const std::string& ExistingPath() const { return m_existingPath; }
    const std::string& Message() const { return m_message; }
    const std::string& NewSize() const { return m_newSize; }
    const std::string& ExistingSize() const { return m_existingSize; }
    const std::string& NewModified() const { return m_newModified; }
    const std::string& ExistingModified() const { return m_existingModified; }

private:
    std::string m_newPath;
    std::string m_existingPath;
    std::string m_message;
    std::string m_newSize;
    std::string m_existingSize;
    std::string m_newModified;
    std::string m_existingModified;
};

}  // namespace kirva::desktop
