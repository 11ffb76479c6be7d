#include "ftp/FtpDialogModels.h"

#include "common/util/UrlPaths.h"

std::string FormatFtpText(const char* format, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < args.size())
                out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string FtpConnectionMessage(long error, const std::string& server, const std::string& userName)
{
    using namespace ftp_text;
    switch (error) {
    case ftp_error::kTimeout:
        return FormatFtpText(kTimedOut, {kProduct, server});
    case ftp_error::kNameNotResolved:
        return FormatFtpText(kNotFound, {kProduct, server});
    case ftp_error::kIncorrectUserName:
        return FormatFtpText(kBadUser, {kProduct, userName});
    case ftp_error::kIncorrectPassword:
        return FormatFtpText(kBadPassword, {kProduct, userName});
    case ftp_error::kLoginFailure:
        return kLoginFailed;
    default:
        return FormatFtpText(kCannotConnect, {kProduct});
    }
}

bool CFtpInfoModel::ok(CFtpDialogView& view) const
{
    if (server.empty()) {
        view.showMessage(ftp_text::kInfoNoServer, true);
        return false;
    }
    if (userName.empty()) {
        view.showMessage(ftp_text::kInfoNoUser, true);
        return false;
    }
    return true;
}

void CFtpInfoModel::clear()
{
    server.clear();
    userName.clear();
    password.clear();
    startingPath.clear();
}

std::string CFtpInfoModel::browseStartPath() const
{
    std::string folder, file;
    kirva::SplitUrlPath(startingPath.c_str(), folder, file);
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void CFtpInfoModel::browseChose(const std::string& chosen)
{
    std::string folder, file;
    kirva::SplitUrlPath(startingPath.c_str(), folder, file);
    startingPath = chosen + file;
}

FtpTreeItem* FtpTreeItem::add(const std::string& childText, int childImage, int childMark)
{
    auto item = std::make_unique<FtpTreeItem>();
    item->text = childText;
    item->image = childImage;
    item->mark = childMark;
    item->parent = this;
    children.push_back(std::move(item));
    return children.back().get();
}

CFtpBrowseModel::~CFtpBrowseModel() { finish(); }

void CFtpBrowseModel::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_link.close();
}

bool CFtpBrowseModel::start()
{
    if (server.empty()) {
        m_view.showMessage(ftp_text::kNoServer, true);
        return false;
    }
    if (userName.empty()) {
        m_view.showMessage(ftp_text::kNoUser, true);
        return false;
    }
    m_root = std::make_unique<FtpTreeItem>();
    m_root->text = ftp_text::kDetecting;
    m_selected = nullptr;
    m_upItem = nullptr;
    m_view.startTimer();
    return true;
}

bool CFtpBrowseModel::tick()
{
    std::string rootText;
    m_pending.clear();
    if (m_rebuild) {
        m_rebuild = false;
        rootText = currentPath;
    } else {
        std::string login;
        long error = 0;
        if (!m_link.connect(server, userName, password, login, error)) {
            m_view.showMessage(FtpConnectionMessage(error, server, userName), true);
            return false;
        }
        if (homeFolder.empty())
            homeFolder = login;
        rootText = login;
        if (currentPath.size() > 1 && m_link.setFolder(currentPath)) {
            // Only a whole folder of the login path counts: "/home/ab" is not below "/home/a".
            const bool below = currentPath.rfind(login, 0) == 0 &&
                               (login.empty() || login.back() == '/' || currentPath.size() == login.size() ||
                                currentPath[login.size()] == '/');
            if (below)
                m_pending = currentPath.substr(login.size());
            if (!m_pending.empty() && m_pending.back() == '/') {
                m_pending.pop_back();
            } else {
                rootText = currentPath;
                // Nothing to open below a root that is the start itself.
                m_pending.clear();
            }
        }
    }
    m_homeEnabled = rootText != homeFolder;
    m_root = std::make_unique<FtpTreeItem>();
    m_root->text = rootText;
    m_root->image = kFtpImageClosed;
    m_root->mark = kFtpMarkFolder;
    m_root->add(ftp_text::kNoFiles, kFtpImageBlank, kFtpMarkLeaf);
    m_upItem = nullptr;
    m_selected = m_root.get();
    expand(m_root.get());
    return true;
}

