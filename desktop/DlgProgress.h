// The process-wide small progress window (two status lines, a bar, Cancel),
// handed to one user at a time. This is its model; a window shows it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kirva::desktop {

class CDlgProgress
{
public:
    void SetRange(int low, int high)
    {
        m_low = low;
        m_high = high;
        Changed();
    }
    // Each part changes only when given.
    void SetStatus(std::optional<std::string_view> text1, std::optional<std::string_view> text2,
                   std::optional<int> position)
    {
        if (text1)
            m_text1 = *text1;
        if (text2)
            m_text2 = *text2;
        if (position)
            m_position = *position;
        Changed();
    }
    // Cancel (button or Escape): the flag is set and the button disabled; the
    // window stays until its user destroys it.
    void OnCancel()
    {
        m_cancelled = true;
        Changed();
    }
    bool cancelled() const { return m_cancelled; }
    bool cancelEnabled() const { return !m_cancelled; }
    const std::string& text1() const { return m_text1; }
    const std::string& text2() const { return m_text2; }
    int position() const { return m_position; }
    int low() const { return m_low; }
    int high() const { return m_high; }

    // Called after every change (the window redraws itself).
    std::function<void()> onChange;

private:
    void Changed()
    {
        if (onChange)
            onChange();
    }
    bool m_cancelled = false;
    int m_low = 0;
    int m_high = 100;
    int m_position = 0;
    std::string m_text1;
    std::string m_text2;
};

// The window of the dialog, made when the dialog is and gone before it (the
// program sets them; without them the dialog has no window).
struct ProgressWindowHooks
{
    std::function<void(CDlgProgress&)> create;
    std::function<void(CDlgProgress&)> destroy;
};
void SetProgressWindowHooks(ProgressWindowHooks hooks);

// Null while another user holds the dialog.
CDlgProgress* GetProgressDialog();
// Frees the dialog and clears the holder's pointer.
void DestroyProgressDialog(CDlgProgress*& holder);

}  // namespace kirva::desktop
