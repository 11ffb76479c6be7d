#include "desktop/ui/SourceView.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ui/Views.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>
#include <map>

namespace kirva::desktop::ui {

namespace {

// The site tree's drags: the selected items' paths, one a line.
constexpr const char* kTreeDragMime = "application/x-kirva-tree-items";
constexpr int kHintNoReload = 3;
constexpr int kHintSourceCommand = 7;
constexpr UINT kMbIconQuestion = 0x20;

enum EditMenu : int {
    kMenuFilename = 1,
    kMenuRecheckLink = 32915,
    kMenuFixLink = 32927,
    kMenuSaveExternal = 32928,
    kMenuPageView = 32916,
    kMenuBrowserView = 32918,
    kMenuCorvisk = 40279,
    kMenuEditor = 32920,
    kMenuNotepad = 32921,
    kMenuWordPad = 32922,
    kMenuOther = 32923,
    kMenuAddSentrels = 32926,
    kMenuRecheckPage = 32929,
    kMenuProperties = 32924,
    kMenuCut = 32872,
    kMenuCopy = 32873,
    kMenuPaste = 32875,
    kMenuDelete = 32876,
};

QAction* AddEntry(QMenu& menu, int id, const QString& text, bool enabled = true)
{
    QAction* action = menu.addAction(text);
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

std::string PageName(const CUri* uri)
{
    if (!uri)
        return {};
    std::string name = WideToUtf8(uri->fileName());
    if (name.empty()) {
        std::string path = WideToUtf8(uri->path());
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        name = path.substr(path.find_last_of('/') + 1);
    }
    return name;
}

}  // namespace

// ---- the edit control ----

CHTMLEditCtl::CHTMLEditCtl(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName("sourceEdit");
    QFont display("Times New Roman");
    display.setPixelSize(17);
    setFont(display);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    SetReadOnly(true);
    m_tracking = new PopupFocusWnd(viewport());
    m_tracking->setObjectName("Tracking Window");
    m_hover.setSingleShot(true);
    m_hover.setInterval(500);
    connect(&m_hover, &QTimer::timeout, this, [this] { ShowPopupAt(m_lastMouse); });
    connect(document(), &QTextDocument::contentsChange, this, &CHTMLEditCtl::OnContentsChange);
}

void CHTMLEditCtl::OnContentsChange(int position, int removed, int added)
{
    if (m_colouring || m_elements.empty())
        return;
    const int end = position + removed;
    for (SourceElement& element : m_elements) {
        if (element.start >= end) {
            element.start += added - removed;
        } else if (element.start + element.length > position && (removed > 0 || element.start < position)) {
            element.length = 0;
            if (&element == m_hovered)
                m_hovered = nullptr;
        }
    }
}

void CHTMLEditCtl::SetReadOnly(bool on)
{
    m_readOnly = on;
    setReadOnly(on);
    // Read-only text can still be selected and copied.
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                               : Qt::TextEditorInteraction);
}

void CHTMLEditCtl::StreamInText(const std::string& raw)
{
    QString text = QString::fromUtf8(CollapseLineBreaks(raw));
    const std::string tooLarge = SourceTooLargeMessage(static_cast<std::size_t>(text.size()));
    if (!tooLarge.empty()) {
        text.truncate(static_cast<qsizetype>(kSourceTextLimit));
        if (message)
            message(tooLarge, kMbIconInformation);
    }
    m_hovered = nullptr;
    m_elements.clear();
    m_colouring = true;
    setPlainText(text);
    m_colouring = false;
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
}

std::string CHTMLEditCtl::StreamOutText() const
{
    return toPlainText().toStdString();
}

bool CHTMLEditCtl::SaveFile(const std::string& path, std::string& error) const
{
    if (SaveSourceFile(path, StreamOutText(), error))
        return true;
    CKirvaRunTime::Warning(kCatG02, L"CHTMLEditCtl::SaveFile: %s", AnsiToWide(error));
    return false;
}

int CHTMLEditCtl::Utf16Position(int byte) const
{
    if (m_positions.empty())
        return byte;
    return m_positions[static_cast<std::size_t>(std::clamp(byte, 0, static_cast<int>(m_positions.size()) - 1))];
}

void CHTMLEditCtl::DoSyntaxHighlighting(KVTLDoc* document)
{
    const auto began = std::chrono::steady_clock::now();
    m_document = document;
    m_hovered = nullptr;
    m_tracking->hide();
    const int firstLine = FirstVisibleLine();
    const QTextCursor selection = textCursor();
    const std::string text = StreamOutText();
    m_elements.clear();
    SourceViewHTMLParser parser(text, m_elements);
    parser.Parse();
    // Positions count UTF-16 units in the control, bytes in the text.
    m_positions.clear();
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        m_positions.resize(text.size() + 1);
        int unit = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            m_positions[i] = unit;
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) != 0x80)
                unit += c >= 0xF0 ? 2 : 1;
        }
        m_positions[text.size()] = unit;
    }
    KVTLDoc::LinkStatusCache cache;
    QTextCursor cursor(this->document());
    m_colouring = true;
    // Colouring is not an edit: nothing of it goes to the undo stack.
    this->document()->setUndoRedoEnabled(false);
    cursor.beginEditBlock();
    for (SourceElement& element : m_elements) {
        const int start = Utf16Position(element.start);
        element.length = Utf16Position(element.start + element.length) - start;
        element.start = start;
        if (element.kind == kElementLink && document) {
            element.linkInfo = std::make_unique<tagPageViewInfo>();
            element.linkUri = document->GetLinkStatus(element.text, *element.linkInfo, &cache);
        }
        if (element.length <= 0)
            continue;
        const ElementColour colour = ColourOf(element);
        QTextCharFormat format;
        format.setForeground(QColor(colour.red, colour.green, colour.blue));
        if (colour.underline >= 0)
            format.setFontUnderline(colour.underline == 1);
        cursor.setPosition(element.start);
        cursor.setPosition(element.start + element.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    m_colouring = false;
    this->document()->setUndoRedoEnabled(true);
    this->document()->setModified(false);
    setTextCursor(selection);
    ScrollToLine(firstLine);
    verticalScrollBar()->setValue(firstLine);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    CKirvaRunTime::Trace(kCatG02, L"Colorization took %d milliseconds.", static_cast<int>(took));
}

int CHTMLEditCtl::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void CHTMLEditCtl::ScrollToLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(std::max(0, line));
    if (!block.isValid())
        return;
    const int visible = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
    const int first = FirstVisibleLine();
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + visible)
        verticalScrollBar()->setValue(line - visible + 1);
}

