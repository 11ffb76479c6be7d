// KirvaRecorder <output file> <option bits> <values>: records the user's
// browsing into a script package for the scan-parameters sheet.
#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/recorder/RecorderDlg.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <memory>
#include <string>

namespace dralcet::recorder {

class CKirvaRecorderApp
{
public:
    CKirvaRecorderApp(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    int InitInstance()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaRecorder", L"service");
        InstallCrashHandler(&CrashHandlerExceptionFilter, true);
        kirva::kernel::ThreadMessageQueue queue;
        QApplication application(m_argc, m_argv);

        std::vector<std::wstring> arguments;
        for (int i = 1; i < m_argc; ++i)
            arguments.push_back(kirva::AnsiToWide(m_argv[i]));
        RecorderPorts ports;
        ports.messageBox = [](const std::wstring& text, const std::wstring& caption) {
            QMessageBox::warning(nullptr, QString::fromStdWString(caption), QString::fromStdWString(text));
            return 1;
        };
        // The browser opens below the tool bar, which stays on top of it.
        auto toolBar = std::make_shared<QWidget*>(nullptr);
        ports.startBrowser = [toolBar](std::string& error) -> std::unique_ptr<browser::BrowserEngine> {
            browser::LaunchOptions options;
            // Headful beside the tool bar when a display is set; tests ask for none.
            const char* headless = std::getenv("KIRVA_RECORDER_HEADLESS");
            options.visible = !(headless && *headless == '1');
            if (*toolBar) {
                const QRect frame = (*toolBar)->frameGeometry();
                options.extraArguments.push_back("--window-position=" + std::to_string(frame.left()) + "," +
                                                 std::to_string(frame.bottom() + 8));
            }
            return browser::CdpBrowser::Start(options, error);
        };
        if (const char* event = std::getenv("KIRVA_RECORDER_EVENT"); event && *event)
            ports.doneEventName = kirva::AnsiToWide(event);
        {
            CKirvaRecorderDlg dialog(ParseRecorderArguments(arguments), std::move(ports));
            *toolBar = &dialog;
            dialog.DoModal();
            CKirvaRunTime::Trace(0x80, L"dialog closed");
        }
        ReleaseCrashHandler();
        return ExitInstance();
    }

    int ExitInstance()
    {
        CKirvaRunTime::Trace(0x80, L"ExitInstance");
        return 0;
    }

    static long CrashHandlerExceptionFilter(const CrashExceptionInfo& info)
    {
        try {
            CKirvaRunTime::Trace(4, L"CrashHandlerExceptionFilter() - Dralcet has thrown an unhandled exception. ");
            CKirvaRunTime::Trace(4, L"CrashHander writing to crash file: %s", CrashFilePath());
            ::CrashHandlerExceptionFilter(info);
        } catch (...) {
            CKirvaRunTime::Warning(4, L"CrashHandlerExceptionFilter() - Has thrown an exception itself. Email configed properly?");
        }
        return EXCEPTION_EXECUTE_HANDLER;
    }

private:
    int m_argc;
    char** m_argv;
};

}  // namespace dralcet::recorder

int main(int argc, char** argv)
{
    dralcet::recorder::CKirvaRecorderApp app(argc, argv);
    return app.InitInstance();
}
