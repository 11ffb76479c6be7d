#include "dralcet/scriptparser/Parser.h"

#include "common/crypt/CCrypto.h"
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/scriptparser/PackageDocument.h"
#include "platform/core/TextConv.h"

#include <libxml/tree.h>

#include <cstdint>
#include <ctime>
#include <new>

using scriptparser::FromXml;
using scriptparser::NodeName;
using scriptparser::PackageDocument;

namespace {

constexpr DWORD kCatLifetime = 0x100;
constexpr DWORD kCatDestroy = 0x200;
constexpr DWORD kCatCorvisk = 4;
constexpr DWORD kCatWarning = static_cast<DWORD>(-1);

const wchar_t* const kCreateFailed = L"CParser::CParser() - failed to create IXMLDOMDocument.";

std::wstring Decimal(long value) { return std::to_wstring(value); }

const wchar_t* YesNo(bool yes) { return yes ? L"yes" : L"no"; }

// " March  6 2005": the month with a space on each side, then "%s %d %d".
std::wstring CreationDate()
{
    static const wchar_t* const kMonths[] = {L" January ", L" February ", L" March ",     L" April ",
                                             L" May ",     L" June ",     L" July ",      L" August ",
                                             L" September ", L" October ", L" November ", L" December "};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return std::wstring(kMonths[utc.tm_mon]) + L" " + Decimal(utc.tm_mday) + L" " + Decimal(utc.tm_year + 1900);
}

// The UTF-16 code units of c, as many as it takes.
int Utf16Units(wchar_t c, char16_t units[2])
{
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0x10000) {
        units[0] = static_cast<char16_t>(v);
        return 1;
    }
    units[0] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    return 2;
}

// The i-th attribute of an element: namespace declarations first, then the
// attributes, as they stand in the document.
bool AttributeAt(xmlNodePtr element, std::size_t index, std::wstring& name, std::wstring& value)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return false;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next, --index)
        if (index == 0) {
            name = ns->prefix ? L"xmlns:" + FromXml(ns->prefix) : L"xmlns";
            value = FromXml(ns->href);
            return true;
        }
    for (xmlAttrPtr a = element->properties; a; a = a->next, --index)
        if (index == 0) {
            name = NodeName(reinterpret_cast<xmlNodePtr>(a));
            xmlChar* text = xmlNodeListGetString(element->doc, a->children, 1);
            value = FromXml(text);
            xmlFree(text);
            return true;
        }
    return false;
}

bool HasAttributes(xmlNodePtr node)
{
    return node && node->type == XML_ELEMENT_NODE && (node->properties || node->nsDef);
}

}  // namespace

namespace scriptparser {

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    std::size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i])
            continue;
        char16_t ua[2] = {0, 0}, ub[2] = {0, 0};
        Utf16Units(a[i], ua);
        Utf16Units(b[i], ub);
        return ua[0] != ub[0] ? ua[0] < ub[0] : ua[1] < ub[1];
    }
    return a.size() < b.size() && i == a.size();
}

}  // namespace scriptparser

CParser::CParser()
{
    CKirvaRunTime::Trace(kCatLifetime, L"CParser::CParser() - Begin.");
    m_skeletonNames = {L"Package", L"metadata", L"PackageName", L"Author", L"creationdate",
                       L"SCRIPT",  L"ACTION",   L"BROWSETO",    L"TARGETURL"};
    CKirvaRunTime::Trace(kCatLifetime, L"CParser::CParser() - End");
}

CParser::~CParser()
{
    CKirvaRunTime::Trace(kCatDestroy, L"CParser::~CParser() - Begin");
    m_spXMLDOM.reset();
    m_retired.clear();
    m_pendingAttributes.clear();
    CKirvaRunTime::Trace(kCatDestroy, L"CParser::~CParser() - End");
}

LONG CParser::handleOf(Node node)
{
    if (!node)
        return 0;
    if (node->_private)
        return static_cast<LONG>(reinterpret_cast<std::intptr_t>(node->_private));
    m_nodes.push_back({node, NodeName(node)});
    const auto handle = static_cast<LONG>(m_nodes.size());
    node->_private = reinterpret_cast<void*>(static_cast<std::intptr_t>(handle));
    return handle;
}

