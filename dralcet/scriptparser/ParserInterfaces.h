// The script package parser's COM identity and interface, as the player and
// the recorder compile against it. Nodes and attribute lists cross as 32-bit
// handles owned by the parser object; 0 is no node and no attributes.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// Methods after the seven of IDispatch, in table order. The last two follow
// the type library's methods in the table only (no dispatch id).
#define KIRVA_IPARSER(M)                                                                                          \
    M(Initialize, (BSTR bstrFileName, LONG* XMLNode), (bstrFileName, XMLNode))                                    \
    M(GetNextSibling, (LONG pXMLNode, LONG* NewNode, BSTR* bstrOperator, INT* pMore, LONG* pAttributes),          \
      (pXMLNode, NewNode, bstrOperator, pMore, pAttributes))                                                      \
    M(GetChild, (LONG pXMLNode, LONG* NewNode, BSTR* Operand, INT* pMore, LONG* pAttributes),                     \
      (pXMLNode, NewNode, Operand, pMore, pAttributes))                                                           \
    M(GetNodeValue, (LONG pXMLNode, BSTR* bstrValue), (pXMLNode, bstrValue))                                      \
    M(GetAttribNameandValue, (LONG pAttributes, BSTR* bstrName, BSTR* bstrValue, INT* pMore),                     \
      (pAttributes, bstrName, bstrValue, pMore))                                                                  \
    M(InitializeForOutput,                                                                                        \
      (BSTR bstrPackageName, BSTR DomainUser, LONG options, LONG bCreatingLoginScript, BSTR bstrSessionVariables), \
      (bstrPackageName, DomainUser, options, bCreatingLoginScript, bstrSessionVariables))                         \
    M(CreateBrowseToNode, (BSTR Url, BSTR bstrFrameUrl), (Url, bstrFrameUrl))                                     \
    M(CreateSingleClickNode,                                                                                      \
      (BSTR ElementType, LONG positionInAllCollection, BSTR bstrWindowClickedTargetId, INT bNewWindow,            \
       BSTR bstrMD5Hash, BSTR bstrFrameUrl),                                                                      \
      (ElementType, positionInAllCollection, bstrWindowClickedTargetId, bNewWindow, bstrMD5Hash, bstrFrameUrl))  \
    M(CreateMouseOverNode, (BSTR tagName, LONG positionInAllCollection, BSTR TargetId),                           \
      (tagName, positionInAllCollection, TargetId))                                                               \
    M(HasChildren, (LONG pXMLNode, LONG* bHasChildren), (pXMLNode, bHasChildren))                                 \
    M(SaveXMLFile, (BSTR * scriptText), (scriptText))                                                             \
    M(StartForm, (BSTR TargetId, INT nPositionInFormsCollectionn), (TargetId, nPositionInFormsCollectionn))       \
    M(CloseForm, (), ())                                                                                          \
    M(FormSelectIndex,                                                                                            \
      (LONG WindowPosition, LONG FramePositionInWindow, LONG positionInAllCollection, LONG SelectedIndex),        \
      (WindowPosition, FramePositionInWindow, positionInAllCollection, SelectedIndex))                            \
    M(FormTextArea,                                                                                               \
      (LONG WindowPosition, LONG FramePositionInWindow, LONG positionInAllCollection, BSTR string),               \
      (WindowPosition, FramePositionInWindow, positionInAllCollection, string))                                   \
    M(TextTest, (BSTR text, BSTR TargetId, LONG checked, LONG presence), (text, TargetId, checked, presence))     \
    M(SetPosition, (LONG pXMLNode, LONG* pAttributes), (pXMLNode, pAttributes))                                   \
    M(DocumentComplete, (BSTR Url, BSTR target), (Url, target))                                                   \
    M(FormInput, (INT type, INT offsetFromFormStart, BSTR FieldText, BSTR bstrHash),                              \
      (type, offsetFromFormStart, FieldText, bstrHash))                                                           \
    M(DialogClick, (BSTR WindowTitle, BSTR ButtonID), (WindowTitle, ButtonID))                                    \
    M(ImageTest, (BSTR TargetId, BSTR imageURL), (TargetId, imageURL))                                            \
    M(Datetest, (BSTR type, BSTR offsetStr, BSTR Format), (type, offsetStr, Format))                              \
    M(Sleep, (INT nSeconds), (nSeconds))                                                                          \
    M(SetTimeOut, (INT nSeconds), (nSeconds))                                                                     \
    M(CorviskTarget, (BSTR bstrTarget), (bstrTarget))                                                             \
    M(StartSentrels, (BSTR MatchPairName, BSTR path, BSTR sentrelID, BSTR RuleName),                              \
      (MatchPairName, path, sentrelID, RuleName))                                                                 \
    M(AddSentrelID, (BSTR SentrelID, BSTR RuleName, INT bLast), (SentrelID, RuleName, bLast))                     \
    M(EndSentrels, (), ())                                                                                        \
    M(FindAllSentrels, (), ())                                                                                    \
    M(GetNextSentrel, (LONG * SentrelNode), (SentrelNode))                                                        \
    M(SetPlaceHolderNode, (), ())                                                                                 \
    M(VerifyXML, (BSTR XmltoParse), (XmltoParse))                                                                 \
    M(FindNextPackage, (BSTR strFile, LONG* NextPackageNode), (strFile, NextPackageNode))                         \
    M(CreateWaitForNode, (BSTR bstrUrl, BSTR bstrWindow, INT nCount, BSTR bstrFrames),                            \
      (bstrUrl, bstrWindow, nCount, bstrFrames))                                                                  \
    M(CreateNewWindowNode, (), ())
KIRVA_REMOTE_INTERFACE(IParser, IDispatch, "{ACCB62D9-6480-4EF9-8005-312B523F6ED5}", KIRVA_IPARSER);

namespace scriptparser_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{CF4BC3F5-EAF3-49DB-8A0C-B64FB9FC3FE2}");
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{A3AD6E50-DAD9-43B4-856F-B44FAC5CCF0B}");
inline constexpr const wchar_t* kProgId = L"ScriptParser.Parser_vt.2";
inline constexpr const wchar_t* kVersionIndependentProgId = L"ScriptParser.Parser_vt";
// The registration's display name; the type library calls the class "Parser Class".
inline constexpr const wchar_t* kDescription = L"Parser_vt Class";
inline constexpr const wchar_t* kTypeLibName = L"ScriptParser 2.0 Type Library";
inline constexpr const wchar_t* kTypeLibVersion = L"2.0";
inline constexpr const wchar_t* kRuntimeKey = L"Software\\KIRVA Software Inc.\\ScriptParser";
}  // namespace scriptparser_identity
