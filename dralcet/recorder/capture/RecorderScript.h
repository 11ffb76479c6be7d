// The script the recorder puts into every document and frame of its browser.
// It reports through the page binding, as JSON texts:
//   {"k":"load", "state":...}             the document has loaded (forms as they are)
//   {"k":"state", "state":...}            the forms now (before a click, a submit, a change, leaving)
//   {"k":"click", "e":..., ...}           a click, seen in the capture phase
//   {"k":"over", "e":..., ...}            a mouse-over (only when they are recorded)
//   {"k":"pw", "form":i, "e":..., "value"} a password field left with a value
// An element is [position in document.all, tagName, [name, value, ...] raw
// attributes, in a form, the form's action, outer HTML], as the player's
// element search reads it, so both hash the same text. Links with their own
// click, key-press or key-down handler have it taken over: it runs from the
// recorder's listener, and a false result still cancels the navigation.
#pragma once

#include <string>

namespace dralcet::recorder {

inline constexpr const char* kReportBinding = "kirvaRecorderReport";
// The page-side switch of the image test: clicks on images do not act while
// the recorder asks about them.
inline constexpr const char* kImageSwitch = "__kirvaRecorderImageTest";

// The script with the recording's option bits built in.
std::string RecorderScript(unsigned options);

}  // namespace dralcet::recorder
