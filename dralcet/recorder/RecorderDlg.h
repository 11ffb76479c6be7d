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

    std::unique_ptr<RecordingSession> m_session;
    std::map<int, QPushButton*> m_buttons;
    QTimer* m_pump = nullptr;
    std::unique_ptr<TestControl> m_control;
    bool m_closing = false;
};

}  // namespace dralcet::recorder
