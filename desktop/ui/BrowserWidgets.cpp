#include "desktop/ui/BrowserWidgets.h"

#include "desktop/Ports.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

namespace {

QUrl UrlOf(const std::string& text)
{
    const QString address = QString::fromStdString(text);
    const QUrl url(address);
    return url.scheme().isEmpty() || address.startsWith('/') ? QUrl::fromLocalFile(address) : url;
}

}  // namespace

TextBrowserView::TextBrowserView(ILauncher* launcher, bool withToolBar, QWidget* parent) :
    QWidget(parent), m_launcher(launcher)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (withToolBar) {
        m_bar = new QToolBar(this);
        m_bar->setObjectName("browserBar");
        m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const auto add = [&](QStyle::StandardPixmap icon, const char* text, auto slot) {
            QAction* action = m_bar->addAction(style()->standardIcon(icon), text);
            connect(action, &QAction::triggered, this, slot);
            return action;
        };
        add(QStyle::SP_ArrowBack, "Back", [this] { Back(); });
        add(QStyle::SP_ArrowForward, "Forward", [this] { Forward(); });
        add(QStyle::SP_BrowserStop, "Stop", [this] { Stop(); });
        add(QStyle::SP_BrowserReload, "Refresh", [this] { Refresh(); });
        add(QStyle::SP_DirHomeIcon, "Home", [this] {
            if (onHome)
                onHome();
        });
        m_search = add(QStyle::SP_FileDialogContentsView, "Search", [] {});
        m_address = new QLineEdit(m_bar);
        m_address->setObjectName("address");
        // Never narrower than four buttons' width.
        m_address->setMinimumWidth(4 * m_bar->iconSize().width() * 2);
        m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_bar->addWidget(m_address);
        connect(m_address, &QLineEdit::returnPressed, this, [this] { Navigate(m_address->text().toStdString()); });
        layout->addWidget(m_bar);
    }
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName("page");
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QString text = link.toString();
        if (!text.startsWith("kirva-open:"))
            Navigate(text.toStdString());
        else if (m_launcher)
            m_launcher->Open(text.mid(11).toStdString(), "open", "");
    });
    layout->addWidget(m_browser);
}

bool TextBrowserView::CanShow(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    return QFileInfo::exists(url.toLocalFile()) &&
           (suffix == "htm" || suffix == "html" || suffix == "txt" || suffix == "xml");
}

void TextBrowserView::Navigate(const std::string& url)
{
    m_current = url;
    if (m_address)
        m_address->setText(QString::fromStdString(url));
    const QUrl target = UrlOf(url);
    if (CanShow(target)) {
        m_browser->setSource(target);
        return;
    }
    // Not a page this view can draw: the desktop's browser is offered.
    const QString escaped = QString::fromStdString(url).toHtmlEscaped();
    m_browser->setHtml(QString("<h3>This page cannot be shown here.</h3><p>%1</p>"
                               "<p><a href=\"kirva-open:%1\">Open it in the desktop's browser</a></p>")
                           .arg(escaped));
}

void TextBrowserView::ShowHtml(const std::wstring& html, const std::string& baseUrl)
{
    m_current = baseUrl;
    if (m_address)
        m_address->setText(QString::fromStdString(baseUrl));
    m_browser->document()->setBaseUrl(UrlOf(baseUrl));
    m_browser->setHtml(QString::fromStdWString(html));
}

void TextBrowserView::Back()
{
    m_browser->backward();
}

void TextBrowserView::Forward()
{
    m_browser->forward();
}

void TextBrowserView::Stop()
{
    // Local pages load at once: nothing is under way to stop.
}

void TextBrowserView::Refresh()
{
    m_browser->reload();
}