CParser::Node CParser::nodeOf(LONG handle) const
{
    if (handle <= 0 || static_cast<std::size_t>(handle) > m_nodes.size())
        return nullptr;
    return m_nodes[handle - 1].node;
}

LONG CParser::attributesOf(Node node)
{
    if (!HasAttributes(node))
        return 0;
    NodeEntry& entry = m_nodes[handleOf(node) - 1];
    if (!entry.attributes) {
        m_attributeLists.push_back({node});
        entry.attributes = static_cast<LONG>(m_attributeLists.size());
    }
    AttributeList& list = m_attributeLists[entry.attributes - 1];
    list.position = 0;
    list.alive = true;
    return entry.attributes;
}

PackageDocument* CParser::documentOf(Node node) const
{
    if (!node || !node->doc)
        return nullptr;
    if (m_spXMLDOM && !m_spXMLDOM->empty() && m_spXMLDOM->documentNode() == reinterpret_cast<Node>(node->doc))
        return m_spXMLDOM.get();
    const auto found = m_documents.find(node->doc);
    return found == m_documents.end() ? nullptr : found->second;
}

void CParser::replaceDocument(std::unique_ptr<PackageDocument> document)
{
    if (m_spXMLDOM)
        m_retired.push_back(std::move(m_spXMLDOM));
    m_spXMLDOM = std::move(document);
    if (m_spXMLDOM && !m_spXMLDOM->empty())
        m_documents[m_spXMLDOM->documentNode()] = m_spXMLDOM.get();
    forgetWritingState();
}

void CParser::forgetWritingState()
{
    m_pClickNode = m_pFormNode = m_pPackageNode = m_pActionNode = nullptr;
    m_pSentrelsNode = m_pMatchPairNode = m_pPlaceHolderNode = nullptr;
    m_pendingAttributes.clear();
}

// ---- reading

HRESULT CParser::Initialize(BSTR bstrFileName, LONG* XMLNode)
{
    CKirvaRunTime::Trace(kCatLifetime, L"CParser::Initialize() - Begin");
    if (!XMLNode)
        return E_POINTER;
    std::unique_ptr<PackageDocument> document;
    try {
        document = PackageDocument::Load(bstrFileName);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!document) {
        replaceDocument(PackageDocument::Empty());
        CKirvaRunTime::Warning(kCatWarning, L"CParser::Initialize() - failed to load document.");
        return E_FAIL;
    }
    replaceDocument(std::move(document));
    m_pRootNode = m_spXMLDOM->documentNode();
    if (!m_pRootNode) {
        CKirvaRunTime::Warning(kCatWarning, L"CParser::Initialize() - Failed to get root XML node.");
        return E_FAIL;
    }
    Node first = m_spXMLDOM->firstChild(m_pRootNode);
    if (first && first->type == XML_ELEMENT_NODE && NodeName(first) == L"CCorviskScripts")
        m_pRootNode = first;
    *XMLNode = handleOf(m_pRootNode);
    CKirvaRunTime::Trace(kCatLifetime, L"CParser::Initialize() - End");
    return S_OK;
}

HRESULT CParser::GetChild(LONG pXMLNode, LONG* NewNode, BSTR* Operand, INT* pMore, LONG* pAttributes)
{
    if (!NewNode || !Operand || !pMore || !pAttributes)
        return E_POINTER;
    Node candidate = nullptr;
    if (pXMLNode != 0) {
        Node node = nodeOf(pXMLNode);
        PackageDocument* document = documentOf(node);
        if (!document)
            return E_FAIL;
        candidate = document->firstChild(node);
        m_pFirstChild = candidate;
    } else {
        PackageDocument* document = documentOf(m_pFirstChild);
        if (!document) {
            *pMore = 0;
            return E_FAIL;
        }
        candidate = document->nextSibling(m_pFirstChild);
    }
    PackageDocument* document = documentOf(candidate);
    while (candidate && candidate->type == XML_COMMENT_NODE)
        candidate = document->nextSibling(candidate);
    if (!candidate) {
        *pMore = 0;
        return E_FAIL;
    }
    *NewNode = handleOf(candidate);
    *Operand = nameOf(*NewNode);
    *pAttributes = attributesOf(candidate);
    m_pFoundNode = candidate;
    return S_OK;
}

