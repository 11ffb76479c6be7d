// The windows of the two progress models: the scan's modal progress dialog
// and the small process-wide progress window.
#pragma once

#include "desktop/DlgProgress.h"
#include "desktop/ScanProgressDlg.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QGroupBox;

namespace kirva::desktop::ui {

class ScanProgressWindow final : public QDialog
{
    Q_OBJECT
public:
    ScanProgressWindow(CScanProgressDlg& model, QWidget* parent);
    ~ScanProgressWindow() override;
    // Shows what the model holds.
    void Sync();
    QPushButton* resumeButton() const { return m_resume; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* cancelButton() const { return m_cancel; }
    QTreeWidget* rows() const { return m_rows; }
    QLabel* statusLine() const { return m_status; }
    QLabel* stageLine() const { return m_stage; }
    QProgressBar* bar() const { return m_bar; }

protected:
    void reject() override;
    void timerEvent(QTimerEvent* event) override;

private:
    CScanProgressDlg& m_model;
    QGroupBox* m_box = nullptr;
    QLabel* m_animation = nullptr;
    QLabel* m_status = nullptr;
    QTreeWidget* m_rows = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_stage = nullptr;
    QPushButton* m_resume = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    int m_frame = 0;
    int m_animationTimer = 0;
    bool m_syncQueued = false;
};

class ProgressWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(CDlgProgress& model, QWidget* parent = nullptr);
    void Sync();
    QLabel* line1() const { return m_text1; }
    QLabel* line2() const { return m_text2; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDlgProgress& m_model;
    QLabel* m_text1 = nullptr;
    QLabel* m_text2 = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Makes the small progress window whenever the process-wide dialog is made.
void InstallProgressWindow(QWidget* owner);

}  // namespace kirva::desktop::ui
