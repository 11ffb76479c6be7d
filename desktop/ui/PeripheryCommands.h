// The main window's commands around the site: Preferences, the Welcome
// dialog, About and help, the editors and tools, a resource's properties,
// printing and Send Mail. The window hands them over; each opens its window
// or starts its program through the document's tool rules.
#pragma once

#include "desktop/CommandEnabling.h"
#include "desktop/DocumentTools.h"
#include "desktop/ui/PeripheryWindows.h"

#include <QPrinter>

#include <functional>
#include <memory>

class QDialog;

namespace kirva::desktop::ui {

class CMainFrameWindow;

class PeripheryCommands
{
public:
    PeripheryCommands(CMainFrameWindow& window, ILauncher* launcher);
    ~PeripheryCommands();
    void SetDocument(KVTLDoc* document);
    static bool Handles(int id);
    void Run(int id);
    // What the rules read of the tools.
    void FillState(DocumentState& state) const;
    QtPreferencesSheet& preferences() { return m_preferences; }
    CDocumentTools* tools() const { return m_tools.get(); }
    QPrinter& printer() { return m_printer; }

    // Where programs start (tests record them).
    IProgramStarter* starter = &SystemProgramStarter();
    // Asks where to print; true to print (tests print to a PDF file).
    std::function<bool(QPrinter&)> askPrinter;
    // Each modal window before it runs (tests answer it).
    std::function<void(QDialog&)> onDialog;
    // The pages the last Print printed.
    int printedPages = 0;

private:
    void ShowProperties();
    void Print();
    void SendMail();
    void EnterDefect();
    int Exec(QDialog& dialog);

    CMainFrameWindow& m_window;
    ILauncher* m_launcher;
    KVTLDoc* m_document = nullptr;
    QtPreferencesSheet m_preferences;
    std::unique_ptr<CDocumentTools> m_tools;
    bool m_defectEntry = false;
    bool m_selectionOffered = false;
    QPrinter m_printer;
};

}  // namespace kirva::desktop::ui