HRESULT CParser::GetNextSibling(LONG pXMLNode, LONG* NewNode, BSTR* bstrOperator, INT* pMore, LONG* pAttributes)
{
    if (!NewNode || !bstrOperator || !pMore || !pAttributes)
        return E_POINTER;
    *pMore = 1;
    Node node = nodeOf(pXMLNode);
    PackageDocument* document = documentOf(node);
    if (!document)
        return E_FAIL;
    Node candidate = document->nextSibling(node);
    for (;;) {
        if (!candidate) {
            *pMore = 0;
            return S_OK;
        }
        *bstrOperator = nameOf(handleOf(candidate));
        if (candidate->type != XML_COMMENT_NODE && candidate->type != XML_DTD_NODE)
            break;
        candidate = document->nextSibling(candidate);
    }
    *NewNode = handleOf(candidate);
    *pAttributes = attributesOf(candidate);
    m_pFoundNode = candidate;
    return S_OK;
}

HRESULT CParser::GetNodeValue(LONG pXMLNode, BSTR* bstrValue)
{
    if (!bstrValue)
        return E_POINTER;
    Node node = nodeOf(pXMLNode);
    if (!node)
        return E_FAIL;
    xmlChar* text = xmlNodeGetContent(node);
    *bstrValue = FromXml(text);
    xmlFree(text);
    return S_OK;
}

HRESULT CParser::GetAttribNameandValue(LONG pAttributes, BSTR* bstrName, BSTR* bstrValue, INT* pMore)
{
    if (!bstrName || !bstrValue || !pMore)
        return E_POINTER;
    *pMore = 0;
    if (pAttributes <= 0 || static_cast<std::size_t>(pAttributes) > m_attributeLists.size())
        return E_INVALIDARG;
    AttributeList& list = m_attributeLists[pAttributes - 1];
    if (!list.alive)
        return E_INVALIDARG;
    std::wstring name, value;
    if (!AttributeAt(list.node, list.position, name, value)) {
        list.alive = false;  // the list is spent: its handle is dead
        return S_OK;
    }
    ++list.position;
    *bstrName = std::move(name);
    *bstrValue = std::move(value);
    *pMore = 1;
    return S_OK;
}

HRESULT CParser::HasChildren(LONG pXMLNode, LONG* bHasChildren)
{
    if (!bHasChildren)
        return E_POINTER;
    *bHasChildren = 0;
    Node node = nodeOf(pXMLNode);
    PackageDocument* document = documentOf(node);
    if (!document)
        return S_OK;
    for (Node child = document->firstChild(node); child; child = document->nextSibling(child))
        if (child->type != XML_TEXT_NODE) {
            *bHasChildren = 1;
            break;
        }
    return S_OK;
}

HRESULT CParser::SetPosition(LONG pXMLNode, LONG* pAttributes)
{
    if (!pAttributes)
        return E_POINTER;
    *pAttributes = attributesOf(nodeOf(pXMLNode));
    return S_OK;
}

HRESULT CParser::FindNextPackage(BSTR strFile, LONG* NextPackageNode)
{
    if (!NextPackageNode)
        return E_POINTER;
    *NextPackageNode = 0;
    if (!m_spXMLDOM)
        return S_FALSE;
    const PackageDocument::PackageMatch match = m_spXMLDOM->packageFor(strFile);
    if (!match.package)
        return S_FALSE;
    *NextPackageNode = handleOf(match.package);
    return S_OK;
}

HRESULT CParser::FindAllSentrels()
{
    m_pSentrelList = m_spXMLDOM ? m_spXMLDOM->elementsNamed(L"Sentrels") : std::vector<Node>{};
    m_sentrelPosition = 0;
    return m_pSentrelList.empty() ? S_FALSE : S_OK;
}

