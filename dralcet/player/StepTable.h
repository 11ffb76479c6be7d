// The commands that play the steps of a package, looked up by step word. The
// interpreter walks the package and dispatches; the commands that drive the
// browser come from the browser side of the player; tests put scripted
// commands in the table in their place.
#pragma once

#include "platform/core/WinTypes.h"

#include <functional>
#include <optional>
#include <string>

namespace dralcet {

class CInterpreter;

// What a package's metadata sets for the browser windows of the run.
struct BrowserSettings
{
    bool visible = false;
    bool runSilent = false;
    bool dumpBuffers = false;
    // The navigation wait's idle limit in seconds; nothing: its default.
    std::optional<int> idleLimitSeconds;
};

// A step of an action or test block: its node and attribute handles. The
// node is taken by reference: a command may consume the nodes that follow it
// and leave the handle on the last one.
using StepCommand = std::function<bool(CInterpreter& interpreter, LONG& node, LONG attributes)>;
using DateCommand = std::function<bool(CInterpreter& interpreter, const std::wstring& format,
                                       const std::wstring& offset, const std::wstring& holiday,
                                       const std::wstring& targetId)>;

struct StepTable
{
    StepCommand browseTo;
    StepCommand mouseOver;
    StepCommand singleClick;
    StepCommand forms;
    StepCommand sleep;
    StepCommand imageTest;
    StepCommand textStringTest;
    // The date tests; `holiday` is empty for "today".
    DateCommand today;
    DateCommand businessDate;
    // A completion block of a script or of the package.
    StepCommand completion;
    // The scanner hand-over text of the run so far.
    std::function<std::wstring(CInterpreter& interpreter)> handOverText;
};

// The table the interpreters of this process use; a default-constructed
// table (or a command left empty) means the built-in command.
void SetStepTable(StepTable table);
StepTable CurrentStepTable();

}  // namespace dralcet
