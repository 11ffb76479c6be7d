#include "desktop/ui/PageView.h"

#include "desktop/ResourceTypes.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"
#include "desktop/ui/Views.h"
#include "desktop/ui/grid/GridWidget.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kirva::desktop::ui {
namespace {

constexpr int kHoverDelayMs = 1000;
constexpr int kHintPageSelected = 4;

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// What a file image shows: a mark on a sheet, in the colour of its state.
struct ImageLook
{
    const char* mark;
    QColor colour;
};

ImageLook LookOf(int index)
{
    static const char* marks[kFileImageCount] = {
        "H",  "!",   "G",  "J",  "S",  "?",  "P",  "@",  "B",  "Z",  "M", "T",  "J",  "F",  "G",  "X",  "C",  "\u2713",
        "P",  "?",   "!",  "",   "?",  "N",  "K",  "!",  "?",  "P",  "A",  "T",  "V", "N",  "F",  "PS", "R",  "K",  "D",
        "D",  "D",   "C",  "D",  "D",  "D",  "D",  "W",  "X",  "P",  "W",  "S",  "#", "#",  "#",  "F",  "J",  "?",
    };
    const int i = std::clamp(index, 0, kFileImageCount - 1);
    QColor colour(30, 70, 160);
    if (i == 1 || i == 20 || i == 25 || i == 50)
        colour = QColor(200, 30, 30);
    else if (i == 19 || i == 22 || i == 26 || i == 51 || i == 5)
        colour = QColor(120, 120, 120);
    else if (i == 17 || i == 13 || i == 49)
        colour = QColor(20, 140, 40);
    else if (i == 34 || i == 35 || i == 23)
        colour = QColor(200, 120, 0);
    return {marks[i], colour};
}

QPixmap Blank(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A graph's text box holds at most four lines of the width.
bool FitsBox(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++count > lines) {
            layout.endLayout();
            return false;
        }
    }
    layout.endLayout();
    return true;
}

}  // namespace

QPixmap PageViewPictures::FileImage(int index)
{
    QPixmap pixmap = Blank(CPageViewGrid::kIconSize, CPageViewGrid::kIconSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const ImageLook look = LookOf(index);
    if (index == 21) {  // a folder
        p.setPen(QColor(150, 110, 0));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(2.5, 5.5, 15, 11));
        p.drawRect(QRectF(2.5, 3.5, 6, 2));
        return pixmap;
    }
    QPainterPath sheet;
    sheet.moveTo(4.5, 1.5);
    sheet.lineTo(12.5, 1.5);
    sheet.lineTo(16.5, 5.5);
    sheet.lineTo(16.5, 18.5);
    sheet.lineTo(4.5, 18.5);
    sheet.closeSubpath();
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 5.5));
    p.drawLine(QPointF(12.5, 5.5), QPointF(16.5, 5.5));
    QFont font("Sans");
    font.setPixelSize(std::strlen(look.mark) > 1 ? 7 : 10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(look.colour);
    p.drawText(QRect(4, 5, 13, 13), Qt::AlignCenter, QString::fromUtf8(look.mark));
    return pixmap;
}

QPixmap PageViewPictures::PropertyImage(int index)
{
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(30, 70, 160), QColor(20, 140, 40), QColor(200, 120, 0), QColor(200, 30, 30),
                              QColor(120, 60, 160)};
    p.setPen(Qt::NoPen);
    p.setBrush(colours[index % 5]);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QFont font("Sans");
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(index));
    return pixmap;
}

QPixmap PageViewPictures::Picture(int role)
{
    if (role >= kPictureFileImage)
        return FileImage(role - kPictureFileImage);
    if (role == kPictureFatPage)
        return Blank(CPageViewGrid::kFatPageWidth, CPageViewGrid::kFatPageHeight);
    if (role == kPictureArrow || role == kPictureRedirectArrow) {
        QPixmap pixmap = Blank(30, 20);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(role == kPictureArrow ? QColor(40, 40, 40) : QColor(200, 30, 30), 2);
        if (role == kPictureRedirectArrow)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(QPointF(3, 10), QPointF(24, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(pen.color());
        p.drawPolygon(QPolygonF({QPointF(27, 10), QPointF(20, 5), QPointF(20, 15)}));
        return pixmap;
    }
    // Expanders: a box with + (collapsed) or - (expanded), a pointer
    // towards the side that opens.
    QPixmap pixmap = Blank(20, 20);
    QPainter p(&pixmap);
    const bool open = role == kPictureRightCollapser || role == kPictureLeftCollapser;
    const bool pointsLeft = role == kPictureLeftExpander || role == kPictureLeftCollapser;
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawRect(QRect(4, 4, 11, 11));
    p.setPen(Qt::black);
    p.drawLine(6, 9, 13, 9);
    if (!open)
        p.drawLine(9, 6, 9, 12);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 80, 80));
    if (pointsLeft)
        p.drawPolygon(QPolygonF({QPointF(0.5, 9.5), QPointF(3.5, 6.5), QPointF(3.5, 12.5)}));
    else
        p.drawPolygon(QPolygonF({QPointF(19.5, 9.5), QPointF(16.5, 6.5), QPointF(16.5, 12.5)}));
    return pixmap;
}

