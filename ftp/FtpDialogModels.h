// The rules of the FTP Information and FTP Browse for Folder dialogs, free of
// any window: their fields and checks, and the browse tree with its
// placeholders, the automatic descent to the starting folder, Home and going
// up. The Qt dialogs (ftp/dialogs/) show these; tests drive them directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ftp_text {
inline constexpr const char* kProduct = "KIRVA Vantrel";
inline constexpr const char* kNoFiles = "(no files)";                                        // 12001
inline constexpr const char* kNoServer = "You must enter an FTP server to connect to.";      // 12003
inline constexpr const char* kNoUser = "You must enter a valid username to log on to the FTP server.";  // 12004
inline constexpr const char* kDetecting = "Detecting Default Directory - Please Wait...";     // 12005
inline constexpr const char* kReading = "Reading Directory Contents - Please Wait...";       // 12006
inline constexpr const char* kUnreadable =                                                   // 12007
    "%s was unable to read the contents of the selected directory.  This may be due to a temporary connection "
    "problem, or a temporary inability for the server to respond.  To atempt to view the contents of the selected "
    "directory again, close the folder and then re-open it.";
inline constexpr const char* kTimedOut = "%s could not communicate with the FTP server %s.  The operation timed out.";  // 12008
inline constexpr const char* kNotFound = "%s could not locate The FTP server %s.";           // 12009
inline constexpr const char* kBadUser = "%s was unable to login to the FTP server The username '%s' is not valid.";  // 12010
inline constexpr const char* kBadPassword =                                                  // 12011
    "%s was unable to login to the FTP server. Either the username '%s' is not valid or the password supplied is "
    "not correct.";
inline constexpr const char* kLoginFailed =                                                  // 12012
    "Unable to login to server.  Please make sure that your usename and password are correct.";
inline constexpr const char* kCannotConnect = "%s was unable to connect to the FTP server.";  // 12013
inline constexpr const char* kNoPermission = "You do not have permission to view the directory\n\n %s.";  // 12014
inline constexpr const char* kInfoNoServer = "You must supply an FTP server to log in to.";  // 12015
inline constexpr const char* kInfoNoUser =                                                   // 12016
    "You must supply a username for logging into the server.  If you can log in anonymously, set the username to "
    "'anonymous'.";
inline constexpr const char* kBrowseTitle = "FTP Browse for Folder";
inline constexpr const char* kInfoTitle = "FTP Information";
}  // namespace ftp_text

// The numbers of the connection errors the browse connection reports.
namespace ftp_error {
constexpr long kTimeout = 12002;
constexpr long kInternal = 12004;
constexpr long kNameNotResolved = 12007;
constexpr long kIncorrectUserName = 12013;
constexpr long kIncorrectPassword = 12014;
constexpr long kLoginFailure = 12015;
constexpr long kCannotConnect = 12029;
constexpr long kExtendedError = 12003;
}  // namespace ftp_error

// Each "%s" in turn replaced by the next argument.
std::string FormatFtpText(const char* format, const std::vector<std::string>& args);
// The text shown for a failed connect (the product name fills the first %s).
std::string FtpConnectionMessage(long error, const std::string& server, const std::string& userName);

struct CFtpDirEntry
{
    std::string name;
    int isFolder = 0;
    int isLink = 0;
};

// What the browse dialog asks of the network.
class CFtpBrowseLink
{
public:
    virtual ~CFtpBrowseLink() = default;
    // The login folder, or false with one of ftp_error's numbers.
    virtual bool connect(const std::string& server, const std::string& user, const std::string& password,
                         std::string& loginFolder, long& error) = 0;
    virtual bool setFolder(const std::string& path) = 0;
    // False when the folder cannot be entered or listed (empty is no failure).
    virtual bool listFolder(const std::string& path, std::vector<CFtpDirEntry>& entries) = 0;
    virtual void close() = 0;
};

// What the dialogs ask of their window.
struct FtpTreeItem;

class CFtpDialogView
{
public:
    virtual ~CFtpDialogView() = default;
    virtual void showMessage(const std::string& text, bool errorIcon) = 0;
    // The browse tree must start its 100 ms timer (then call tick()).
    virtual void startTimer() {}
    // The item now shows the wait child while its folder is read.
    virtual void listingStarts(const FtpTreeItem*) {}
};

class CFtpInfoModel
{
public:
    std::string server, userName, password, startingPath;

    // OK: true when the dialog may close with IDOK; otherwise a message was shown.
    bool ok(CFtpDialogView& view) const;
    // Clear: four empty texts; the dialog then closes with IDOK at once.
    void clear();
    // Browse: the folder the browse dialog starts from.
    std::string browseStartPath() const;
    // Browse ended with OK on this folder (it ends with '/').
    void browseChose(const std::string& folder);
};

enum FtpTreeImage { kFtpImageBlank = 0, kFtpImageClosed = 1, kFtpImageOpen = 2, kFtpImagePage = 3 };
enum FtpItemMark { kFtpMarkFolder = 1, kFtpMarkLeaf = 2 };

struct FtpTreeItem
{
    std::string text;
    int image = kFtpImageClosed;
    int mark = kFtpMarkFolder;
    bool expanded = false;
    FtpTreeItem* parent = nullptr;
    std::vector<std::unique_ptr<FtpTreeItem>> children;

    FtpTreeItem* add(const std::string& text, int image, int mark);
    bool isPlaceholder() const { return mark == kFtpMarkLeaf && image == kFtpImageBlank; }
};

class CFtpBrowseModel
{
public:
    CFtpBrowseModel(CFtpBrowseLink& link, CFtpDialogView& view) : m_link(link), m_view(view) {}
    ~CFtpBrowseModel();

    std::string server, userName, password;
    // On entry the folder to start from; after accept() the chosen folder.
    std::string currentPath;
    std::string homeFolder;

    // The dialog's start: false when it must close with IDCANCEL.
    bool start();
    // The timer's work: false when the dialog must close with IDCANCEL.
    bool tick();
    void expand(FtpTreeItem* item);
    void collapse(FtpTreeItem* item);
    bool isUpItem(const FtpTreeItem* item) const { return item && item == m_upItem; }
    // Going up from the root; false (with a message) when the server refuses.
    bool goUp();
    void home();
    // OK: true when the dialog closes with IDOK (currentPath is then the choice).
    bool accept(const FtpTreeItem* selection);
    std::string itemPath(const FtpTreeItem* item) const;
    // The dialog is going away: the connection is closed.
    void finish();

    FtpTreeItem* root() const { return m_root.get(); }
    FtpTreeItem* selected() const { return m_selected; }
    void select(FtpTreeItem* item) { m_selected = item; }
    bool homeEnabled() const { return m_homeEnabled; }
    const std::string& pendingPath() const { return m_pending; }

private:
    void listFolder(FtpTreeItem* item);
    // itemPath with each link's " -> target" left out: the path the server is asked for.
    std::string folderPath(const FtpTreeItem* item) const;

    CFtpBrowseLink& m_link;
    CFtpDialogView& m_view;
    std::unique_ptr<FtpTreeItem> m_root;
    FtpTreeItem* m_selected = nullptr;
    FtpTreeItem* m_upItem = nullptr;
    std::string m_pending;
    bool m_rebuild = false;
    bool m_homeEnabled = false;
    bool m_finished = false;
};