void CHTMLEditCtl::ShowSelection(int start, int end)
{
    const int length = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(start, 0, length));
    cursor.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    const QTextBlock block = document()->findBlock(std::clamp(start, 0, length));
    const int line = block.blockNumber();
    const int column = std::clamp(start, 0, length) - block.position();
    verticalScrollBar()->setValue(line);
    const int shift = column > 25 ? column - 25 : 0;
    horizontalScrollBar()->setValue(shift * fontMetrics().averageCharWidth());
    CKirvaRunTime::Trace(kCatG02, L"Visible: %d, Selected: %d  Scrolling %d lines vertically and %d horizontally",
                         FirstVisibleLine(), line, line, shift);
    viewport()->update();
}

void CHTMLEditCtl::ReplaceSelection(const QString& text)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    cursor.setPosition(start);
    cursor.setPosition(start + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    viewport()->update();
}

const SourceElement* CHTMLEditCtl::LinkAt(int position) const
{
    for (const SourceElement& element : m_elements)
        if (element.kind == kElementLink && position >= element.start && position < element.start + element.length)
            return &element;
    return nullptr;
}

void CHTMLEditCtl::ShowPopupAt(const QPoint& at)
{
    const SourceElement* link = LinkAt(cursorForPosition(at).position());
    if (!link || !link->linkInfo || link->linkInfo->m_URI.m_URLFullOriginal.empty()) {
        m_tracking->hide();
        return;
    }
    m_tracking->SetText(QString::fromStdWString(link->linkInfo->m_Title) + "\n" +
                        QString::fromStdWString(link->linkInfo->m_URI.m_URLFullOriginal));
    QRect rect = m_tracking->CalcRect();
    rect.setWidth(rect.width() + 3);
    rect.setHeight(rect.height() + 2);
    QPoint place = at + QPoint(0, fontMetrics().lineSpacing() + 3);
    const QRect client = viewport()->rect();
    if (place.x() + rect.width() > client.right())
        place.setX(std::max(0, place.x() - (place.x() + rect.width() - client.right()) - 4));
    if (place.y() + rect.height() > client.bottom())
        place.setY(std::max(0, at.y() - rect.height() - 4));
    m_tracking->setGeometry(QRect(place, rect.size()));
    m_tracking->show();
    m_tracking->raise();
}

