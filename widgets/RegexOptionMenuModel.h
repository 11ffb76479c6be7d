// The menu of the button beside a pattern field: six syntax options, each
// toggling one bit of the owner's stored flag word (the numbering of
// common/util/RegexSyntax.h). The button reads and writes the word but never
// owns it, and tells the owner nothing: the owner reads the word when it uses
// or saves the pattern.
#pragma once

#include "platform/core/WinTypes.h"

#include <vector>

namespace widgets {

struct RegexOptionItem
{
    int id;                // command id
    const wchar_t* text;   // menu text ('&' marks the mnemonic)
    DWORD bit;
    bool markedWhenSet;    // false: the mark shows the bit clear
};

class RegexOptionMenuModel
{
public:
    explicit RegexOptionMenuModel(DWORD* flags) : m_flags(flags) {}

    // The six items, in menu order.
    static const std::vector<RegexOptionItem>& Items();
    // Whether the item shows its check mark for the current flag word.
    bool IsMarked(const RegexOptionItem& item) const;
    // Toggles the item's bit; false (nothing changed) for any other id.
    bool OnCommand(int id);
    DWORD Flags() const { return m_flags ? *m_flags : 0; }

private:
    DWORD* m_flags;
};

}  // namespace widgets