HRESULT CParser::GetNextSentrel(LONG* SentrelNode)
{
    if (!SentrelNode)
        return E_POINTER;
    if (m_sentrelPosition >= m_pSentrelList.size())
        return S_FALSE;
    *SentrelNode = handleOf(m_pSentrelList[m_sentrelPosition++]);
    return S_OK;
}

HRESULT CParser::VerifyXML(BSTR XmltoParse)
{
    // No processor faults to translate here: a fault ends the process's
    // crash handler, not the call.
    if (!m_spXMLDOM)
        return E_FAIL;
    try {
        std::unique_ptr<PackageDocument> document = PackageDocument::Load(XmltoParse);
        const bool parsed = document != nullptr;
        replaceDocument(parsed ? std::move(document) : PackageDocument::Empty());
        return parsed ? S_OK : E_FAIL;
    } catch (const std::exception& e) {
        CKirvaRunTime::Warning(kCatWarning, L"Exception caught in loading XML %s", kirva::AnsiToWide(e.what()));
    } catch (...) {
        CKirvaRunTime::Warning(kCatWarning, L"Unknown Exception caught in loading XML ");
    }
    return E_FAIL;
}

// ---- writing

bool CParser::writing() const { return m_spXMLDOM && m_pActionNode; }

void CParser::queue(const std::wstring& name, const std::wstring& value)
{
    m_pendingAttributes.try_emplace(name, value);  // the first value queued stays
}

void CParser::applyPending(Node element)
{
    for (const auto& [attribute, value] : m_pendingAttributes)
        xmlSetProp(element, BAD_CAST scriptparser::ToXml(attribute).c_str(),
                   BAD_CAST scriptparser::ToXml(value).c_str());
    m_pendingAttributes.clear();
}

HRESULT CParser::step(const wchar_t* name, std::initializer_list<Attribute> attributes, const std::wstring& text)
{
    if (!writing())
        return E_UNEXPECTED;
    for (const auto& [attribute, value] : attributes)
        queue(attribute, value);
    CreateScriptXMLNode(m_pActionNode, name, text);
    return S_OK;
}

void CParser::queuePlace(LONG window, LONG frame, LONG position)
{
    if (window != 0)
        queue(L"Window", Decimal(window));
    if (frame != -1)
        queue(L"Frame", Decimal(frame));
    queue(L"Pos", Decimal(position));
}

CParser::Node CParser::CreateScriptXMLNode(Node parent, const std::wstring& name, const std::wstring& text)
{
    Node element = m_spXMLDOM ? m_spXMLDOM->newElement(name, text) : nullptr;
    if (!element) {
        m_pendingAttributes.clear();
        return nullptr;
    }
    applyPending(element);
    if ((m_bCreatingLoginScript && !m_skeletonNames.count(name)) || !parent) {
        m_spXMLDOM->keepDetached(element);
        return element;
    }
    m_spXMLDOM->appendChild(parent, element);
    return element;
}

HRESULT CParser::InitializeForOutput(BSTR bstrPackageName, BSTR DomainUser, LONG options, LONG bCreatingLoginScript,
                                     BSTR bstrSessionVariables)
{
    std::unique_ptr<PackageDocument> document = PackageDocument::CreateForOutput();
    if (!document) {
        CKirvaRunTime::Warning(kCatWarning, kCreateFailed);
        return E_FAIL;
    }
    replaceDocument(std::move(document));
    m_bCreatingLoginScript = bCreatingLoginScript != 0;
    m_pPackageNode = m_spXMLDOM->newElement(L"Package", L"");
    if (!m_pPackageNode)
        return E_FAIL;
    m_spXMLDOM->keepDetached(m_pPackageNode);
    Node metadata = CreateScriptXMLNode(m_pPackageNode, L"metadata", L"");
    const std::pair<const wchar_t*, std::wstring> entries[] = {
        {L"PackageName", bstrPackageName},
        {L"Author", DomainUser},
        {L"creationdate", CreationDate()},
        {L"warnonurlvalidation", YesNo(options & 0x01)},
        {L"ievisible", L"yes"},
        {L"usehashing", YesNo(options & 0x04)},
        {L"SessionVariables", bstrSessionVariables},
        {L"GenMouseOvers", YesNo(options & 0x08)},
        {L"ConfirmContents", YesNo(options & 0x20)},
        {L"RunSilent", YesNo(options & 0x10)},
        {L"dumpbuffers", L"no"},
        {L"IEVersion", GetIEVersionString()},
    };
    for (const auto& [name, text] : entries)
        CreateScriptXMLNode(metadata, name, text);
    queue(L"NAME", L"Testing Recording");
    queue(L"SCRIPT_ATTEMPTS", L"1");
    Node script = CreateScriptXMLNode(m_pPackageNode, L"SCRIPT", L"");
    m_pActionNode = CreateScriptXMLNode(script, L"ACTION", L"");
    return m_pActionNode ? S_OK : E_FAIL;
}

