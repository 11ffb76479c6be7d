// The form step: the fields of one form are filled as the recorder captured
// them, each found by its position (and, for inputs and lists, its hash).
// Passwords stored enciphered are deciphered for the browser only: every
// report shows a mask in their place.
#include "common/crypt/CCrypto.h"
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/NavigationWait.h"
#include "dralcet/player/StepText.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <openssl/crypto.h>

namespace dralcet {
namespace {

constexpr DWORD kCatForms = 0x40000000;
constexpr DWORD kCatLoads = 0x10;

constexpr const wchar_t* kCipherPrefix = L"UCPSD_FU";
// What reports show of any password, plain or enciphered.
constexpr const wchar_t* kPasswordMask = L"********";

constexpr const wchar_t* kNoWindowText = L"Unable to locate browser window: %s";
constexpr const wchar_t* kNoWindowDetails = L"Form Completion. The specified target id does not exist.";
constexpr const wchar_t* kFormOperation = L"Form";
constexpr const wchar_t* kInsertFailedDetails = L"Failed to insert \"%s\" in window %s, at position: %d";

enum class Field { TextInput, Password, SelectItem, TextArea, CheckBox, RadioButton };

struct FieldKind
{
    const wchar_t* name;
    Field field;
    const wchar_t* operation;
};
constexpr FieldKind kFields[] = {
    {L"textinput", Field::TextInput, L"TextInput"},   {L"password", Field::Password, L"TextInput"},
    {L"selectitem", Field::SelectItem, L"SelectItem"}, {L"textarea", Field::TextArea, L"TextArea"},
    {L"checkbox", Field::CheckBox, L"CheckBox"},       {L"radiobutton", Field::RadioButton, L"RadioButton"},
};

const FieldKind* KindOf(const std::wstring& name)
{
    for (const FieldKind& kind : kFields)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// The password a stored value stands for: an enciphered one deciphered (an
// empty text when that fails), any other as it stands.
std::wstring PlainPassword(const std::wstring& stored)
{
    const std::wstring prefix = kCipherPrefix;
    if (stored.compare(0, prefix.size(), prefix) != 0)
        return stored;
    kirva::crypt::CCrypto crypto;
    CStdStr plain;
    if (!crypto.init() || !crypto.decryptString(CStdStr(stored.substr(prefix.size())), plain)) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", L"interpreter", __LINE__);
        return {};
    }
    return plain;
}

void Forget(std::wstring& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

}  // namespace

bool CInterpreter::DoForms(LONG node, LONG attributes)
{
    CKirvaRunTime::Trace(kCatForms, L"CInterpreter::DoForms()");
    AttributeMap map;
    ReadAttributes(attributes, map);
    const std::wstring targetId = map.targetId();

    // The step that follows is left to the action walk; it only says whether
    // the form sends the browser to another page.
    bool expectsLoad = false;
    {
        LONG next = 0, nextAttributes = 0;
        BSTR name;
        INT more = 0;
        if (m_parser && m_parser->GetNextSibling(node, &next, &name, &more, &nextAttributes) == S_OK && more &&
            next > 0 && kirva::AsciiLower(name) == L"documentcomplete") {
            AttributeMap ignored;
            expectsLoad = ReadAttributes(nextAttributes, ignored);
        }
    }
    if (auto* table = TargetTable())
        table->SetExpectedDocCompletes(expectsLoad ? 1 : 0);

    const browser::WindowPtr window = GetBrowserPointer(targetId);
    if (!window) {
        CKirvaRunTime::Trace(kCatForms, L"Unable to get browser pointer for tstrTargetId %s", targetId);
        const std::wstring text = kirva::fmt::Wide(kNoWindowText, targetId);
        ReportAction(EscapeXmlValue(text), text, false, ElementStamp(), L"n/a");
        RecordFailedOperation(kFormOperation, kNoWindowDetails);
        return false;
    }
    const browser::DocumentPtr document = window->Document();
    if (!document) {
        CKirvaRunTime::Error(L"Internal Error Getting DOM Document pointer");
        return false;
    }
    browser::CBrowserActions actions = BrowserActions();

    bool result = false;
    bool ended = false;
    LONG field = 0, fieldAttributes = 0;
    BSTR fieldName;
    INT more = 1;
    HRESULT hr = m_parser->GetChild(node, &field, &fieldName, &more, &fieldAttributes);
    while (!ended && hr == S_OK && more && field > 0) {
        AttributeMap values;
        const FieldKind* kind = KindOf(kirva::AsciiLower(fieldName));
        if (kind && ReadAttributes(fieldAttributes, values)) {
            const std::wstring& pos = values[L"pos"];
            const int position = PackageNumber(pos);
            const std::wstring& hash = values[L"hash"];
            BSTR value;
            const bool hasValue = m_parser->GetNodeValue(field, &value) == S_OK;
            const std::wstring text = hasValue ? std::wstring(value) : std::wstring();
            const bool usable = hasValue && !pos.empty();
            const bool select = kirva::CompareNoCase(values[L"state"], L"select") == 0;
            std::wstring entry;
            std::wstring shown = text;
            switch (kind->field) {
            case Field::TextInput:
                if (usable)
                    result = actions.InsertTextIntoForm(document.get(), position, text, hash);
                entry = kirva::fmt::Wide(L"Inserting Text \"%s\" into TargetId %s + Pos %d", text, targetId, position);
                break;
            case Field::Password: {
                shown = kPasswordMask;
                if (usable) {
                    std::wstring plain = PlainPassword(text);
                    result = actions.InsertPasswordIntoForm(document.get(), position, plain, hash);
                    Forget(plain);
                }
                entry = kirva::fmt::Wide(L"Inserting Password: \"%s\" into TargetId %s + Pos %d", shown, targetId,
                                         position);
                break;
            }
            case Field::SelectItem:
                if (usable)
                    result = actions.SelectPullDownItem(document.get(), position, PackageNumber(text), hash);
                entry = kirva::fmt::Wide(L"Selecting PulldownItem %d into TargetId: %s + Pos %d", PackageNumber(text),
                                         targetId, position);
                break;
            case Field::TextArea:
                if (usable)
                    result = actions.InsertIntoTextArea(document.get(), position, text);
                entry = kirva::fmt::Wide(L"Inserting Text \"%s\" into TargetId: %s at  position %d.", text, targetId,
                                         position);
                break;
            case Field::CheckBox:
                result = actions.ChangeCheckBoxState(document.get(), position, select);
                entry = kirva::fmt::Wide(select ? L"Selecting Checkbox in TargetId: %s + Pos %d"
                                                : L"DeSelecting Checkbox in TargetId: %s + Pos %d",
                                         targetId, position);
                break;
            case Field::RadioButton:
                result = actions.SelectRadioButton(document.get(), position, select);
                entry = kirva::fmt::Wide(select ? L"Selecting RadioButton in TargetId: %s + Pos %d"
                                                : L"DeSelecting RadioButton in TargetId: %s + Pos %d",
                                         targetId, position);
                break;
            }
            ReportAction(EscapeXmlValue(entry), entry, result, ElementStamp(), L"n/a");
            if (!result) {
                m_errorText = entry;
                if (kind->field == Field::TextInput || kind->field == Field::Password) {
                    RecordFailedOperation(kind->operation,
                                          kirva::fmt::Wide(kInsertFailedDetails, shown, targetId, position));
                } else {
                    // A list, area or box that cannot be set ends the form.
                    RecordFailedOperation(kind->operation, entry);
                    ended = true;
                }
            }
        }
        more = 0;
        if (!ended)
            hr = m_parser->GetNextSibling(field, &field, &fieldName, &more, &fieldAttributes);
    }
    if (ended)
        return false;
    if (expectsLoad) {
        if (WaitForNavigationToComplete(window) == kNavigationDone)
            CKirvaRunTime::Trace(kCatLoads, L"CInterpreter::DoForm() - Browser has loaded. Continuing Navigation");
        else
            CKirvaRunTime::Trace(kCatLoads, L"CInterpreter::DoForm() - Waiting for Stop Requested");
    }
    return result;
}

}  // namespace dralcet
