#include "parser/script/BufferText.h"

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <stdexcept>

namespace parser {

std::optional<std::wstring> TextForm(IAggregateData::CaddyBuffer& buffer)
{
    if (auto* own = dynamic_cast<CDataCaddy::CaddyBufferImpl*>(&buffer))
        return own->text();
    // The form is UTF-16 by contract; the buffer's own Unicode guess would
    // misread short texts.
    const CDynBinBuffer* wide = buffer.content(kWideForm);
    if (!wide)
        return std::nullopt;
    return kirva::Utf16LEToWideBeforeZero(wide->data(), wide->size());
}

std::wstring BufferText(IAggregateData::CaddyBuffer& buffer)
{
    std::optional<std::wstring> text = TextForm(buffer);
    if (!text)
        throw std::runtime_error("The buffer has no text form.");
    if (!text->empty() && text->front() == L'\xFEFF')
        text->erase(0, 1);
    return std::move(*text);
}

}  // namespace parser