HRESULT CParser::CreateBrowseToNode(BSTR Url, BSTR bstrFrameUrl)
{
    return step(L"BROWSETO", {{L"TARGETID", bstrFrameUrl}, {L"URLREFERENCE", Url}});
}

HRESULT CParser::DocumentComplete(BSTR Url, BSTR target)
{
    return step(L"DOCUMENTCOMPLETE", {{L"url", Url}, {L"TargetID", target}});
}

HRESULT CParser::CreateNewWindowNode()
{
    return step(L"NEWWINDOW", {});
}

HRESULT CParser::DialogClick(BSTR WindowTitle, BSTR ButtonID)
{
    return step(L"DIALOGCLICK", {{L"WindowTitle", WindowTitle}, {L"ButtonId", ButtonID}});
}

HRESULT CParser::CreateSingleClickNode(BSTR ElementType, LONG positionInAllCollection, BSTR bstrWindowClickedTargetId,
                                       INT /*bNewWindow*/, BSTR bstrMD5Hash, BSTR /*bstrFrameUrl*/)
{
    if (!writing())
        return E_UNEXPECTED;
    if (!bstrWindowClickedTargetId.empty())
        queue(L"TARGETID", bstrWindowClickedTargetId);
    if (m_pPlaceHolderNode) {
        Node click = m_spXMLDOM->newElement(L"SINGLECLICK", L"");
        if (!click) {
            m_pendingAttributes.clear();
            return E_FAIL;
        }
        applyPending(click);
        if (!m_spXMLDOM->replaceChild(m_pActionNode, m_pPlaceHolderNode, click)) {
            m_spXMLDOM->keepDetached(click);
            return S_FALSE;
        }
        m_pClickNode = click;
        m_pPlaceHolderNode = nullptr;
    } else {
        m_pClickNode = CreateScriptXMLNode(m_pActionNode, L"SINGLECLICK", L"");
    }
    if (!m_pClickNode)
        return E_FAIL;
    CreateScriptXMLNode(m_pClickNode, L"ELEMENTTYPE", ElementType);
    CreateScriptXMLNode(m_pClickNode, L"ELEMENTID", Decimal(positionInAllCollection));
    if (!bstrMD5Hash.empty())
        CreateScriptXMLNode(m_pClickNode, L"ELEMENTHASH", bstrMD5Hash);
    return S_OK;
}

HRESULT CParser::CreateMouseOverNode(BSTR tagName, LONG positionInAllCollection, BSTR TargetId)
{
    if (!writing())
        return E_UNEXPECTED;
    queue(L"TargetId", TargetId);
    Node mouseOver = CreateScriptXMLNode(m_pActionNode, L"MOUSEOVER", L"");
    if (!mouseOver)
        return E_FAIL;
    CreateScriptXMLNode(mouseOver, L"ElementType", tagName);
    CreateScriptXMLNode(mouseOver, L"ElementID", Decimal(positionInAllCollection));
    return S_OK;
}

HRESULT CParser::StartForm(BSTR TargetId, INT nPositionInFormsCollectionn)
{
    if (!writing())
        return E_UNEXPECTED;
    if (!TargetId.empty())
        queue(L"TargetId", TargetId);
    queue(L"Pos", Decimal(nPositionInFormsCollectionn));
    m_pFormNode = CreateScriptXMLNode(m_pActionNode, L"Form", L"");
    return m_pFormNode ? S_OK : E_FAIL;
}

