#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/DialogParts.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kirva::desktop::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// One file's block: its icon beside its path, size and modification time.
QWidget* FileBlock(const std::string& path, const std::string& size, const std::string& modified, int iconId,
                   int pathId, int sizeId, int modifiedId, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(24, 0, 0, 0);
    auto* icon = new QLabel(block);
    icon->setObjectName(QString::number(iconId));
    QFileIconProvider icons;
    icon->setPixmap(icons.icon(QFileInfo(Q(path))).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    grid->addWidget(icon, 0, 0, 3, 1);
    auto* pathLabel = new QLabel(Q(path), block);
    pathLabel->setObjectName(QString::number(pathId));
    pathLabel->setWordWrap(true);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(pathLabel, 0, 1);
    auto* sizeLabel = new QLabel(Q(size), block);
    sizeLabel->setObjectName(QString::number(sizeId));
    grid->addWidget(sizeLabel, 1, 1);
    auto* modifiedLabel = new QLabel(Q(modified.empty() ? std::string() : "modified: " + modified), block);
    modifiedLabel->setObjectName(QString::number(modifiedId));
    grid->addWidget(modifiedLabel, 2, 1);
    grid->setColumnStretch(1, 1);
    return block;
}

}  // namespace

ConfirmReplaceWindow::ConfirmReplaceWindow(CDlgConfirmReplace& rules, QWidget* parent) : QDialog(parent)
{
    using R = CDlgConfirmReplace;
    setWindowTitle("Confirm File Replace");
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    QFont font(R::kTitleFont);
    font.setPointSize(R::kTitlePointSize);
    AddTitleLine(layout, this, QStyle::SP_MessageBoxQuestion, R::kTitle, R::kIdTitle, font);
    layout->addWidget(ControlLabel(Q(rules.Message()), R::kIdMessage, true, this));
    layout->addWidget(new QLabel("Would you like to replace:", this));
    layout->addWidget(FileBlock(rules.ExistingPath(), rules.ExistingSize(), rules.ExistingModified(),
                                R::kIdExistingIcon, R::kIdExistingPath, R::kIdExistingSize, R::kIdExistingModified,
                                this));
    layout->addWidget(new QLabel("with", this));
    layout->addWidget(FileBlock(rules.NewPath(), rules.NewSize(), rules.NewModified(), R::kIdNewIcon, R::kIdNewPath,
                                R::kIdNewSize, R::kIdNewModified, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto add = [&](const char* text, int id) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(id));
        buttons->addWidget(button);
        if (id == R::kIdHelp)
            button->setEnabled(false);  // no help topics yet
        else
            connect(button, &QPushButton::clicked, this, [this, id] { done(CDlgConfirmReplace::ResultOf(id)); });
        return button;
    };
    add("&Yes", R::kIdYes)->setDefault(true);
    add("&No", R::kIdNo);
    add("Yes to &All", R::kIdYesToAll);
    add("Cancel", R::kIdCancel);
    add("&Help", R::kIdHelp);
    layout->addLayout(buttons);
}

int QtConfirmReplace::Ask(const std::string& newPath, const std::string& existingPath)
{
    CDlgConfirmReplace rules;
    rules.SetFiles(newPath, existingPath);
    rules.OnInitDialog();
    ConfirmReplaceWindow window(rules, m_parent);
    const int result = window.exec();
    // Escape and the close box end a QDialog with 0 (rejected): Cancel.
    return result == 0 ? kReplaceCancel : result;
}

}  // namespace kirva::desktop::ui
