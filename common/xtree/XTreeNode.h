// CXTreeNode: one element of a CXTree: a tag name, a text and an ordered
// attribute list (names may repeat), with typed readers and writers.
#pragma once

#include "common/xtree/TreeLinks.h"
#include "platform/com/Automation.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <utility>
#include <vector>

using XTreeAttribute = std::pair<CStdStr, CStdStr>;
using XTreeAttributes = std::vector<XTreeAttribute>;

class CDynBinBuffer;

class CXTreeNode : public TTreeLinks<CXTreeNode>
{
public:
    CXTreeNode(CStdStr name, CStdStr text, const XTreeAttributes* attributes = nullptr);

    const CStdStr& name() const { return m_strName; }
    const CStdStr& text() const { return m_strText; }
    const XTreeAttributes& attributes() const { return m_attributes; }

    // Appends without touching a tree's count or index.
    CXTreeNode* appendChild(const CStdStr& name, const CStdStr& text, const XTreeAttributes* attributes = nullptr);
    CXTreeNode* appendSibling(const CStdStr& name, const CStdStr& text, const XTreeAttributes* attributes = nullptr);
    CXTreeNode* appendChildCopy(const CXTreeNode& other);
    CXTreeNode* appendSiblingCopy(const CXTreeNode& other);
    // Copies name, text and attributes; links are untouched.
    void assign(const CXTreeNode& other);

    // "CXTree/..." down to this element.
    CStdStr getPath() const;
    bool isValid() const;

    int asInt() const;
    LONG asLong() const;
    LONGLONG asInt64() const;
    double asDouble() const;
    bool asBool() const;  // exactly "1" or "true"
    // A new string the caller owns.
    BSTR asBSTR() const { return m_strText; }

    bool isNamed(const wchar_t* name) const { return m_strName == name; }
    bool equalsText(const wchar_t* text) const { return m_strText == text; }
    bool equalsInt(int value) const { return asInt() == value; }
    bool equalsLong(LONG value) const { return asLong() == value; }

    void setText(const wchar_t* text) { m_strText = text ? text : L""; }
    void setText(CStdStr&& text) { m_strText = std::move(text); }
    void setString(const CStdStr& text);
    void setBSTR(const BSTR& text) { m_strText = text; }
    void setBool(bool value) { m_strText = value ? L"1" : L"0"; }
    void setShort(short value);
    void setInt(int value);
    void setLong(LONG value);
    void setInt64(LONGLONG value);
    void setDouble(double value);
    void setUShort(unsigned short value);
    // These two write 2147483647 for values from 0x80000000 on when the
    // element is one of the size counters that readers take as signed.
    void setUInt(UINT value);
    void setULong(ULONG value);

    bool hasAttribute(const wchar_t* name) const;
    // The value of the first attribute of that name, or an empty text.
    const wchar_t* getAttribute(const wchar_t* name) const;
    void getAttributeString(const wchar_t* name, CStdStr& out) const { out = getAttribute(name); }
    int getAttributeInt(const wchar_t* name, int& out) const;
    LONG getAttributeLong(const wchar_t* name, LONG& out) const;
    bool getAttributeBool(const wchar_t* name, bool& out) const;
    // The pairs in order; false at the end.
    bool getFirstAttribute(CStdStr& name, CStdStr& value);
    bool getNextAttribute(CStdStr& name, CStdStr& value);
    void addAttribute(const CStdStr& name, const CStdStr& value) { m_attributes.emplace_back(name, value); }
    // Changes the first attribute of that name, or appends one.
    void setAttribute(const wchar_t* name, const wchar_t* text);
    void setAttributeString(const wchar_t* name, const CStdStr& text) { setAttribute(name, text.c_str()); }
    void setAttributeInt(const wchar_t* name, int value);
    void setAttributeUInt(const wchar_t* name, UINT value);
    void setAttributeULong(const wchar_t* name, ULONG value);
    void setAttributeBool(const wchar_t* name, bool value) { setAttribute(name, value ? L"1" : L"0"); }
    // Sets the value of the first attribute of that name (binary reader).
    void setFirstAttributeValue(const CStdStr& name, const CStdStr& value);

    // Writes the element's start records of the binary form; true when the
    // element is complete, false when its children follow.
    bool appendToByteBuffer(CDynBinBuffer& buffer) const;

    std::size_t memoryUsage() const;

private:
    friend class CXTree;
    void setName(const CStdStr& name) { m_strName = name; }
    XTreeAttribute* findAttribute(const wchar_t* name);
    const XTreeAttribute* findAttribute(const wchar_t* name) const;
    bool clamps() const;

    CStdStr m_strName;
    CStdStr m_strText;
    XTreeAttributes m_attributes;
    std::size_t m_attributeCursor = 0;
};

// The readers of the tag trees refuse documents nested deeper than this: real
// documents stay far below it, and it bounds the indented text (one tab per
// level) and the walks' stacks.
constexpr std::size_t kMaxTreeDepth = 256;
// The ERROR record of a refused document.
void ReportTreeTooDeep(const wchar_t* reader);

// Null passes; any other pointer must point at memory the process can read
// and write, else the ERROR record and a CRuntimeException.
void checkValidPtr(const void* pointer, std::size_t size);