CompareSitesWindow::CompareSitesWindow(CCompareSitesDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    setWindowTitle("Compare Sites");
    setObjectName("compareSites");
    auto* grid = new QGridLayout(this);
    const auto side = [&](int row, const char* title, const char* check, QCheckBox*& box, QLineEdit*& edit,
                          QPushButton*& button) {
        grid->addWidget(new QLabel(title, this), row, 0, 1, 3);
        box = new QCheckBox(check, this);
        edit = new QLineEdit(this);
        edit->setMinimumWidth(360);
        button = new QPushButton(this);
        grid->addWidget(box, row + 1, 0);
        grid->addWidget(edit, row + 1, 1);
        grid->addWidget(button, row + 1, 2);
    };
    side(0, "<b>Baseline site</b>", "Site &map", m_baselineMap, m_baselineEdit, m_baselineButton);
    side(2, "<b>Comparison site</b>", "Site ma&p", m_comparisonMap, m_comparisonEdit, m_comparisonButton);
    grid->addWidget(new QLabel("<b>Report location</b>", this), 4, 0, 1, 3);
    m_location = new QLineEdit(this);
    auto* browse = new QPushButton("B&rowse", this);
    grid->addWidget(m_location, 5, 0, 1, 2);
    grid->addWidget(browse, 5, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    grid->addWidget(buttons, 6, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const auto checked = [this] {
        Take();
        Show();
    };
    connect(m_baselineMap, &QCheckBox::toggled, this, checked);
    connect(m_comparisonMap, &QCheckBox::toggled, this, checked);
    connect(m_baselineButton, &QPushButton::clicked, this, [this] {
        Take();
        m_rules.OnBaselineButton();
        Show();
    });
    connect(m_comparisonButton, &QPushButton::clicked, this, [this] {
        Take();
        m_rules.OnComparisonButton();
        Show();
    });
    browseFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    connect(browse, &QPushButton::clicked, this, [this] {
        Take();
        m_rules.OnBrowse(browseFolder(CCompareSitesDlg::kBrowseTitle, m_location->text()).toStdString());
        Show();
    });
    Show();
}

void CompareSitesWindow::Show()
{
    const struct
    {
        const CCompareSitesDlg::Side& side;
        QCheckBox* box;
        QLineEdit* edit;
        QPushButton* button;
    } rows[] = {{m_rules.baseline, m_baselineMap, m_baselineEdit, m_baselineButton},
                {m_rules.comparison, m_comparisonMap, m_comparisonEdit, m_comparisonButton}};
    for (const auto& row : rows) {
        const QSignalBlocker blocker(row.box);
        row.box->setChecked(row.side.isSiteMap);
        row.edit->setText(QString::fromStdString(row.side.text));
        row.edit->setEnabled(CCompareSitesDlg::EditEnabled(row.side));
        row.button->setText(CCompareSitesDlg::ButtonText(row.side));
    }
    m_location->setText(QString::fromStdString(m_rules.location));
}

void CompareSitesWindow::Take()
{
    m_rules.baseline.isSiteMap = m_baselineMap->isChecked();
    m_rules.comparison.isSiteMap = m_comparisonMap->isChecked();
    if (m_baselineEdit->isEnabled())
        m_rules.baseline.text = m_baselineEdit->text().toStdString();
    if (m_comparisonEdit->isEnabled())
        m_rules.comparison.text = m_comparisonEdit->text().toStdString();
    m_rules.location = m_location->text().toStdString();
}

void CompareSitesWindow::accept()
{
    Take();
    if (!m_rules.OnOK()) {
        Show();
        return;
    }
    QDialog::accept();
}

namespace {

// "Name (*.a)|*.a|Other (*.b)|*.b||" as Qt's "Name (*.a);;Other (*.b)".
QString QtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")");
    return filters.join(";;");
}

}  // namespace

std::string QtFileDialog::OpenFile(const std::string& filter)
{
    return QFileDialog::getOpenFileName(m_parent, "Open", QString(), QtFilter(filter)).toStdString();
}

std::string QtFileDialog::SaveFile(const std::string& defaultExtension, const std::string& initialName,
                                   const std::string& filter)
{
    QFileDialog dialog(m_parent, "Export As", QString::fromStdString(initialName), QtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
    dialog.setFileMode(QFileDialog::AnyFile);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front().toStdString()
               : std::string();
}

bool QtCompareSitesDialog::Run(CCompareSitesDlg& dialog)
{
    CompareSitesWindow window(dialog, m_parent);
    return window.exec() == QDialog::Accepted;
}

}  // namespace kirva::desktop::ui
