#include "desktop/ui/PeripheryWindows.h"

#include "desktop/ResourceTypes.h"
#include "desktop/ui/DialogParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

template <class Widget>
Widget* Named(Widget* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QPushButton* BrowseButton(QWidget* parent, int id, QLineEdit* edit)
{
    auto* button = Named(new QPushButton("Browse...", parent), id);
    QObject::connect(button, &QPushButton::clicked, parent, [parent, edit] {
        // Programs carry no extension here: every file is offered.
        const QString chosen = QFileDialog::getOpenFileName(parent, "Browse", edit->text(), "All files (*)");
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return button;
}

QHBoxLayout* EditRow(QLineEdit* edit, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

// ---- Preferences ----

PreferencesWindow::PreferencesWindow(CPreferencesSheet& sheet, int field, QWidget* parent)
    : QDialog(parent), m_sheet(sheet)
{
    setObjectName("preferences");
    setWindowTitle(CPreferencesSheet::kCaption);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    layout->addWidget(m_pages);

    // General
    auto* general = new QWidget;
    general->setObjectName("318");
    auto* g = new QVBoxLayout(general);
    m_welcome = Named(new QCheckBox("Show &Welcome Screen at startup", general), CDlgPrefGeneral::kIdShowWelcome);
    m_browser = Named(new QCheckBox("Use the integrated browser for &Browser View", general),
                      CDlgPrefGeneral::kIdIntegratedBrowser);
    m_reports = Named(new QCheckBox("Use the integrated browser for HTML &reports", general),
                      CDlgPrefGeneral::kIdIntegratedReports);
    for (QCheckBox* box : {m_welcome, m_browser, m_reports})
        g->addWidget(box);
    auto* proxyRow = new QHBoxLayout;
    m_proxy = Named(new QComboBox(general), CDlgPrefGeneral::kIdProxyLevel);
    m_proxy->addItems({"0", "1", "2"});
    proxyRow->addWidget(m_proxy);
    proxyRow->addWidget(new QLabel("Automatic proxy detection level.", general), 1);
    g->addLayout(proxyRow);
    g->addStretch(1);
    m_pages->addTab(general, "General");

    // View Options
    auto* view = new QWidget;
    view->setObjectName("115");
    auto* v = new QFormLayout(view);
    v->setRowWrapPolicy(QFormLayout::WrapAllRows);
    const char* labels[5] = {"Enter path to HTML templates:", "Enter path/URL to template images:",
                             "Enter default report file name:", "Scan settings:", "Scan properties:"};
    for (int n = 0; n < 5; ++n) {
        m_view[n] = Named(new QLineEdit(view), CDlgPrefViewOptions::kFieldIds[static_cast<std::size_t>(n)]);
        m_view[n]->setMinimumWidth(380);
        v->addRow(labels[n], m_view[n]);
    }
    m_pages->addTab(view, "View Options");

    // File Locations
    auto* files = new QWidget;
    files->setObjectName("165");
    auto* f = new QVBoxLayout(files);
    auto* locations = new QGroupBox("File locations", files);
    auto* l = new QVBoxLayout(locations);
    m_defaultHtml = Named(new QCheckBox("Use system default H&TML editor", locations),
                          CDlgPrefFileLocations::kIdUseDefaultHtml);
    m_html = Named(new QLineEdit(locations), CDlgPrefFileLocations::kIdHtmlEditor);
    m_browseHtml = BrowseButton(this, 1377, m_html);
    m_defaultImage = Named(new QCheckBox("Use system default i&mage editor", locations),
                           CDlgPrefFileLocations::kIdUseDefaultImage);
    m_image = Named(new QLineEdit(locations), CDlgPrefFileLocations::kIdImageEditor);
    m_browseImage = BrowseButton(this, 1378, m_image);
    l->addWidget(m_defaultHtml);
    auto* htmlLabel = new QLabel("&HTML editor:", locations);
    htmlLabel->setBuddy(m_html);
    l->addWidget(htmlLabel);
    l->addLayout(EditRow(m_html, m_browseHtml));
    l->addWidget(m_defaultImage);
    auto* imageLabel = new QLabel("&Image editor:", locations);
    imageLabel->setBuddy(m_image);
    l->addWidget(imageLabel);
    l->addLayout(EditRow(m_image, m_browseImage));
    f->addWidget(locations);
    auto* mail = new QGroupBox("E-mail", files);
    auto* m = new QVBoxLayout(mail);
    m_mapi = Named(new QRadioButton("&Use MAPI", mail), CDlgPrefFileLocations::kIdUseMapi);
    m_reader = Named(new QRadioButton("&Launch this mail reader:", mail), CDlgPrefFileLocations::kIdMailReaderRadio);
    m_mail = Named(new QLineEdit(mail), CDlgPrefFileLocations::kIdMailReader);
    m_browseMail = BrowseButton(this, 1379, m_mail);
    m->addWidget(m_mapi);
    m->addWidget(m_reader);
    m->addLayout(EditRow(m_mail, m_browseMail));
    f->addWidget(mail);
    f->addStretch(1);
    m_pages->addTab(files, "File Locations");
    for (QCheckBox* box : {m_defaultHtml, m_defaultImage})
        connect(box, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(m_mapi, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });

    // Messages
    auto* messages = new QWidget;
    messages->setObjectName("288");
    auto* ms = new QVBoxLayout(messages);
    auto* warnings = new QGroupBox("Warning messages", messages);
    auto* w = new QVBoxLayout(warnings);
    m_stopWarning = Named(new QCheckBox("before canceling a &site read", warnings), CDlgPrefMessages::kIdStopWarning);
    m_reportWarning = Named(new QCheckBox("before creating/canceling &reports for a canceled site read", warnings),
                            CDlgPrefMessages::kIdReportWarning);
    w->addWidget(m_stopWarning);
    w->addWidget(m_reportWarning);
    ms->addWidget(warnings);
    ms->addStretch(1);
    m_pages->addTab(messages, "Messages");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                         this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Save(); });

    ToControls();
    m_pages->setCurrentIndex(m_sheet.startPage);
    if (m_sheet.startPage == kPrefsViewOptions && field >= 0 && field < 5) {
        m_view[field]->setFocus();
        m_view[field]->selectAll();
    }
    showMessage = [this](const std::string& text) { QMessageBox::critical(this, "Preferences", Q(text)); };
}

void PreferencesWindow::ToControls()
{
    m_welcome->setChecked(m_sheet.general.showWelcome);
    m_browser->setChecked(m_sheet.general.useIntegratedBrowser);
    m_reports->setChecked(m_sheet.general.useIntegratedBrowserForReports);
    m_proxy->setCurrentIndex(m_sheet.general.proxyLevel);
    for (int n = 0; n < 5; ++n)
        m_view[n]->setText(Q(m_sheet.viewOptions.values[static_cast<std::size_t>(n)]));
    const CDlgPrefFileLocations& fl = m_sheet.fileLocations;
    m_defaultHtml->setChecked(fl.useDefaultHtmlEditor);
    m_html->setText(Q(fl.htmlEditor));
    m_defaultImage->setChecked(fl.useDefaultImageEditor);
    m_image->setText(Q(fl.imageEditor));
    (fl.useMapi ? m_mapi : m_reader)->setChecked(true);
    m_mail->setText(Q(fl.mailReader));
    m_stopWarning->setChecked(m_sheet.messages.stopWarning);
    m_reportWarning->setChecked(m_sheet.messages.stopGenerateReportWarning);
    ApplyEnabling();
}

void PreferencesWindow::FromControls()
{
    m_sheet.general.showWelcome = m_welcome->isChecked();
    m_sheet.general.useIntegratedBrowser = m_browser->isChecked();
    m_sheet.general.useIntegratedBrowserForReports = m_reports->isChecked();
    m_sheet.general.proxyLevel = m_proxy->currentIndex();
    for (int n = 0; n < 5; ++n)
        m_sheet.viewOptions.values[static_cast<std::size_t>(n)] = m_view[n]->text().toStdString();
    CDlgPrefFileLocations& fl = m_sheet.fileLocations;
    fl.useDefaultHtmlEditor = m_defaultHtml->isChecked();
    fl.htmlEditor = m_html->text().toStdString();
    fl.useDefaultImageEditor = m_defaultImage->isChecked();
    fl.imageEditor = m_image->text().toStdString();
    fl.useMapi = m_mapi->isChecked();
    fl.mailReader = m_mail->text().toStdString();
    m_sheet.messages.stopWarning = m_stopWarning->isChecked();
    m_sheet.messages.stopGenerateReportWarning = m_reportWarning->isChecked();
}

void PreferencesWindow::ApplyEnabling()
{
    const bool html = !m_defaultHtml->isChecked();
    m_html->setEnabled(html);
    m_browseHtml->setEnabled(html);
    const bool image = !m_defaultImage->isChecked();
    m_image->setEnabled(image);
    m_browseImage->setEnabled(image);
    const bool reader = !m_mapi->isChecked();
    m_mail->setEnabled(reader);
    m_browseMail->setEnabled(reader);
}

QWidget* PreferencesWindow::Control(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

bool PreferencesWindow::Save()
{
    FromControls();
    if (const auto refusal = m_sheet.Apply(documentCopy)) {
        m_pages->setCurrentIndex(refusal->page);
        if (showMessage)
            showMessage(refusal->message);
        if (auto* edit = qobject_cast<QLineEdit*>(Control(refusal->control))) {
            edit->setFocus();
            edit->selectAll();
        }
        return false;
    }
    saved = true;
    if (!m_sheet.Warning().empty() && showMessage)
        showMessage(m_sheet.Warning());
    return true;
}

void QtPreferencesSheet::Show(int page, int field)
{
    CPreferencesSheet sheet(&DatabaseGlobalPreferences());
    sheet.general.setIntegratedBrowser = setIntegratedBrowser;
    sheet.Load(page, field);
    PreferencesWindow window(sheet, field, m_parent);
    ReportOptions copy;
    if (document) {
        copy = document->reportOptions();
        window.documentCopy = &copy;
    }
    if (onShown)
        onShown(window);
    window.exec();
    // Apply saves as OK does.
    if (document && window.saved)
        document->SetReportOptions(copy);
}

// ---- Welcome ----

WelcomeWindow::WelcomeWindow(CDlgWelcome& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    setObjectName("welcome");
    setWindowTitle(CDlgWelcome::kCaption);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* picture = Named(new QLabel(this), 1210);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(48, 48));
    header->addWidget(picture);
    // The greeting in the program's title font.
    auto* greeting = ControlLabel(CDlgWelcome::kGreeting, 1330, true, this);
    greeting->setFont(QFont("Times New Roman", 14));
    greeting->setMinimumWidth(360);
    header->addWidget(greeting, 1);
    layout->addLayout(header);
    auto* tipBox = new QGroupBox("Tip of the day:", this);
    auto* tipLayout = new QHBoxLayout(tipBox);
    auto* bulb = Named(new QLabel(tipBox), 1339);
    bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    bulb->setAlignment(Qt::AlignTop);
    tipLayout->addWidget(bulb);
    QString tip = Q(rules.tip);
    while (tip.endsWith('\n'))
        tip.chop(1);
    auto* tipText = ControlLabel(tip, 30, true, tipBox);
    tipText->setMinimumHeight(70);
    tipText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tipLayout->addWidget(tipText, 1);
    layout->addWidget(tipBox, 1);
    auto* bottom = new QHBoxLayout;
    m_show = Named(new QCheckBox(CDlgWelcome::kShowText, this), 1158);
    m_show->setChecked(rules.showAtStartup);
    bottom->addWidget(m_show, 1);
    auto* ok = AddButton(bottom, this, "OK", 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(bottom);
    resize(520, 260);
}

void WelcomeWindow::accept()
{
    m_rules.showAtStartup = m_show->isChecked();
    m_rules.OnOK();
    QDialog::accept();
}

// ---- resource properties ----

PropertiesWindow::PropertiesWindow(const ResourcePropertiesSheet& sheet, QWidget* parent) : QDialog(parent)
{
    setObjectName("properties");
    setWindowTitle(ResourcePropertiesSheet::kCaption);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    layout->addWidget(m_pages);
    const PropertiesGeneralPage g = sheet.General();

    auto* general = new QWidget;
    general->setObjectName("101");
    auto* form = new QFormLayout(general);
    auto* picture = Named(new QLabel(general), 1359);
    picture->setPixmap(style()->standardIcon(g.httpRowsShown ? QStyle::SP_FileIcon : QStyle::SP_DirIcon).pixmap(32));
    auto readOnly = [general](const std::string& text, int id) {
        auto* edit = Named(new QLineEdit(Q(text), general), id);
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setMinimumWidth(300);
        return edit;
    };
    auto value = [general](const std::string& text, int id) { return ControlLabel(Q(text), id, true, general); };
    form->addRow(picture, readOnly(g.name, 1113));
    form->addRow("Location:", readOnly(g.location, 1369));
    form->addRow("Type:", value(g.type, 1114));
    form->addRow("Size:", value(g.size, 1116));
    auto* sizeLabel = ControlLabel(Q(g.sizeLabel), 1353, false, general);
    form->addRow(sizeLabel, value(g.sizeOnDisk, 1123));
    if (g.httpRowsShown) {
        form->addRow("HTTP code:", value(g.httpCode, 1126));
        form->addRow("Load time (28.8):", value(g.loadTime, 1107));
        form->addRow("Redirected from:", value(g.redirectedFrom, 1323));
    }
    form->addRow("Created:", value(g.created, 1117));
    form->addRow("Modified:", value(g.modified, 1119));
    auto* attributes = new QHBoxLayout;
    const std::pair<const char*, std::pair<int, bool>> boxes[] = {{"&Read-only", {1108, g.readOnly}},
                                                                  {"&Hidden", {1110, g.hidden}},
                                                                  {"&Archive", {1109, g.archive}},
                                                                  {"S&ystem", {1111, g.system}}};
    for (const auto& [text, state] : boxes) {
        auto* box = Named(new QCheckBox(text, general), state.first);
        box->setChecked(state.second);
        box->setEnabled(g.attributesEnabled);
        // The page shows; nothing is changed through it.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        attributes->addWidget(box);
    }
    form->addRow("Attributes:", attributes);
    m_pages->addTab(general, "General");

    if (sheet.HasHtmlPage()) {
        const PropertiesHtmlPage h = sheet.Html();
        auto* html = new QWidget;
        html->setObjectName("102");
        auto* hf = new QFormLayout(html);
        hf->addRow("Inbound links:", ControlLabel(Q(h.inboundLinks), 1213, false, html));
        hf->addRow("Outbound links:", ControlLabel(Q(h.outboundLinks), 1214, false, html));
        hf->addRow("External links:", ControlLabel(Q(h.externalLinks), 1215, false, html));
        hf->addRow("Author:", ControlLabel(Q(h.author), 1118, true, html));
        hf->addRow("Created with:", ControlLabel(Q(h.generator), 1120, true, html));
        auto* meta = ReadOnlyText(h.metaData, 1115, html);
        meta->setMinimumHeight(80);
        hf->addRow("Meta tag content:", meta);
        m_pages->addTab(html, "HTML");
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// ---- Send Mail ----

SendMailWindow::SendMailWindow(CDlgSendMail& rules, std::function<std::vector<std::string>()> urls,
                               std::function<std::string()> selectedUrl, QWidget* parent)
    : QDialog(parent), m_rules(rules), m_urls(std::move(urls)), m_selectedUrl(std::move(selectedUrl))
{
    setObjectName("sendMail");
    setWindowTitle(CDlgSendMail::kCaption);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Select a message template:", this));
    m_list = Named(new QListWidget(this), 1399);
    for (const MailTemplate& record : rules.templates())
        m_list->addItem(Q(record.name));
    left->addWidget(m_list, 1);
    auto* tipsBox = new QGroupBox("Tips", this);
    auto* tipsLayout = new QVBoxLayout(tipsBox);
    m_tips = ControlLabel(Q(rules.tips), 1400, true, tipsBox);
    m_tips->setMinimumHeight(48);
    m_tips->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tipsLayout->addWidget(m_tips);
    left->addWidget(tipsBox);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* ok = Named(new QPushButton("OK", this), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    auto* help = Named(new QPushButton("&Help", this), 49175);
    help->setEnabled(false);
    for (QPushButton* button : {ok, cancel, help})
        right->addWidget(button);
    right->addStretch(1);
    layout->addLayout(right);
    if (rules.selected >= 0)
        m_list->setCurrentRow(rules.selected);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_rules.OnSelChange(row);
        m_tips->setText(Q(m_rules.tips));
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, 280);
}

void SendMailWindow::accept()
{
    m_rules.OnOK(m_urls ? m_urls() : std::vector<std::string>{}, m_selectedUrl ? m_selectedUrl() : std::string());
    QDialog::accept();
}

// ---- About and help ----

namespace {

QLabel* LinkLabel(CStaticLink& link, ILauncher* launcher, QWidget* parent)
{
    auto* label = new QLabel(parent);
    auto paint = [label, &link] {
        const unsigned c = link.Colour();
        // A COLORREF keeps red in its low byte.
        const QColor colour(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                            static_cast<int>((c >> 16) & 0xFF));
        label->setText(QString("<a href=\"#\" style=\"color:%1\">%2</a>").arg(colour.name(), Q(link.text())));
    };
    paint();
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(label, &QLabel::linkActivated, label, [&link, launcher, paint](const QString&) {
        if (!link.Open(launcher))
            QApplication::beep();
        paint();
    });
    return label;
}

}  // namespace

AboutWindow::AboutWindow(AboutBox& about, ILauncher* launcher, QWidget* parent) : QDialog(parent)
{
    setObjectName("about");
    setWindowTitle(AboutBox::kCaption);
    auto* layout = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    layout->addWidget(picture);
    auto* text = new QVBoxLayout;
    auto* product = new QLabel(QString("<b>%1</b>").arg(Q(about.product)), this);
    product->setObjectName("product");
    text->addWidget(product);
    auto* version = new QLabel(Q(about.version), this);
    version->setObjectName("version");
    text->addWidget(version);
    text->addWidget(new QLabel("Checks and manages web sites.", this));
    auto* web = LinkLabel(about.web, launcher, this);
    web->setObjectName("webLink");
    text->addWidget(web);
    auto* mail = LinkLabel(about.mail, launcher, this);
    mail->setObjectName("mailLink");
    text->addWidget(mail);
    text->addStretch(1);
    layout->addLayout(text, 1);
    auto* right = new QVBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(ok);
    right->addStretch(1);
    layout->addLayout(right);
}

CommandLineHelpWindow::CommandLineHelpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName("commandLineHelp");
    setWindowTitle("KIRVA Vantrel Command Line");
    auto* layout = new QVBoxLayout(this);
    auto* text = ReadOnlyText(kCommandLineHelpText, 1021, this);
    QFont courier("Courier");
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(8);
    text->setFont(courier);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 460);
}

}  // namespace kirva::desktop::ui
