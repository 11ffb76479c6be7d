// The text form shared by CXTree and CXTag: a forgiving scanner that reads
// what the writers produce and similar simple XML, and the writer itself.
// Both work on raw text; the trees decide what to decode or encode.
#pragma once

#include "common/xtree/XTreeNode.h"

#include <string_view>

namespace kirva::xtree {

// One start tag as read, names and values still encoded.
struct StartTag
{
    CStdStr name;
    XTreeAttributes attributes;
    CStdStr text;
    bool childFollows = false;  // the next tag is a start tag (or an instruction)
};

// Reads the start tag at `lt`; returns where parsing goes on (npos: at the end).
std::size_t ScanStartTag(const CStdStr& text, std::size_t lt, StartTag& tag);

// The closing-tag rule: the characters behind "</" equal the current name
// and are followed by the end, a blank or '>'.
bool ClosesElement(std::wstring_view afterSlash, const CStdStr& currentName);

// Walks a document: processing instructions, closing tags and start tags go
// to the sink. Its closingTag returns false when the current element has gone
// above the root, its startTag false when it refuses the element; either ends
// parsing with false. True when the text ended.
template <class Sink>
bool ScanDocument(const CStdStr& text, Sink& sink)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find(L'<', pos);
        if (lt == std::wstring::npos)
            break;
        const std::size_t gt = text.find(L'>', lt);
        const std::size_t tagEnd = gt == std::wstring::npos ? text.size() : gt + 1;
        if (text.compare(lt, 2, L"<?") == 0) {
            sink.instruction(std::wstring_view(text).substr(lt, tagEnd - lt));
            pos = tagEnd;
        } else if (text.compare(lt, 2, L"</") == 0) {
            if (!sink.closingTag(std::wstring_view(text).substr(lt + 2, tagEnd - lt - 2)))
                return false;
            pos = tagEnd;
        } else {
            StartTag tag;
            pos = ScanStartTag(text, lt, tag);
            if (!sink.startTag(tag))
                return false;
        }
    }
    return true;
}

// Writes the elements from `first` on (and its siblings) in document order.
// The text of an element stands in place of its children. With indent, tabs
// by depth and a line feed behind each line; splitLongTexts puts a text of
// 66 or more (text length plus twice the name) on a line of its own.
template <class Node, class Encode>
void WriteDocument(CStdStr& out, const Node* first, bool indent, bool splitLongTexts, Encode encode)
{
    auto lineStart = [&](std::size_t level) {
        if (indent)
            out.append(level, L'\t');
    };
    auto lineEnd = [&] {
        if (indent)
            out += L'\n';
    };
    auto startTag = [&](const Node& node, const wchar_t* close) {
        out += L'<';
        out += node.name();
        for (const auto& [name, value] : node.attributes()) {
            CStdStr encoded = value;
            encode(encoded);
            out += L' ';
            out += name;
            out += L"=\"";
            out += encoded;
            out += L'"';
        }
        out += close;
    };
    auto endTag = [&](const Node& node) {
        out += L"</";
        out += node.name();
        out += L'>';
    };
    WalkElements(
        first,
        [&](const Node& node, std::size_t depth) {
            lineStart(depth);
            if (!node.text().empty()) {
                CStdStr text = node.text();
                encode(text);
                startTag(node, L">");
                if (indent && splitLongTexts && node.text().size() + 2 * node.name().size() >= 66) {
                    lineEnd();
                    lineStart(depth + 1);
                    out += text;
                    lineEnd();
                    lineStart(depth);
                } else {
                    out += text;
                }
                endTag(node);
                lineEnd();
                return false;
            }
            startTag(node, node.firstChild() ? L">" : L"/>");
            lineEnd();
            return true;
        },
        [&](const Node& node, std::size_t depth) {
            lineStart(depth);
            endTag(node);
            lineEnd();
        },
        [] {});
}

}  // namespace kirva::xtree