QPixmap PageViewPictures::FatPage(const CPageViewGrid& grid)
{
    const int width = CPageViewGrid::kFatPageWidth, height = CPageViewGrid::kFatPageHeight;
    QPixmap pixmap = Blank(width, height);
    const PageViewNode* centre = grid.CentreNode();
    QPainter p(&pixmap);
    // The page: a sheet with a folded corner.
    QPainterPath sheet;
    sheet.moveTo(0.5, 0.5);
    sheet.lineTo(width - 14.5, 0.5);
    sheet.lineTo(width - 0.5, 14.5);
    sheet.lineTo(width - 0.5, height - 0.5);
    sheet.lineTo(0.5, height - 0.5);
    sheet.closeSubpath();
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(255, 255, 250));
    p.drawPath(sheet);
    p.drawLine(QPointF(width - 14.5, 0.5), QPointF(width - 14.5, 14.5));
    p.drawLine(QPointF(width - 14.5, 14.5), QPointF(width - 0.5, 14.5));
    if (!centre)
        return pixmap;
    const int icon = CPageViewGrid::GetNodeIcon(*centre->info);
    p.drawPixmap((width - CPageViewGrid::kIconSize) / 2, 2, FileImage(icon));
    QFont font("Sans");
    font.setPixelSize(11);
    p.setFont(font);
    const int line = QFontMetrics(font).lineSpacing();
    const QRect box(5, 2 + CPageViewGrid::kIconSize + 5, width - 10, 4 * line);
    const std::wstring text = CPageViewGrid::FatPageText(
        *centre->info, [&](const std::wstring& t) { return FitsBox(Q(t), font, box.width(), 4); });
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.setPen(Qt::black);
    p.drawText(QRectF(box), Q(text), option);
    int x = 10;
    const int y = box.bottom() + 6;
    for (int status : grid.FatPageStatusIcons()) {
        p.drawPixmap(x, y, PropertyImage(status));
        x += 20;
    }
    return pixmap;
}

// ---- the document's side

PageViewContext MakePageViewContext(KVTLDoc& document, std::function<void()> selected)
{
    KVTLDoc* doc = &document;
    PageViewContext page;
    page.nodesFor = [doc](int type, const std::wstring& key) { return doc->GetNodesForURI(type, key); };
    page.nodeInfo = [doc](const std::wstring& key) { return doc->GetIndividualNodeInfo(key); };
    page.keyOf = [doc](const std::wstring& url) { return doc->NodeKeyOf(url); };
    page.selectedUrl = [doc] { return AnsiToWide(doc->GetSelectedNode()); };
    page.select = [doc, selected = std::move(selected)](const std::wstring& url) {
        // The document's selection is a node key, as the tree's items hold them.
        const std::wstring key = doc->NodeKeyOf(url);
        doc->SetSelectedNode(WideToAnsi(key.empty() ? url : key));
        if (selected)
            selected();
    };
    page.isMarked = [doc](const std::wstring& url) { return doc->IsMarkedForDeployment(WideToAnsi(url)); };
    return page;
}

PageMenuFacts PageMenuFactsOf(const KVTLDoc& document, const PageViewNode& node, bool centre)
{
    PageMenuFacts facts;
    facts.centre = centre;
    facts.status = node.Status();
    facts.hasFragment = !node.Fragment().empty();
    facts.hasInbound = node.HasInbound();
    const std::string url = WideToAnsi(node.FullAddress());
    facts.isSiteRoot = url == document.SiteRootText();
    facts.selectionIsPage = document.IsSelectedPage();
    facts.selectionIsEditableImage = document.IsSelectedImage();
    facts.localSite = document.SiteKind() == 2;
    facts.anyMarked = !document.DeploymentMarks().empty();
    facts.marked = document.IsMarkedForDeployment(url);
    return facts;
}

// ---- the view