void CHTMLEditCtl::mouseMoveEvent(QMouseEvent* event)
{
    m_lastMouse = event->position().toPoint();
    const SourceElement* link = LinkAt(cursorForPosition(m_lastMouse).position());
    if (!link) {
        m_tracking->hide();
        m_hover.stop();
        m_hovered = nullptr;
    } else if (link != m_hovered) {
        m_hovered = link;
        m_tracking->hide();
        m_hover.start();
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void CHTMLEditCtl::leaveEvent(QEvent* event)
{
    m_hover.stop();
    m_tracking->hide();
    m_hovered = nullptr;
    QPlainTextEdit::leaveEvent(event);
}

QMenu* CHTMLEditCtl::BuildContextMenu(int position)
{
    auto* menu = new QMenu(this);
    menu->setObjectName("sourceContextMenu");
    const SourceElement* link = LinkAt(position);
    const bool selected = textCursor().hasSelection();
    const bool local = m_document && m_document->SiteKind() == 2;
    const tagPageViewInfo* info = link ? link->linkInfo.get() : nullptr;
    if (link) {
        const std::string name = MenuTargetName(PageName(link->linkUri.get()));
        AddEntry(*menu, kMenuFilename, QString::fromStdString(name));
        menu->addSeparator();
        AddEntry(*menu, kMenuRecheckLink, "Recheck &Link");
        if (local)
            AddEntry(*menu, kMenuFixLink, "F&ix Link",
                     info && info->m_status == 0 && link->linkUri && link->linkUri->fragment().empty());
        else
            AddEntry(*menu, kMenuSaveExternal, "&Save External Changes", false);
        AddEntry(*menu, kMenuPageView, "Pa&ge View");
        AddEntry(*menu, kMenuBrowserView, "&Browser View", link->linkUri != nullptr);
        AddEntry(*menu, kMenuCorvisk, "Corvisk");
        QMenu* open = menu->addMenu("&Open With");
        open->setEnabled(info && info->m_status == 1 && info->m_Location == 0 && info->m_isrobotstxtexcluded == 0 &&
                         local);
        AddEntry(*open, kMenuEditor, "&Editor");
        AddEntry(*open, kMenuNotepad, "&Notepad");
        AddEntry(*open, kMenuWordPad, "&WordPad");
        AddEntry(*open, kMenuOther, "&Other...");
        bool sentrels = false;
        if (info && info->m_status != 0) {
            const int kind = info->m_kind;
            sentrels = !local || info->m_Location == 1 ? (kind == 1 || kind == 10 || kind == 27)
                                                       : (kind == 1 || kind == 18);
        }
        AddEntry(*menu, kMenuAddSentrels, "Add Sentrels", sentrels);
        menu->addSeparator();
    } else {
        AddEntry(*menu, kMenuRecheckPage, "&Recheck Page");
        menu->addSeparator();
    }
    AddEntry(*menu, kMenuCut, "Cu&t", selected && !m_readOnly);
    AddEntry(*menu, kMenuCopy, "&Copy", selected);
    AddEntry(*menu, kMenuPaste, "&Paste", !m_readOnly && canPaste());
    AddEntry(*menu, kMenuDelete, "&Delete", !m_readOnly && selected);
    if (link) {
        menu->addSeparator();
        AddEntry(*menu, kMenuProperties, "P&roperties...");
    }
    return menu;
}

void CHTMLEditCtl::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint at = viewport()->mapFromGlobal(event->globalPos());
    const int position = cursorForPosition(at).position();
    QTextCursor cursor = textCursor();
    if (position < cursor.selectionStart() || position > cursor.selectionEnd()) {
        cursor.setPosition(position);
        setTextCursor(cursor);
    }
    const SourceElement* link = LinkAt(position);
    std::unique_ptr<QMenu> menu(BuildContextMenu(position));
    const QAction* chosen = menu->exec(event->globalPos());
    if (chosen && chosen->data().isValid())
        OnMenuCommand(chosen->data().toInt(), link);
}

void CHTMLEditCtl::OnMenuCommand(int id, const SourceElement* link)
{
    switch (id) {
    case kMenuCut: cut(); return;
    case kMenuCopy: copy(); return;
    case kMenuPaste: paste(); return;
    case kMenuDelete: textCursor().removeSelectedText(); return;
    default: break;
    }
    if (!m_document)
        return;
    const std::string target =
        link && link->linkUri ? WideToUtf8(link->linkUri->absolute().empty() ? link->linkUri->original()
                                                                               : link->linkUri->absolute())
                              : std::string();
    switch (id) {
    case kMenuRecheckLink:
    case kMenuRecheckPage:
        // Unsaved edits are offered for saving first.
        if (IsModified()) {
            if (updateAllViews)
                updateAllViews(kHintSourceCommand);
        } else if (id == kMenuRecheckPage || !target.empty()) {
            m_document->RecheckFiles({id == kMenuRecheckPage ? m_document->GetSelectedNode() : target});
        }
        break;
    case kMenuPageView:
    case kMenuBrowserView:
        if (target.empty())
            break;
        m_document->SetSelectedNode(target);
        if (activateView)
            activateView(id == kMenuPageView ? kViewPage : kViewBrowser);
        if (updateAllViews)
            updateAllViews(kHintSourceCommand);
        break;
    default: break;
    }
}

bool CHTMLEditCtl::DropFile(const std::string& file, int position)
{
    if (!m_document || m_readOnly || file.empty())
        return false;
    const std::string page = m_document->GetSelectedNode();
    if (page.empty()) {
        CKirvaRunTime::Trace(kCatG02, L"CHTMLEditCtl::OnDropFiles() no page selected");
        return false;
    }
    const std::string reference = m_document->LinkBetween(page, file);
    CKirvaRunTime::Trace(kCatG02, L"CHTMLEditCtl::OnDropFiles() ParentPath: %s SiteRoot: %s ParentRelativePath: %s",
                         AnsiToWide(page), AnsiToWide(m_document->SiteRootText()), AnsiToWide(reference));
    QTextCursor cursor(document());
    if (const SourceElement* link = LinkAt(position)) {
        // Dropped on a link: the link now names the file.
        cursor.setPosition(link->start);
        cursor.setPosition(link->start + link->length, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromStdString(reference));
    } else {
        const int type = m_document->GetPropertiesForPath(file).m_nFileType;
        const std::string markup = DropMarkup(type, reference);
        if (markup.empty())
            return false;
        // Latin-1 keeps one byte per UTF-16 unit, so positions match.
        const std::string text = toPlainText().toLatin1().toStdString();
        const std::size_t at = DropPosition(text, static_cast<std::size_t>(std::max(0, position)), type);
        cursor.setPosition(static_cast<int>(std::min<std::size_t>(at, text.size())));
        cursor.insertText(QString::fromStdString(CollapseLineBreaks(markup)));
    }
    setTextCursor(cursor);
    if (activateView)
        activateView(kViewSource);
    return true;
}

void CHTMLEditCtl::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kTreeDragMime) && !m_readOnly)
        event->acceptProposedAction();
    else
        QPlainTextEdit::dragEnterEvent(event);
}

