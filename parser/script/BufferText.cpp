#include "parser/script/BufferText.h"

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <stdexcept>

namespace parser {

std::optional<std::wstring_view> TextForm(IAggregateData::CaddyBuffer& buffer, std::wstring& storage)
{
    if (auto* own = dynamic_cast<CDataCaddy::CaddyBufferImpl*>(&buffer))
        return std::wstring_view(own->text());
    // The form is UTF-16 by contract; the buffer's own Unicode guess would
    // misread short texts.
    const CDynBinBuffer* wide = buffer.content(kWideForm);
    if (!wide)
        return std::nullopt;
    storage = kirva::Utf16LEToWideBeforeZero(wide->data(), wide->size());
    return std::wstring_view(storage);
}

std::wstring BufferText(IAggregateData::CaddyBuffer& buffer)
{
    std::wstring storage;
    std::optional<std::wstring_view> text = TextForm(buffer, storage);
    if (!text)
        throw std::runtime_error("The buffer has no text form.");
    if (!text->empty() && text->front() == L'\xFEFF')
        text->remove_prefix(1);
    return std::wstring(*text);
}

}  // namespace parser
