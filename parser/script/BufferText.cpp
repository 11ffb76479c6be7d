#include "parser/script/BufferText.h"

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"

#include <stdexcept>

namespace parser {

std::wstring BufferText(IAggregateData::CaddyBuffer& buffer)
{
    const CDynBinBuffer* wide = buffer.content(kWideForm);
    if (!wide)
        throw std::runtime_error("The buffer has no text form.");
    // The form is UTF-16 by contract; the buffer's own Unicode guess would
    // misread short texts.
    const std::size_t units = kirva::Utf16LEUnitsBeforeZero(wide->data(), wide->size() / 2);
    std::wstring text = kirva::Utf16LEToWide(wide->data(), units * 2);
    if (!text.empty() && text.front() == L'\xFEFF')
        text.erase(0, 1);
    return text;
}

}  // namespace parser