void CFtpBrowseModel::expand(FtpTreeItem* item)
{
    if (!item || item->mark != kFtpMarkFolder)
        return;
    item->expanded = true;
    item->image = kFtpImageOpen;
    listFolder(item);
}

void CFtpBrowseModel::collapse(FtpTreeItem* item)
{
    if (!item)
        return;
    item->expanded = false;
    if (item->mark == kFtpMarkFolder)
        item->image = kFtpImageClosed;
}

void CFtpBrowseModel::listFolder(FtpTreeItem* item)
{
    // The next component of the pending path is the folder to open after this one.
    std::string open;
    if (!m_pending.empty() && m_pending.front() == '/')
        m_pending.erase(0, 1);
    const auto slash = m_pending.find('/');
    if (slash == std::string::npos) {
        open = m_pending;
        m_pending.clear();
    } else {
        open = m_pending.substr(0, slash);
        m_pending.erase(0, slash);
    }

    if (!item->children.empty() && !item->children.front()->isPlaceholder())
        return;
    item->children.clear();
    item->add(ftp_text::kReading, kFtpImagePage, kFtpMarkLeaf);
    m_view.listingStarts(item);

    const std::string path = folderPath(item);

    std::vector<CFtpDirEntry> entries;
    if (!m_link.listFolder(path, entries)) {
        m_view.showMessage(FormatFtpText(ftp_text::kUnreadable, {ftp_text::kProduct}), true);
        entries.clear();
    }
    item->children.clear();
    if (item == m_root.get())
        m_upItem = path != "/" ? item->add("..", kFtpImageClosed, kFtpMarkFolder) : nullptr;

    FtpTreeItem* toOpen = nullptr;
    for (const auto& entry : entries) {
        if (entry.isFolder) {
            FtpTreeItem* child = item->add(entry.name, kFtpImageClosed, kFtpMarkFolder);
            child->add(ftp_text::kNoFiles, kFtpImageBlank, kFtpMarkLeaf);
            if (!open.empty() && entry.name == open)
                toOpen = child;
        } else {
            item->add(entry.name, kFtpImagePage, kFtpMarkLeaf);
        }
    }
    if (entries.empty())
        item->add(ftp_text::kNoFiles, kFtpImageBlank, kFtpMarkLeaf);
    if (toOpen) {
        m_selected = toOpen;
        expand(toOpen);
    }
}

std::string CFtpBrowseModel::itemPath(const FtpTreeItem* item) const
{
    if (!item)
        return {};
    std::string path = item->text;
    for (const FtpTreeItem* up = item->parent; up; up = up->parent) {
        std::string joined;
        kirva::AppendUrlPath(up->text, path, joined);
        path = joined;
    }
    return path;
}

std::string CFtpBrowseModel::folderPath(const FtpTreeItem* item) const
{
    // A link shows as "name -> target": its name is the path's part, also
    // for the folders below it.
    auto nameOf = [](const std::string& text) {
        const auto arrow = text.find(" -> ");
        return arrow == std::string::npos ? text : text.substr(0, arrow);
    };
    if (!item)
        return {};
    std::string path = nameOf(item->text);
    for (const FtpTreeItem* up = item->parent; up; up = up->parent) {
        std::string joined;
        kirva::AppendUrlPath(nameOf(up->text), path, joined);
        path = joined;
    }
    return path;
}

bool CFtpBrowseModel::goUp()
{
    if (!m_root)
        return false;
    const std::string rootText = m_root->text;
    const auto slash = rootText.rfind('/');
    std::string up = slash == std::string::npos ? std::string() : rootText.substr(0, slash);
    if (up.empty())
        up = "/";
    if (!m_link.setFolder(up)) {
        m_view.showMessage(FormatFtpText(ftp_text::kNoPermission, {up}), false);
        return false;
    }
    currentPath = up;
    m_rebuild = true;
    m_view.startTimer();
    return true;
}

void CFtpBrowseModel::home()
{
    currentPath = homeFolder;
    m_rebuild = true;
    m_view.startTimer();
}

bool CFtpBrowseModel::accept(const FtpTreeItem* selection)
{
    if (!selection)
        return false;
    std::string path = folderPath(selection);
    if (selection->mark == kFtpMarkFolder) {
        if (path.empty() || path.back() != '/')
            path += '/';
    } else {
        std::string folder, file;
        kirva::SplitUrlPath(path.c_str(), folder, file);
        path = folder;
    }
    currentPath = path;
    return true;
}