HRESULT CParser::FormInput(INT type, INT offsetFromFormStart, BSTR FieldText, BSTR bstrHash)
{
    if (!writing() || !m_pFormNode)
        return E_UNEXPECTED;
    queue(L"Pos", Decimal(offsetFromFormStart));
    if (!bstrHash.empty())
        queue(L"Hash", bstrHash);
    const wchar_t* const kTextFields[] = {L"TextInput", L"TextArea", L"SelectItem", L"button"};
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        CreateScriptXMLNode(m_pFormNode, kTextFields[type], FieldText);
        break;
    case 4:
    case 5:
        queue(L"state", FieldText == L"1" ? L"select" : L"deselect");
        CreateScriptXMLNode(m_pFormNode, type == 4 ? L"checkbox" : L"radiobutton", L"");
        break;
    case 6: {
        // Enciphered under this installation's key: the clear value is
        // never written nor logged.
        std::wstring text = L"UCPSD_FU";
        kirva::crypt::CCrypto crypto;
        CStdStr enciphered;
        if (crypto.encryptString(CStdStr(FieldText), enciphered))
            text += enciphered;
        else
            CKirvaRunTime::Warning(kCatWarning, L"Verify failed at\n%s\nLine %d", kirva::AnsiToWide(__FILE__),
                                   static_cast<int>(__LINE__));
        CreateScriptXMLNode(m_pFormNode, L"Password", text);
        break;
    }
    default:
        m_pendingAttributes.clear();  // no field: its attributes go too
        break;
    }
    return S_OK;
}

HRESULT CParser::CloseForm()
{
    m_pFormNode = nullptr;
    return S_OK;
}

HRESULT CParser::FormSelectIndex(LONG WindowPosition, LONG FramePositionInWindow, LONG positionInAllCollection,
                                 LONG SelectedIndex)
{
    if (!writing())
        return E_UNEXPECTED;
    queuePlace(WindowPosition, FramePositionInWindow, positionInAllCollection);
    return step(L"selecteditem", {}, Decimal(SelectedIndex));
}

HRESULT CParser::FormTextArea(LONG WindowPosition, LONG FramePositionInWindow, LONG positionInAllCollection,
                              BSTR string)
{
    if (!writing())
        return E_UNEXPECTED;
    queuePlace(WindowPosition, FramePositionInWindow, positionInAllCollection);
    return step(L"textarea", {}, string);
}

HRESULT CParser::namedTest(const wchar_t* check, std::initializer_list<Attribute> attributes, const std::wstring& text)
{
    if (!writing())
        return E_UNEXPECTED;
    queue(L"Name", L"Name");
    Node test = CreateScriptXMLNode(m_pActionNode, L"test", L"");
    if (!test)
        return E_FAIL;
    for (const auto& [attribute, value] : attributes)
        queue(attribute, value);
    CreateScriptXMLNode(test, check, text);
    return S_OK;
}

HRESULT CParser::TextTest(BSTR text, BSTR TargetId, LONG checked, LONG presence)
{
    return namedTest(L"TextString",
                     {{L"CS", checked ? L"yes" : L"no"}, {L"Exists", presence ? L"true" : L"false"}, {L"TargetId", TargetId}},
                     text);
}

HRESULT CParser::ImageTest(BSTR TargetId, BSTR imageURL)
{
    return namedTest(L"Image", {{L"TargetId", TargetId}}, imageURL);
}

HRESULT CParser::Datetest(BSTR type, BSTR offsetStr, BSTR Format)
{
    if (!writing())
        return E_UNEXPECTED;
    Node test = CreateScriptXMLNode(m_pActionNode, L"test", L"");
    Node date = test ? CreateScriptXMLNode(test, L"Date", L"") : nullptr;
    if (!date)
        return E_FAIL;
    CreateScriptXMLNode(date, L"Type", type);
    if (offsetStr != L"0")
        CreateScriptXMLNode(date, L"Offset", offsetStr);
    CreateScriptXMLNode(date, L"Format", Format);
    return S_OK;
}

