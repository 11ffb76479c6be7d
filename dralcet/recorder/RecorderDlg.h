// The recorder's tool bar: a small window that stays on top of the browser
// with the buttons Stop, Text, Image, Date, Sleep, Sentrels and Help. Its
// rules are the recording session's.
#pragma once

#include "dralcet/recorder/RecordingSession.h"

#include <QWidget>

#include <map>
#include <memory>

class QPushButton;
class QTimer;

namespace dralcet::recorder {

class TestControl;

// The step dialog of a tool-bar button (Text, Date, Sleep, Sentrels), modal
// over `parent`; `text` is the selected text (Text) or the page's URL (Sentrels).
void OpenStepDialog(int button, IParser* parser, const std::wstring& targetId, const std::wstring& text,
                    QWidget* parent);

class CKirvaRecorderDlg : public QWidget
{
    Q_OBJECT
public:
    CKirvaRecorderDlg(RecordingParameters parameters, RecorderPorts ports, QWidget* parent = nullptr);
    ~CKirvaRecorderDlg() override;

    RecordingSession& session() { return *m_session; }
    QPushButton* button(int id) const;
    // Shows the tool bar and starts the recording; returns once it ended.
    int DoModal();

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    void Refresh();
    // The ports with the tool bar's own dialogs where the caller gave none.
    RecorderPorts WithDialogs(RecorderPorts ports);

    std::unique_ptr<RecordingSession> m_session;
    std::map<int, QPushButton*> m_buttons;
    QTimer* m_pump = nullptr;
    std::unique_ptr<TestControl> m_control;
    bool m_closing = false;
};

}  // namespace dralcet::recorder