void CHTMLEditCtl::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(kTreeDragMime)) {
        if (m_readOnly) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void CHTMLEditCtl::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kTreeDragMime)) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    const QStringList files = QString::fromUtf8(event->mimeData()->data(kTreeDragMime)).split('\n', Qt::SkipEmptyParts);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!files.isEmpty())
        DropFile(files.last().toStdString(), cursorForPosition(event->position().toPoint()).position());
}

// ---- the view ----

CSourceView::CSourceView(QWidget* parent) : QWidget(parent)
{
    setObjectName("sourceView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_caption = new QLabel("   Source View", this);
    m_caption->setObjectName("sourceCaption");
    m_caption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_caption->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_caption->setMinimumHeight(std::max(20, m_caption->fontMetrics().height() + 6));
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_caption);
    m_bar = new QToolBar(this);
    m_bar->setObjectName("sourceToolBar");
    m_bar->setIconSize(QSize(16, 16));
    QStyle* style = QApplication::style();
    m_save = m_bar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), "Save Source V&iew Changes");
    m_save->setToolTip("Save Source View Changes");
    m_cut = m_bar->addAction(QIcon::fromTheme("edit-cut"), "Cut");
    m_copy = m_bar->addAction(QIcon::fromTheme("edit-copy"), "Copy");
    m_paste = m_bar->addAction(QIcon::fromTheme("edit-paste"), "Paste");
    m_bar->addSeparator();
    m_ftp = m_bar->addAction(style->standardIcon(QStyle::SP_DriveNetIcon), "Load through FTP for editing");
    m_ftp->setToolTip("Load through FTP for editing");
    layout->addWidget(m_bar);
    m_edit = new CHTMLEditCtl(this);
    layout->addWidget(m_edit, 1);
    connect(m_save, &QAction::triggered, this, [this] { SaveSourceViewData(true, false); });
    connect(m_cut, &QAction::triggered, m_edit, &QPlainTextEdit::cut);
    connect(m_copy, &QAction::triggered, m_edit, &QPlainTextEdit::copy);
    connect(m_paste, &QAction::triggered, m_edit, &QPlainTextEdit::paste);
    connect(m_ftp, &QAction::triggered, this, [this] { LoadRemoteSource(); });
    connect(m_edit, &QPlainTextEdit::modificationChanged, this, [this] { UpdateActions(); });
    connect(m_edit, &QPlainTextEdit::selectionChanged, this, [this] { UpdateActions(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

QString CSourceView::Caption() const
{
    return m_caption->text();
}

void CSourceView::SetSourceTitle(const std::string& path)
{
    m_caption->setText(QString::fromStdString((m_edit->IsViaFtp() ? "   Source View (via FTP) - " : "   Source View - ") +
                                              path));
}

bool CSourceView::CanSave() const
{
    return m_edit->IsModified() && !m_edit->IsReadOnly() && (m_edit->IsViaFtp() || m_shownIsFile);
}

void CSourceView::UpdateActions()
{
    const bool selected = m_edit->textCursor().hasSelection();
    m_save->setEnabled(CanSave());
    m_cut->setEnabled(selected && !m_edit->IsReadOnly());
    m_copy->setEnabled(selected);
    m_paste->setEnabled(!m_edit->IsReadOnly() && m_edit->canPaste());
    m_ftp->setEnabled(m_document && !m_edit->IsViaFtp() && m_document->SiteKind() != 2 &&
                      !m_document->GetSelectedNode().empty());
}

void CSourceView::UpdateSource()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_shownNode.clear();
    m_shownIsFile = false;
    KVTLDoc::PageSource page;
    if (m_document)
        page = m_document->GetSelectedSource();
    SetSourceTitle(page.location);
    if (page.found) {
        m_shownNode = page.location;
        m_shownIsFile = m_document->SiteKind() == 2;
    }
    m_edit->StreamInText(page.text);
    m_edit->SetReadOnly(page.readOnly);
    m_edit->DoSyntaxHighlighting(m_document);
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->SetModified(false);
    QApplication::restoreOverrideCursor();
    UpdateActions();
    // The Regular Expression Match window's matches were of the page before.
    if (m_document)
        m_document->ClearRegexSelection();
}

int CSourceView::Caret()
{
    return m_shownNode.empty() && m_edit->document()->isEmpty() ? -1 : m_edit->textCursor().selectionEnd();
}

void CSourceView::SetFindLock(bool on)
{
    // Typing stops while a find window works on the page; its own read-only state stays.
    m_edit->setReadOnly(on || m_edit->IsReadOnly());
}

void CSourceView::Reload()
{
    m_edit->SetViaFtp(false);
    UpdateSource();
    m_reloadPending = false;
}

int CSourceView::SaveSourceViewData(bool recheckAfter, bool askFirst)
{
    if (!m_document || !m_edit->IsModified())
        return 0;
    const bool local = m_document->SiteKind() == 2;
    if (m_edit->IsReadOnly() || (!m_edit->IsViaFtp() && !local) || m_shownNode.empty())
        return 0;
    IMessageBox* box = m_document->MessageBoxPort();
    if (askFirst && (!box || box->Show(kirva::fmt::Narrow("Do you want to save the changes to %s?\n", m_shownNode),
                                       kMbYesNo | kMbIconQuestion) != kIdYes))
        return 2;
    std::string error;
    bool saved = false;
    if (!m_edit->IsViaFtp()) {
        saved = m_edit->SaveFile(m_document->PagePath(m_shownNode), error);
    } else {
        const std::string name = m_shownNode.substr(m_shownNode.find_last_of("/\\") + 1);
        const std::string temp = QDir::tempPath().toStdString() + "/" + (name.empty() ? "index.html" : name);
        saved = m_edit->SaveFile(temp, error);
        if (saved)
            m_document->UploadFileThroughFTP(temp);
    }
    if (!saved) {
        // The edits stay, and so does the page, until the user decides.
        CKirvaRunTime::Warning(kCatG02, L"CSourceView::SaveSourceViewData(): file wasn't saved");
        if (box)
            box->Show(error, kMbIconExclamation);
        return 1;
    }
    if (recheckAfter && local && !m_document->IsSelectedSiteRoot() &&
        m_document->SelectedProperties().m_lInboundLinks != 0) {
        if (setOperationState)
            setOperationState(kOpRecheck);
        m_document->RecheckFiles({m_shownNode});
    }
    m_edit->SetModified(false);
    UpdateActions();
    return 1;
}

void CSourceView::OnUpdate(int hint, bool shown)
{
    if (hint == kHintNoReload)
        return;
    if (!shown) {
        m_reloadPending = true;
        return;
    }
    SaveSourceViewData(true, true);
    Reload();
}

void CSourceView::OnActivate()
{
    if (m_reloadPending)
        Reload();
    UpdateActions();
}

void CSourceView::LoadRemoteSource()
{
    if (!m_document || !m_document->EnsureFtpServer())
        return;
    const QString loading = QString::fromStdString("Loading " + m_document->GetSelectedNode() + " via FTP");
    m_edit->setPlainText(loading);
    std::string bytes;
    if (!m_document->FetchSelectedFileByFtp(bytes) || bytes.empty()) {
        UpdateSource();
        return;
    }
    m_edit->SetViaFtp(true);
    m_edit->StreamInText(bytes);
    m_edit->DoSyntaxHighlighting(m_document);
    m_edit->SetReadOnly(false);
    m_edit->SetModified(false);
    m_shownNode = m_document->GetSelectedNode();
    SetSourceTitle(m_shownNode);
    UpdateActions();
}

}  // namespace kirva::desktop::ui
