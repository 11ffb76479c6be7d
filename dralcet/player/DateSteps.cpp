// The date tests: today's date shifted by an offset, or the n-th business day
// before or after today, written in the script's date notation and looked
// for on the page of a window.
#include "dralcet/player/DateSteps.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/browser/BusinessDayCalendar.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/StepText.h"
#include "platform/core/Format.h"

#include <cwchar>
#include <mutex>

namespace dralcet {
namespace {

constexpr DWORD kCatDates = 0x40000000;

constexpr const wchar_t* kUnknownWindowText = L"Date Test - Script specified unknown window: %s.";
constexpr const wchar_t* kNoDocumentText = L"Internal Error Getting DOM Document pointer.";
constexpr const wchar_t* kTodayOperation = L"TodayDateTest";
constexpr const wchar_t* kBusinessOperation = L"Last Business Day Test";
constexpr const wchar_t* kTodayFailedText = L"Today Test failed looking for date: %s";
constexpr const wchar_t* kBusinessFailedText = L"The Business Day Test for \"%s\" failed.";
constexpr const wchar_t* kTodayActionText = L"Date Test (Today) for \"%s\" in window %s.";
constexpr const wchar_t* kBusinessActionText = L"The Business Day Test(%s)  for \"%s\" in window %s.";

const wchar_t* const kDays[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                  L"July",    L"August",   L"September", L"October", L"November", L"December"};

std::mutex& ClockLock()
{
    static std::mutex lock;
    return lock;
}
DateClock& Clock()
{
    static DateClock clock;
    return clock;
}

// The script's codes and the conversions they stand for.
struct DateCode
{
    const wchar_t* code;
    const wchar_t* conversion;
};
constexpr DateCode kCodes[] = {
    {L"dd", L"%d"}, {L"DD", L"%A"}, {L"sd", L"%-d"}, {L"mm", L"%m"}, {L"MM", L"%B"},
    {L"am", L"%b"}, {L"sm", L"%-m"}, {L"yy", L"%y"}, {L"YY", L"%Y"}, {L"sy", L"%-y"},
};

std::wstring Number(int value, bool padded, int width = 2)
{
    wchar_t text[16];
    if (padded)
        std::swprintf(text, 16, L"%0*d", width, value);
    else
        std::swprintf(text, 16, L"%d", value);
    return text;
}

std::tm LocalNow()
{
    const std::time_t now = DateTestNow();
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

// The page a date test looks at; none (with the step's report) when the
// window or its document is missing.
browser::DocumentPtr PageOfDateTest(CInterpreter& interpreter, const std::wstring& targetId, const wchar_t* operation,
                                    const std::wstring& stamp)
{
    const browser::WindowPtr window = interpreter.GetBrowserPointer(targetId);
    if (!window) {
        const StepText text = FillStepText(kUnknownWindowText, {targetId});
        interpreter.ReportAction(text.markup, text.plain, false, stamp, L"n/a");
        interpreter.SetErrorText(text.plain);
        interpreter.RecordFailedOperation(operation, text.plain);
        return nullptr;
    }
    browser::DocumentPtr document = window->Document();
    if (!document) {
        if (interpreter.logger())
            interpreter.logger()->WriteXMLComment(kNoDocumentText);
        interpreter.RecordFailedOperation(operation, kNoDocumentText);
    }
    return document;
}

// Looks for the expected date on the page and reports the step.
bool LookForDate(CInterpreter& interpreter, browser::DomDocument& document, const std::wstring& date,
                 const wchar_t* passedTrace, const wchar_t* failedText, const StepText& action,
                 const wchar_t* operation, const std::wstring& stamp)
{
    browser::CBrowserActions actions;
    const bool passed = actions.PresenceOfText(&document, false, date);
    if (passed) {
        CKirvaRunTime::Trace(kCatDates, passedTrace, date);
    } else {
        CKirvaRunTime::Trace(kCatDates, L"Date Test for :%s failed\n", date);
        interpreter.SetErrorText(kirva::fmt::Wide(failedText, date));
    }
    interpreter.ReportAction(action.markup, action.plain, passed, stamp, L"n/a");
    if (!passed)
        interpreter.RecordFailedOperation(operation, action.plain);
    return passed;
}

}  // namespace

void SetDateClock(DateClock clock)
{
    std::lock_guard guard(ClockLock());
    Clock() = std::move(clock);
}

std::time_t DateTestNow()
{
    std::lock_guard guard(ClockLock());
    return Clock() ? Clock()() : std::time(nullptr);
}

std::wstring FormatDate(const std::tm& date, const std::wstring& format)
{
    std::wstring out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        bool padded = true;
        std::size_t at = i + 1;
        if (format[at] == L'-' && at + 1 < format.size()) {
            padded = false;
            ++at;
        }
        const wchar_t conversion = format[at];
        const int weekday = ((date.tm_wday % 7) + 7) % 7;
        const int month = ((date.tm_mon % 12) + 12) % 12;
        switch (conversion) {
        case L'A': out += kDays[weekday]; break;
        case L'a': out += std::wstring(kDays[weekday]).substr(0, 3); break;
        case L'B': out += kMonths[month]; break;
        case L'b': out += std::wstring(kMonths[month]).substr(0, 3); break;
        case L'd': out += Number(date.tm_mday, padded); break;
        case L'm': out += Number(date.tm_mon + 1, padded); break;
        case L'y': out += Number(((date.tm_year + 1900) % 100 + 100) % 100, padded); break;
        case L'Y': out += Number(date.tm_year + 1900, false); break;
        case L'j': out += Number(date.tm_yday + 1, padded, 3); break;
        case L'%': out += L'%'; break;
        default: {
            const std::wstring one = format.substr(i, at - i + 1);
            wchar_t buffer[256];
            const std::size_t written = std::wcsftime(buffer, 256, one.c_str(), &date);
            out.append(buffer, written);
        }
        }
        i = at;
    }
    return out;
}

std::wstring CInterpreter::ConvertDateFormat(const std::wstring& format)
{
    std::wstring out;
    for (std::size_t i = 0; i < format.size();) {
        bool matched = false;
        if (i + 1 < format.size())
            for (const DateCode& code : kCodes)
                if (format.compare(i, 2, code.code) == 0) {
                    out += code.conversion;
                    i += 2;
                    matched = true;
                    break;
                }
        if (matched)
            continue;
        // A plain "%" stands for itself, not for a conversion.
        out += format[i] == L'%' ? L"%%" : std::wstring(1, format[i]);
        ++i;
    }
    return out;
}

std::tm CInterpreter::ApplyDateOffset(std::tm time, const std::wstring& offset)
{
    if (offset.size() < 3)
        return time;
    const int n = PackageNumber(offset.substr(1, offset.size() - 2));
    const wchar_t sign = offset.front();
    const wchar_t unit = offset.back();
    if (sign != L'+' && sign != L'-')
        return time;
    const int by = sign == L'+' ? n : -n;
    if (unit == L'd')
        time.tm_mday += by;
    else if (unit == L'm')
        time.tm_mon += by;
    else if (unit == L'y')
        time.tm_year += by;
    // Normalised as a calendar date: 31 January + 1 month is 3 March (in a
    // common year), and no change of summer time moves the day.
    std::tm shifted = time;
    shifted.tm_isdst = 0;
    const std::time_t seconds = ::timegm(&shifted);
    std::tm out{};
    ::gmtime_r(&seconds, &out);
    out.tm_isdst = time.tm_isdst;
    return out;
}

bool CInterpreter::DoToday(const std::wstring& format, const std::wstring& offset, const std::wstring& targetId)
{
    CKirvaRunTime::Trace(kCatDates, L"CInterpreter::DoToday");
    const std::wstring stamp = ElementStamp();
    const browser::DocumentPtr document = PageOfDateTest(*this, targetId, kTodayOperation, stamp);
    if (!document)
        return false;
    std::tm now = LocalNow();
    if (!offset.empty())
        now = ApplyDateOffset(now, offset);
    const std::wstring date = FormatDate(now, ConvertDateFormat(format));
    return LookForDate(*this, *document, date, L"Today for :%s passed\n", kTodayFailedText,
                       FillStepText(kTodayActionText, {date, targetId}), kTodayOperation, stamp);
}

bool CInterpreter::DoBusinessDate(const std::wstring& format, const std::wstring& givenOffset,
                                  const std::wstring& holiday, const std::wstring& targetId)
{
    CKirvaRunTime::Trace(kCatDates, L"CInterpreter::DoBusinessDate");
    const std::wstring stamp = ElementStamp();
    const std::wstring offset = givenOffset.empty() ? std::wstring(L"-0d") : givenOffset;
    const wchar_t sign = offset.front();
    const int n = offset.size() > 2 ? PackageNumber(offset.substr(1, offset.size() - 2)) : 0;
    const browser::DocumentPtr document = PageOfDateTest(*this, targetId, kBusinessOperation, stamp);
    if (!document)
        return false;
    const std::wstring today = FormatDate(LocalNow(), L"%d/%m/%Y");
    browser::CBusinessDayCalendar calendar;
    if (!holiday.empty())
        calendar.LoadHolidays(holiday);
    // The calendar finds the day; its names are written here, in English.
    const std::wstring day = sign == L'-' ? calendar.GetPreviousBusinessDay(today, L"%d/%m/%Y", n)
                                          : calendar.GetNextBusinessDay(today, L"%d/%m/%Y", n);
    const std::wstring date =
        FormatDate(browser::CBusinessDayCalendar::ParseDate(day.c_str()), ConvertDateFormat(format));
    CKirvaRunTime::Trace(kCatDates, L"Date Test for BD from today(%s) = %s \n", today, date);
    return LookForDate(*this, *document, date, L"Date Test for :%s passed\n", kBusinessFailedText,
                       FillStepText(kBusinessActionText, {offset, date, targetId}), kBusinessOperation, stamp);
}

}  // namespace dralcet
