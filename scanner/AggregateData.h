// The resource record as parser plug-ins see it. Plug-in libraries are built
// against this header: the order of the virtual operations below is their
// binary contract with the engine and must never change (new operations go
// nowhere but a new interface). Plug-ins are built with the engine's own
// compiler; no other binary compatibility is promised.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <string_view>

class CDynBinBuffer;
class CFailedSentrel;
class CrashState;
class CStartupParms2;
class CUri;
class CXTree;

// The form of the caller's variable in getField and setField.
enum FieldValueType : LONG {
    kFieldBstr = 1,
    kFieldString = 2,
    kFieldShort = 3,
    kFieldInt = 4,
    kFieldLong = 5,
    kFieldDouble = 6,
    kFieldUShort = 7,
    kFieldUInt = 8,
    kFieldULong = 9,
    kFieldBool = 10,
};

// The forms of a content buffer: the bytes as fetched, UTF-16 text with one
// zero unit behind it, and ANSI text with one zero byte behind it.
enum ContentForm : LONG {
    kRawForm = 0,
    kWideForm = 1,
    kNarrowForm = 2,
};

class IAggregateData
{
public:
    // One content buffer. Buffers are never deleted through this interface,
    // so it has no virtual destructor (four slots exactly).
    class CaddyBuffer
    {
    public:
        virtual IAggregateData* owner() = 0;
        virtual LONG kind() = 0;
        // Null for a form other than those of ContentForm.
        virtual CDynBinBuffer* content(LONG form) = 0;
        // Drops every form; a copy of the bytes becomes the content.
        virtual void clear(const CDynBinBuffer& content) = 0;
        // The text form's characters up to its first zero unit, as kWideForm
        // reads back; valid while the buffer keeps its content. Throws what
        // content() throws.
        virtual const std::wstring& text() = 0;
        // The content's bytes when they are text()'s UTF-8 form already (valid
        // UTF-8 read as UTF-8), else empty; found without making text(), and
        // valid while the buffer keeps its content.
        virtual std::string_view textUtf8() = 0;

    protected:
        ~CaddyBuffer() = default;
    };

    virtual LONG getKind() = 0;
    virtual CUri* getUri() = 0;
    virtual bool getField(const CStdStr& name, void* value, LONG type) = 0;
    // 1 done, 5 failed, 8 nothing to do.
    virtual LONG resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width,
                                      LONG mode, const CStdStr* method, const wchar_t* tag, const wchar_t* plugin) = 0;
    virtual void addProcessingError(const CStdStr& pluginGuid, const CStdStr& pluginName, LONG severity,
                                    const CStdStr& message) = 0;
    virtual void addSubtableRow(const CXTree& row) = 0;
    virtual void addSubtableRows(const CXTree& rows) = 0;
    virtual void setTitle(const CStdStr& title) = 0;
    virtual void setBackground(const CStdStr& background) = 0;
    virtual void addMetaTag(const CStdStr& name, const CStdStr& content) = 0;
    virtual void addAnchor(CStdStr& name) = 0;
    // Takes the URI over.
    virtual void insertLink(CUri* uri, LONG height, LONG width, LONG mode, const CStdStr* method, const wchar_t* tag,
                            const wchar_t* plugin) = 0;
    virtual void setBaseHref(const CStdStr& baseHref, bool bad) = 0;
    virtual void setRedirectedTo(const CStdStr& location) = 0;
    virtual void setImageHeight(ULONG height) = 0;
    virtual void setImageWidth(ULONG width) = 0;
    virtual void setImageComponents(ULONG components) = 0;
    virtual void setImagePrecision(ULONG precision) = 0;
    virtual void setImageBitDepth(ULONG bitDepth) = 0;
    virtual void markProcessingFailed() = 0;
    virtual void setHasFormContent() = 0;
    virtual void setHasFrameContent() = 0;
    virtual void setHasVbscriptContent() = 0;
    virtual void setHasJavascriptContent() = 0;
    virtual void setHasActivexContent() = 0;
    virtual void setHasCssContent() = 0;
    virtual void setHasXmlContent() = 0;
    virtual void setHasXslContent() = 0;
    virtual void setHasJavaContent() = 0;
    virtual void setHasFlashContent() = 0;
    virtual void setHasPwdprotcContent() = 0;
    virtual void setHasForbidaccContent() = 0;
    virtual void setField(const CStdStr& name, const void* value, LONG type) = 0;
    virtual void addMissingAlt(const CStdStr& uri) = 0;
    virtual void keepBuffer(LONG mode, CDynBinBuffer& content) = 0;
    virtual void setKeepBuffer(LONG mode) = 0;
    virtual bool isCaseSensitive() = 0;
    virtual CStdStr getSiteRoot() = 0;
    virtual bool isWebScan() = 0;
    virtual bool isLocalScan() = 0;
    virtual BYTE getParseOption() = 0;
    virtual void getSelectName(CStdStr& name) = 0;
    virtual void getSelectOnChange(CStdStr& onChange) = 0;
    virtual CStartupParms2* getStartupParameters() = 0;
    virtual void addFailedRule(const CFailedSentrel& rule) = 0;
    virtual bool hasBadBaseHref() = 0;
    virtual CrashState* getCrashState() = 0;
    virtual ~IAggregateData() = default;
    virtual void setHasBrokenLinks() = 0;
    virtual void setCookieType(LONG cookieClass) = 0;
    virtual bool hasCookieType(LONG cookieClass) = 0;
};
