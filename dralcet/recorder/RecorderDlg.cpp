#include "dralcet/recorder/RecorderDlg.h"

#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/recorder/IEObject.h"
#include "dralcet/recorder/steps/StepDialogs.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dralcet::recorder {

// A stand-in for the user in tests of the whole program: KIRVA_RECORDER_CONTROL
// names a file of commands, one a line, read as it grows; each command done
// is acknowledged with its line number in that file with ".done" appended.
//   click <target id> <CSS selector>   a mouse click on the element's middle
//   type <target id> <CSS selector> <text>
//                                      the text typed into the field, once the
//                                      window's document has loaded
//   clickdialog <target id> <CSS selector>
//                                      the same click on an element whose
//                                      handler opens a page dialog (the page
//                                      waits in it, so the click is not waited for)
//   dialog accept|dismiss              the page dialog answered (OK or Cancel)
//                                      once it shows; given up after a while
//   button <id>                        a tool-bar button
//   close                              the window closed without Stop
class TestControl
{
public:
    TestControl(std::string path, CKirvaRecorderDlg& dialog) : m_path(std::move(path)), m_dialog(dialog) {}

    void Poll()
    {
        // A button's modal dialog polls again from its own loop: no command
        // runs inside another.
        if (m_polling)
            return;
        m_polling = true;
        PollFile();
        m_polling = false;
    }

private:
    void PollFile()
    {
        std::ifstream in(m_path);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            if (++number <= m_done)
                continue;
            if (in.eof())
                break;  // a line still being written
            if (!Run(line))
                break;  // tried again at the next poll
            m_done = number;
            std::ofstream(m_path + ".done", std::ios::app) << number << "\n";
        }
    }

    // False when the command cannot be done yet.
    bool Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "button") {
            int id = 0;
            words >> id;
            // As the user presses it: a disabled button does nothing.
            if (QPushButton* push = m_dialog.button(id))
                push->click();
        } else if (verb == "close") {
            m_dialog.close();
        } else if (verb == "click") {
            std::string target, selector;
            words >> target;
            std::getline(words >> std::ws, selector);
            Click(kirva::AnsiToWide(target), selector);
        } else if (verb == "clickdialog") {
            std::string target, selector;
            words >> target;
            std::getline(words >> std::ws, selector);
            Click(kirva::AnsiToWide(target), selector, false);
        } else if (verb == "dialog") {
            std::string answer;
            words >> answer;
            return AnswerDialog(answer == "accept");
        } else if (verb == "type") {
            std::string target, selector, text;
            words >> target >> selector;
            std::getline(words >> std::ws, text);
            return Type(kirva::AnsiToWide(target), selector, text);
        }
        return true;
    }
    std::string PageSession(const std::wstring& target)
    {
        RecordingSession& session = m_dialog.session();
        auto* cdp = dynamic_cast<browser::CdpBrowser*>(session.engine());
        CSIEobject* window = session.table() ? session.table()->FindInIndex(target) : nullptr;
        return cdp && window ? cdp->SessionOf(window->browser()) : std::string();
    }
    browser::DevToolsClient& Client()
    {
        return dynamic_cast<browser::CdpBrowser*>(m_dialog.session().engine())->browser().client();
    }
    bool Type(const std::wstring& target, const std::string& selector, const std::string& text)
    {
        const std::string pageSession = PageSession(target);
        if (pageSession.empty())
            return true;
        const std::string element = "document.querySelector(" + browser::Json(selector).dump() + ")";
        if (Evaluate(pageSession, "document.readyState==='complete'&&!!" + element) != true)
            return false;
        // The user clicks into the field; a click the trapper swallowed gave
        // it no focus and is tried again.
        Click(target, selector);
        if (Evaluate(pageSession, "document.activeElement===" + element) != true)
            return false;
        Client().Call("Input.insertText", {{"text", text}}, pageSession);
        return true;
    }
    browser::Json Evaluate(const std::string& pageSession, const std::string& expression)
    {
        auto answer = Client().Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}},
                                    pageSession);
        return answer ? (*answer)["result"].value("value", browser::Json()) : browser::Json();
    }
    bool AnswerDialog(bool accept)
    {
        browser::BrowserEngine* engine = m_dialog.session().engine();
        const auto dialog = engine ? engine->FindDialog(browser::kJavaScriptDialogTitle) : std::nullopt;
        if (!dialog && ++m_dialogLooks < kDialogLooks)
            return false;
        m_dialogLooks = 0;
        if (dialog)
            engine->AnswerDialog(*dialog, accept);
        return true;
    }
    void Click(const std::wstring& target, const std::string& selector, bool wait = true)
    {
        const std::string pageSession = PageSession(target);
        if (pageSession.empty())
            return;
        auto& client = Client();
        const std::string expression = "(function(){var e=document.querySelector(" + browser::Json(selector).dump() +
                                       ");if(!e)return null;var r=e.getBoundingClientRect();"
                                       "return [r.left+r.width/2,r.top+r.height/2];})()";
        auto answer = client.Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, pageSession);
        if (!answer || !(*answer)["result"]["value"].is_array())
            return;
        const double x = (*answer)["result"]["value"][0], y = (*answer)["result"]["value"][1];
        for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
            const browser::Json params = {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
            if (wait)
                client.Call("Input.dispatchMouseEvent", params, pageSession);
            else
                client.Send("Input.dispatchMouseEvent", params, pageSession);
        }
    }

    std::string m_path;
    CKirvaRecorderDlg& m_dialog;
    int m_done = 0;
    bool m_polling = false;
    static constexpr int kDialogLooks = 300;  // polls, 10 ms apart
    int m_dialogLooks = 0;
};

