// The parser plug-in table of the preferences lets one mime_type element name
// several types ("image/gif,image/jpeg"); before use it is rewritten so that
// each mime_type element names exactly one.
#pragma once

class CXTree;

void SplitPluginScriptsByMimeType(CXTree& tree);
