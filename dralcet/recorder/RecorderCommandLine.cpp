#include "dralcet/recorder/RecorderCommandLine.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cwchar>

namespace dralcet::recorder {

namespace {

// Leading blanks, a sign, digits up to the first other character; 0 without
// digits. The word keeps its low 32 bits.
LONG DecimalOf(const std::wstring& text)
{
    return static_cast<LONG>(static_cast<DWORD>(std::wcstoll(text.c_str(), nullptr, 10)));
}

// Split at line feeds; empty values take no place.
std::vector<std::wstring> ValuesOf(const std::wstring& block)
{
    std::vector<std::wstring> values;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find(L'\n', start);
        if (end == std::wstring::npos)
            end = block.size();
        if (end > start)
            values.push_back(block.substr(start, end - start));
        start = end + 1;
    }
    return values;
}

}  // namespace

std::wstring DefaultOutputFile()
{
    return kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/RecordingOutputFile.xml";
}

RecordingParameters ParseRecorderArguments(const std::vector<std::wstring>& arguments)
{
    RecordingParameters parameters;
    if (arguments.empty()) {
        parameters.outputFile = DefaultOutputFile();
        return parameters;
    }
    parameters.outputFile = arguments[0];
    if (arguments.size() > 1)
        parameters.options = DecimalOf(arguments[1]);
    if (arguments.size() > 2) {
        const std::vector<std::wstring> values = ValuesOf(arguments[2]);
        std::wstring* fields[] = {&parameters.startUrl, &parameters.packageName, &parameters.domainUser,
                                  &parameters.sessionVariables};
        for (std::size_t i = 0; i < values.size() && i < 4; ++i) {
            // The launch puts the name between double quotes, which a Windows
            // command line would have taken away (wherever the values moved it).
            std::wstring value = values[i];
            if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
                value = value.substr(1, value.size() - 2);
            *fields[i] = value;
        }
    }
    return parameters;
}

}  // namespace dralcet::recorder