CPageView::CPageView(QWidget* parent) : QWidget(parent)
{
    setObjectName("pageView");
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName("pageViewTools");
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const struct
    {
        int id;
        const char* text;
        const char* tip;
        bool checkable;
    } buttons[] = {
        {kZoomOut, "Zoom Out", "Zoom Out", false},
        {kZoomIn, "Zoom In", "Zoom In", false},
        {kShowDuplicates, "Duplicates", "Show Duplicate Links", true},
        {kShowImages, "Images", "Show Links to Images", true},
        {kShowExternal, "External", "Show External Links", true},
        {kShowUnknown, "Unrecognized", "Show Unrecognized Files", true},
    };
    for (const auto& b : buttons) {
        QAction* action = m_toolBar->addAction(b.text);
        action->setToolTip(b.tip);
        action->setCheckable(b.checkable);
        action->setObjectName(QString::number(b.id));
        const int id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions[b.id] = action;
    }
    m_layout->addWidget(m_toolBar);
    m_layout->addStretch(1);
    m_hover.setSingleShot(true);
    connect(&m_hover, &QTimer::timeout, this, [this] {
        if (isVisible())
            ShowHint(m_hoverColumn, m_hoverRow);
    });
    UpdateButtons();
}

CPageView::~CPageView()
{
    // The widget draws the grid: it goes first.
    delete m_widget;
}