namespace {

struct ButtonSpec
{
    int id;
    const char* caption;
};
constexpr ButtonSpec kButtons[] = {{IDC_STOP, "&Stop"},   {IDC_TEXT, "&Text"},      {IDC_IMAGE, "&Image"},
                                   {IDC_DATE, "&Date"},   {IDC_SLEEP, "S&leep"},    {IDC_SENTRELS, "&Sentrels"},
                                   {IDC_HELP, "&Help"}};

}  // namespace

namespace {

// Below the tool bar, which stays in sight with its buttons.
void ExecBelow(QDialog&& dialog, QWidget* toolBar)
{
    if (toolBar) {
        dialog.adjustSize();
        dialog.move(toolBar->frameGeometry().bottomLeft() + QPoint(0, 8));
    }
    dialog.exec();
}

}  // namespace

void OpenStepDialog(int button, IParser* parser, const std::wstring& targetId, const std::wstring& text,
                    QWidget* parent)
{
    QtStepUi ui;
    switch (button) {
    case IDC_TEXT:
        ExecBelow(CTextTest(parser, targetId, text, ui, parent), parent);
        return;
    case IDC_DATE:
        ExecBelow(CDateTestDlg(parser, ui, parent), parent);
        return;
    case IDC_SLEEP:
        ExecBelow(CSleepDlg(parser, parent), parent);
        return;
    case IDC_SENTRELS:
        ExecBelow(CSentrels2(parser, text, ui, {}, parent), parent);
        return;
    default:
        return;
    }
}

RecorderPorts CKirvaRecorderDlg::WithDialogs(RecorderPorts ports)
{
    if (!ports.stepDialog)
        ports.stepDialog = [this](int button, IParser* parser, const std::wstring& targetId, const std::wstring& text) {
            OpenStepDialog(button, parser, targetId, text, this);
        };
    if (!ports.askYesNo)
        ports.askYesNo = [this](const std::wstring& text, const std::wstring& caption) {
            return QMessageBox::question(this, QString::fromStdWString(caption), QString::fromStdWString(text)) ==
                   QMessageBox::Yes;
        };
    return ports;
}

CKirvaRecorderDlg::CKirvaRecorderDlg(RecordingParameters parameters, RecorderPorts ports, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_session(std::make_unique<RecordingSession>(std::move(parameters), WithDialogs(std::move(ports))))
{
    setWindowTitle(QStringLiteral("Recorder"));
    setObjectName(QStringLiteral("recorderDialog102"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    for (const ButtonSpec& spec : kButtons) {
        auto* push = new QPushButton(QString::fromUtf8(spec.caption), this);
        push->setObjectName(QStringLiteral("button%1").arg(spec.id));
        push->setAutoDefault(false);
        layout->addWidget(push);
        m_buttons[spec.id] = push;
        connect(push, &QPushButton::clicked, this, [this, id = spec.id] { m_session->OnCommand(id); });
    }
    m_session->changed = [this] { Refresh(); };
    m_pump = new QTimer(this);
    m_pump->setInterval(10);
    connect(m_pump, &QTimer::timeout, this, [this] {
        m_session->PumpMessages();
        if (m_control)
            m_control->Poll();
    });
    if (const char* control = std::getenv("KIRVA_RECORDER_CONTROL"); control && *control)
        m_control = std::make_unique<TestControl>(control, *this);
}

CKirvaRecorderDlg::~CKirvaRecorderDlg() = default;

QPushButton* CKirvaRecorderDlg::button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CKirvaRecorderDlg::Refresh()
{
    for (auto& [id, push] : m_buttons)
        push->setEnabled(m_session->IsEnabled(id));
    if (m_session->endResult() != 0 && isVisible() && !m_closing) {
        m_closing = true;
        hide();
    }
}

int CKirvaRecorderDlg::DoModal()
{
    // Ten pixels right of and below the screen's corner, its size kept.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().topLeft() + QPoint(10, 10));
    show();
    raise();
    m_session->OnInitDialog();
    Refresh();
    m_pump->start();
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (m_session->endResult() != 0)
            loop.quit();
    });
    watch.start();
    loop.exec();
    m_pump->stop();
    return m_session->endResult();
}

void CKirvaRecorderDlg::closeEvent(QCloseEvent* event)
{
    if (m_session->endResult() == 0)
        m_session->OnClose();
    event->accept();
}

}  // namespace dralcet::recorder
