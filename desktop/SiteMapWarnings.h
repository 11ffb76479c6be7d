// What the engine says about a site map as it opens it: records it could not
// read, or a scan that did not end. The texts come as status texts while the
// map opens; the program says them once it has opened, never showing such a
// map as a smaller clean scan.
#pragma once

#include <string>
#include <vector>

namespace kirva::desktop {

class CSiteMapWarnings
{
public:
    // What the user may do with the map of a scan that did not end.
    enum class Choice { kResume, kScanAgain, kCancel };

    // A map starts opening: what was said of the last one goes.
    void Clear();
    // Keeps a status text that speaks of the map; others pass by.
    void Take(const std::wstring& statusText);

    bool Empty() const { return m_texts.empty(); }
    bool Damaged() const { return m_damaged; }
    bool Unfinished() const { return m_unfinished; }
    // The texts as the engine gave them, one a line.
    std::string Text() const;
    // The question for a map of an unfinished scan (its other warnings first).
    std::string Question() const;
    // The buttons of the question, in the order of Choice.
    static const std::vector<std::string>& ChoiceLabels();
    // A run without a user ends with this code after such a map: the scan it
    // holds is not a good one (the code of a scan that failed).
    static constexpr int kHiddenRunExitCode = 2;

private:
    std::vector<std::string> m_texts;
    bool m_damaged = false;
    bool m_unfinished = false;
};

}  // namespace kirva::desktop