QAction* CPageView::Action(int id) const
{
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CPageView::SetContext(PageViewContext context)
{
    m_context = std::move(context);
    m_rebuildPending = true;
}

void CPageView::OnUpdate(int hint, bool inFront)
{
    if (hint == kHintPageSelected)
        return;
    if (!inFront || !m_widget) {
        m_rebuildPending = true;
        if (inFront)
            OnActivate();
        return;
    }
    if (hint == 6 || hint == 7)
        Rebuild();
}

void CPageView::OnActivate()
{
    if (m_rebuildPending && (!hasSiteMap || hasSiteMap()))
        Rebuild();
}

void CPageView::Rebuild()
{
    m_hover.stop();
    m_hoverColumn = -1;
    m_hoverRow = -1;
    // A new grid for a new centre; the old one's widget goes before it. The
    // zoom and the filters the user chose stay with the view.
    const double zoom = m_grid ? m_grid->Zoom() : 1.0;
    const int fontIndex = m_grid ? m_grid->FontIndex() : 2;
    const bool filters[4] = {m_grid ? m_grid->CollapseDuplicates() : true, m_grid && m_grid->HideExternal(),
                             m_grid && m_grid->HideImages(), m_grid && m_grid->HideUnknown()};
    delete m_widget;
    m_widget = nullptr;
    m_tracking = nullptr;
    m_grid = std::make_unique<CPageViewGrid>(m_context);
    m_grid->SetViewState(zoom, fontIndex, filters[0], filters[1], filters[2], filters[3]);
    m_grid->laidOut = [this] { SyncPictures(); };
    m_grid->contextMenu = [this](int column, long row, GridPoint point) { ShowMenu(column, row, point); };
    m_grid->hovered = [this](int column, long row, GridPoint) {
        if (m_tracking)
            m_tracking->hide();
        m_hoverColumn = column;
        m_hoverRow = row;
        m_hover.start(kHoverDelayMs);
    };
    m_widget = new GridWidget(*m_grid, this);
    m_widget->setObjectName("pageViewGrid");
    m_layout->insertWidget(1, m_widget, 1);
    if (m_layout->count() > 2)
        delete m_layout->takeAt(2);  // the stretch that held the place
    m_widget->resize(width(), std::max(1, height() - m_toolBar->sizeHint().height()));
    m_grid->OnSize(m_widget->width(), m_widget->height());
    m_tracking = new PopupFocusWnd(m_widget->Pane());
    m_tracking->setObjectName("Tracking Window");
    m_widget->show();
    m_grid->InitialDrawFromPageView();
    m_grid->CheckLevels();
    m_rebuildPending = false;
    Redraw();
}

void CPageView::SyncPictures()
{
    if (!m_widget || !m_grid)
        return;
    for (int i = 0;; ++i) {
        const GridBitmap* bitmap = m_grid->GetBitmap(i);
        if (!bitmap)
            break;
        const int role = m_grid->PictureOf(bitmap);
        if (role == kPictureFatPage)
            m_widget->SetBitmapPicture(bitmap, PageViewPictures::FatPage(*m_grid));
        else if (role >= 0 && !m_widget->HasBitmapPicture(bitmap))
            m_widget->SetBitmapPicture(bitmap, PageViewPictures::Picture(role));
    }
}

void CPageView::Redraw()
{
    SyncPictures();
    UpdateButtons();
    if (m_widget) {
        m_grid->RedrawGrid();
        m_widget->Update();
        m_widget->update();
    }
}

void CPageView::UpdateButtons()
{
    // Each filter button is down while what it names is shown.
    const bool grid = m_grid != nullptr;
    m_actions[kShowDuplicates]->setChecked(grid && !m_grid->CollapseDuplicates());
    m_actions[kShowImages]->setChecked(!grid || !m_grid->HideImages());
    m_actions[kShowExternal]->setChecked(!grid || !m_grid->HideExternal());
    m_actions[kShowUnknown]->setChecked(!grid || !m_grid->HideUnknown());
    m_actions[kZoomIn]->setEnabled(!grid || m_grid->Zoom() < 2.0);
    m_actions[kZoomOut]->setEnabled(!grid || m_grid->Zoom() > 0.5);
}

void CPageView::OnCommand(int id)
{
    if (!m_grid) {
        UpdateButtons();
        return;
    }
    switch (id) {
    case kZoomIn: m_grid->ZoomIn(); break;
    case kZoomOut: m_grid->ZoomOut(); break;
    case kShowDuplicates: m_grid->ToggleCollapseDuplicates(); break;
    case kShowImages: m_grid->ToggleHideImages(); break;
    case kShowExternal: m_grid->ToggleHideExternal(); break;
    case kShowUnknown:
    case kToggleUnknown: m_grid->ToggleHideUnknown(); break;
    case kFitWidth: m_grid->FitToWidth(m_widget ? m_widget->Pane()->width() : width()); break;
    case kMoveToCenter:
        if (m_context.selectedUrl)
            m_grid->Recentre(m_context.selectedUrl());
        break;
    default:
        if (menuCommand)
            menuCommand(id);
        return;
    }
    m_grid->CheckLevels();
    Redraw();
}

void CPageView::ShowHint(int column, long row)
{
    if (!m_grid || !m_tracking)
        return;
    const PageViewNode* node = m_grid->NodeAt(column, row);
    if (!node)
        return;
    m_tracking->SetText(Q(CPageViewGrid::HintText(*node)));
    QRect place = m_tracking->CalcRect();
    place.setHeight(place.height() + 4);
    QPoint at = m_widget->Pane()->mapFromGlobal(QCursor::pos());
    GridRect cell;
    if (!m_widget->Pane()->rect().contains(at) && m_grid->GetCellRect(column, row, cell) == GRID_OK)
        at = QPoint(cell.left + 10, cell.bottom);
    const QRect pane = m_widget->Pane()->rect();
    // Moved left or up to stay inside the grid.
    if (at.x() + place.width() > pane.right())
        at.setX(std::max(0, pane.right() - place.width()));
    if (at.y() + place.height() > pane.bottom())
        at.setY(std::max(0, pane.bottom() - place.height()));
    m_tracking->setGeometry(QRect(at, place.size()));
    m_tracking->show();
    m_tracking->raise();
}

void CPageView::ShowMenu(int column, long row, GridPoint point)
{
    const PageViewNode* node = m_grid ? m_grid->NodeAt(column, row) : nullptr;
    if (!node)
        return;
    m_hover.stop();
    if (m_tracking)
        m_tracking->hide();
    const bool centre = m_grid->ColumnKind(column) == kColumnCentre;
    const PageMenuFacts facts = menuFacts ? menuFacts(*node, centre) : PageMenuFacts{centre, node->Status()};
    delete m_lastMenu;
    m_lastMenu = new QMenu(this);
    m_lastMenu->setObjectName("pageViewMenu");
    for (const PageMenuEntry& entry : PageMenuEntries(facts)) {
        if (entry.id == 0) {
            m_lastMenu->addSeparator();
            continue;
        }
        QAction* action = m_lastMenu->addAction(Q(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    const QPoint global = m_widget->Pane()->mapToGlobal(QPoint(point.x, point.y));
    if (menusBlock)
        m_lastMenu->exec(global);
    else
        m_lastMenu->popup(global);
}

void CPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_grid || !m_widget || event->size().width() <= 0 || event->size().height() <= 0)
        return;
    // The layout sizes the grid; the graph fills the new height.
    QTimer::singleShot(0, this, [this] {
        if (!m_grid || m_grid->Levels().empty())
            return;
        const long top = m_grid->GetTopRow();
        m_grid->DrawAll();
        if (top > 0)
            m_grid->SetTopRow(top);
        m_grid->CheckLevels();
        Redraw();
    });
}

}  // namespace kirva::desktop::ui
