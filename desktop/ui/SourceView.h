// The Source View tab: CHTMLEditCtl, the colouring edit control (links
// coloured by the engine's status of their targets, a popup naming a hovered
// link's target, files dropped from the site tree turned into markup), and
// CSourceView around it with its caption, tool bar, load and save.
#pragma once

#include "desktop/HTMLSourceText.h"
#include "desktop/VantrelDoc.h"
#include "desktop/find/DocumentFind.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QToolBar;

namespace kirva::desktop::ui {

class PopupFocusWnd;

class CHTMLEditCtl final : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CHTMLEditCtl(QWidget* parent = nullptr);

    // The text, with any line breaks; cut at the size limit (with the message).
    void StreamInText(const std::string& text);
    // One LF per line break.
    std::string StreamOutText() const;
    bool SaveFile(const std::string& path, std::string& error) const;
    // Colours the text: the document resolves each link and tells its status.
    void DoSyntaxHighlighting(KVTLDoc* document);

    // What find and replace use.
    QString Text() const { return toPlainText(); }
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);
    // Selects [start, end) and brings the start's line to the top.
    void ShowSelection(int start, int end);
    // Replaces the selection (undoable) and selects what was put in.
    void ReplaceSelection(const QString& text);
    void ScrollToLine(int line);
    int FirstVisibleLine() const;
    bool IsModified() const { return document()->isModified(); }
    void SetModified(bool on) { document()->setModified(on); }

    bool IsViaFtp() const { return m_viaFtp; }
    void SetViaFtp(bool on) { m_viaFtp = on; }
    const std::vector<SourceElement>& Elements() const { return m_elements; }
    // The link element at a character position (null: none).
    const SourceElement* LinkAt(int position) const;
    // The context menu at a character position.
    QMenu* BuildContextMenu(int position);
    // The markup of a tree file dropped at a character position; false when
    // nothing was put in.
    bool DropFile(const std::string& file, int position);
    PopupFocusWnd* trackingWindow() const { return m_tracking; }
    // Shows the popup of the link at a point of the viewport now.
    void ShowPopupAt(const QPoint& at);

    // Where the control reaches the program.
    std::function<void(const std::string& text, unsigned flags)> message;
    std::function<void(int view)> activateView;
    std::function<void(int hint)> updateAllViews;
    std::function<std::vector<std::string>()> selectedTreeUrls;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int Utf16Position(int byte) const;
    // A file dropped on a link: the Replace Links question and what it chose.
    // False when the link names nothing the document can resolve.
    bool ReplaceDroppedLink(const SourceElement& link, const std::string& page, const std::string& file,
                            const std::string& reference);
    void OnMenuCommand(int id, const SourceElement* link);

    // Edits move the elements after them; the ones they cut into are no longer links.
    void OnContentsChange(int position, int removed, int added);

    bool m_colouring = false;
    bool m_readOnly = true;
    bool m_viaFtp = false;
    KVTLDoc* m_document = nullptr;
    std::vector<SourceElement> m_elements;
    // Byte offset of the UTF-8 text to position in the control (empty: the same).
    std::vector<int> m_positions;
    const SourceElement* m_hovered = nullptr;
    QPoint m_lastMouse;
    QTimer m_hover;
    PopupFocusWnd* m_tracking = nullptr;
};

class CSourceView final : public QWidget, public findr::IFindSourceView
{
    Q_OBJECT
public:
    explicit CSourceView(QWidget* parent = nullptr);
    void SetDocument(KVTLDoc* document) { m_document = document; }

    CHTMLEditCtl& edit() { return *m_edit; }
    QString Caption() const;
    void SetSourceTitle(const std::string& path);
    // Fills the view from the document's selected page.
    void UpdateSource();
    // 0 nothing saved, 1 saved (or a failed save that keeps the edits), 2 the user declined.
    int SaveSourceViewData(bool recheckAfter, bool askFirst);
    // The edits go: the page again, no undo, not modified.
    void Reload() override;
    // The document's find and replace in the page.
    std::string Text() override { return m_edit->StreamOutText(); }
    int Caret() override;
    void ShowSelection(int start, int end) override { m_edit->ShowSelection(start, end); }
    void ReplaceSelection(const std::string& text) override { m_edit->ReplaceSelection(QString::fromStdString(text)); }
    bool IsReadOnly() override { return m_edit->IsReadOnly(); }
    void SetFindLock(bool on) override;
    // The document changed (hint); `shown`: the source tab is in front.
    void OnUpdate(int hint, bool shown);
    void OnActivate();
    bool CanSave() const;
    QAction* saveAction() const { return m_save; }
    QAction* ftpAction() const { return m_ftp; }
    void UpdateActions();
    // The running operation of the main window (its state 4 and 6 show "refreshing").
    std::function<int()> operationState;
    std::function<void(int state)> setOperationState;

private:
    void LoadRemoteSource();

    KVTLDoc* m_document = nullptr;
    QLabel* m_caption = nullptr;
    QToolBar* m_bar = nullptr;
    CHTMLEditCtl* m_edit = nullptr;
    QAction *m_save = nullptr, *m_cut = nullptr, *m_copy = nullptr, *m_paste = nullptr, *m_ftp = nullptr;
    bool m_reloadPending = false;
    std::string m_shownNode;
    bool m_shownIsFile = false;
};

}  // namespace kirva::desktop::ui