HRESULT CParser::Sleep(INT nSeconds)
{
    return step(L"Sleep", {{L"seconds", Decimal(nSeconds)}});
}

HRESULT CParser::SetTimeOut(INT nSeconds)
{
    return step(L"SetTimeOut", {{L"seconds", Decimal(nSeconds)}});
}

HRESULT CParser::CorviskTarget(BSTR bstrTarget)
{
    if (!writing())
        return E_UNEXPECTED;
    Node target = CreateScriptXMLNode(m_pActionNode, L"TARGETURL", bstrTarget);
    if (target) {
        xmlChar* text = xmlNodeGetContent(target);
        CKirvaRunTime::Trace(kCatCorvisk, L"CorviskTarget value after CreateScriptXMLNode %s", FromXml(text));
        xmlFree(text);
    }
    return S_OK;
}

HRESULT CParser::StartSentrels(BSTR MatchPairName, BSTR path, BSTR sentrelID, BSTR RuleName)
{
    if (!writing())
        return E_UNEXPECTED;
    // A name that can make no element leaves the package as it was.
    Node probe = m_spXMLDOM->newElement(MatchPairName, L"");
    if (!probe) {
        m_pendingAttributes.clear();
        return E_INVALIDARG;
    }
    m_spXMLDOM->keepDetached(probe);
    m_pSentrelsNode = CreateScriptXMLNode(m_pActionNode, L"Sentrels", L"");
    m_pendingAttributes.clear();
    queue(L"Path", path);
    m_pMatchPairNode = CreateScriptXMLNode(m_pSentrelsNode, MatchPairName, L"");
    m_pendingAttributes.clear();
    queue(L"Name", RuleName);
    CreateScriptXMLNode(m_pMatchPairNode, L"SentrelID", sentrelID);
    return S_OK;
}

HRESULT CParser::AddSentrelID(BSTR SentrelID, BSTR RuleName, INT bLast)
{
    if (!writing() || !m_pMatchPairNode)
        return E_UNEXPECTED;
    queue(L"Name", RuleName);
    CreateScriptXMLNode(m_pMatchPairNode, L"SentrelID", SentrelID);
    if (bLast)
        m_pMatchPairNode = nullptr;
    return S_OK;
}

HRESULT CParser::EndSentrels()
{
    m_pSentrelsNode = nullptr;
    return S_OK;
}

HRESULT CParser::SetPlaceHolderNode()
{
    if (!writing())
        return E_UNEXPECTED;
    m_pPlaceHolderNode = CreateScriptXMLNode(m_pActionNode, L"PlaceHolder", L"");
    return S_OK;
}

HRESULT CParser::CreateWaitForNode(BSTR bstrUrl, BSTR bstrWindow, INT nCount, BSTR bstrFrames)
{
    if (!writing())
        return E_UNEXPECTED;
    queue(L"URLReference", bstrUrl);
    queue(L"window", bstrWindow);
    queue(L"Count", Decimal(nCount));
    Node waitFor = CreateScriptXMLNode(m_pActionNode, L"Waitfor", L"");
    if (!waitFor || bstrFrames.empty())
        return S_OK;
    Node frameset = CreateScriptXMLNode(waitFor, L"FRAMESET", L"");
    // Every entry ended by ";" is a frame; text behind the last ";" is dropped.
    for (std::size_t position = 0;;) {
        const std::size_t end = bstrFrames.find(L';', position);
        if (end == std::wstring::npos)
            break;
        CreateScriptXMLNode(frameset, L"FRAME", bstrFrames.substr(position, end - position));
        position = end + 1;
    }
    return S_OK;
}

HRESULT CParser::SaveXMLFile(BSTR* scriptText)
{
    if (!scriptText)
        return E_POINTER;
    if (!m_spXMLDOM)
        return E_UNEXPECTED;
    if (m_pPackageNode && !m_pPackageNode->parent)
        m_spXMLDOM->appendChild(m_spXMLDOM->documentNode(), m_pPackageNode);
    try {
        *scriptText = m_spXMLDOM->xml();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
