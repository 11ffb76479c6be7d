// The controls of one dialog or page as plain values, by control id: the
// presenters read and write them in their data exchange, the Qt widgets show
// them and report the user's changes back. Tests drive a page through them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xparam {

enum class ControlKind {
    Button,
    CheckBox,
    Radio,     // one of a group; the group's value is the index of the checked one
    Edit,
    NumberEdit,
    Combo,     // drop-down combo box: an editable text with a list
    DropList,  // drop-down list: a selection only
    Static,
    RichText,
};

// What the user did to a control.
enum class Notify { Clicked, EditChange, SelChange, KillFocus };

struct Control
{
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::wstring caption;
    std::wstring text;
    int check = 0;
    bool enabled = true;
    bool visible = true;
    std::vector<std::wstring> items;
    int selection = -1;
};

class DialogModel
{
public:
    Control& add(int id, ControlKind kind, std::wstring caption = {});
    bool has(int id) const { return m_controls.count(id) != 0; }
    // Throws std::out_of_range for an id the dialog does not have.
    Control& at(int id) { return m_controls.at(id); }
    const Control& at(int id) const { return m_controls.at(id); }
    const std::vector<int>& ids() const { return m_order; }

    const std::wstring& text(int id) const { return at(id).text; }
    void setText(int id, std::wstring text) { at(id).text = std::move(text); }
    int check(int id) const { return at(id).check; }
    void setCheck(int id, int check) { at(id).check = check; }
    void enable(int id, bool on) { at(id).enabled = on; }
    void show(int id, bool on) { at(id).visible = on; }
    // The index of the checked button of a radio group, -1 when none is.
    int radioValue(const std::vector<int>& group) const;
    void setRadioValue(const std::vector<int>& group, int value);

    // The control that was last given the focus (0 when none).
    int focused() const { return m_focused; }
    void focus(int id) { m_focused = id; }

private:
    std::map<int, Control> m_controls;
    std::vector<int> m_order;
    int m_focused = 0;
};

// Message box flags (the Windows values).
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbIconStop = 0x10;
constexpr unsigned kMbIconExclamation = 0x30;
constexpr unsigned kMbIconInformation = 0x40;

struct FileDialogSpec
{
    bool open = true;           // open (else save)
    bool mustExist = false;
    bool promptOverwrite = false;
    std::wstring defaultExtension;
    std::wstring initialName;
    std::wstring filter;        // "description|patterns|...||"
};

// Message boxes, file pickers and help of the library: one port, so tests can
// script the answers and read back what the user was shown.
class IUiServices
{
public:
    virtual ~IUiServices() = default;
    virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) = 0;
    // The chosen path, empty when cancelled.
    virtual std::wstring FileDialog(const FileDialogSpec& spec) = 0;
    virtual void Help(unsigned long context) = 0;
    // A longer text in a dialog of its own (a list of missing plug-ins).
    virtual void ShowText(const std::wstring& caption, const std::wstring& text) { MessageBox(text, caption, kMbOk); }
};

// Posted calls: they run after the current handler has returned, as posted
// window messages do.
class IPoster
{
public:
    virtual ~IPoster() = default;
    virtual void Post(std::function<void()> call) = 0;
};

}  // namespace xparam
