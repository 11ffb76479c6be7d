#include "platform/core/Format.h"

#include "platform/core/TextConv.h"

#include <cstdio>
#include <cwchar>

namespace kirva::fmt {
namespace {

struct Spec
{
    std::string flags;
    int width = -1;
    int precision = -1;
    enum class Length { None, Short, Long, LongLong, Size } length = Length::None;
    bool wideOverride = false;    // 'l' or 'w' on a string or character
    bool narrowOverride = false;  // 'h' on a string or character
    char conv = 0;
};

// Text and padding of one string directive; precision cuts, width pads.
template <class Out>
void PadText(Out& out, const Spec& s, std::basic_string_view<typename Out::value_type> text)
{
    if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size())
        text = text.substr(0, static_cast<std::size_t>(s.precision));
    const bool left = s.flags.find('-') != std::string::npos;
    const std::size_t pad = s.width > 0 && static_cast<std::size_t>(s.width) > text.size() ? s.width - text.size() : 0;
    if (!left)
        out.append(pad, ' ');
    out.append(text);
    if (left)
        out.append(pad, ' ');
}

std::string NumberText(const Spec& s, const FormatArg* arg)
{
    std::string f = "%" + s.flags;
    if (s.width >= 0)
        f += std::to_string(s.width);
    if (s.precision >= 0)
        f += "." + std::to_string(s.precision);

    char buf[512];
    const char conv = s.conv;
    auto emit = [&](auto value, const char* lengthMod) {
        const std::string full = f + lengthMod + conv;
        const int n = std::snprintf(buf, sizeof buf, full.c_str(), value);
        if (n < 0)
            return std::string();
        if (static_cast<std::size_t>(n) < sizeof buf)
            return std::string(buf, static_cast<std::size_t>(n));
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), full.c_str(), value);
        big.resize(static_cast<std::size_t>(n));
        return big;
    };

    if (!arg)
        return std::string();
    if (conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G' || conv == 'a' ||
        conv == 'A') {
        double d = arg->kind == FormatArg::Kind::Double     ? arg->d
                   : arg->kind == FormatArg::Kind::Signed   ? static_cast<double>(arg->i)
                   : arg->kind == FormatArg::Kind::Unsigned ? static_cast<double>(arg->u)
                                                            : 0.0;
        return emit(d, "");
    }
    if (conv == 'p') {
        const void* p = arg->kind == FormatArg::Kind::Pointer ? arg->p
                        : arg->kind == FormatArg::Kind::Wide  ? static_cast<const void*>(arg->ws)
                        : arg->kind == FormatArg::Kind::Narrow ? static_cast<const void*>(arg->ns)
                                                               : reinterpret_cast<const void*>(arg->u);
        // Windows prints pointers as 8 (32-bit) or 16 upper-case hex digits without "0x".
        std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
        return buf;
    }

    unsigned long long raw = 0;
    switch (arg->kind) {
    case FormatArg::Kind::Signed: raw = static_cast<unsigned long long>(arg->i); break;
    case FormatArg::Kind::Unsigned: raw = arg->u; break;
    case FormatArg::Kind::Double: raw = static_cast<unsigned long long>(static_cast<long long>(arg->d)); break;
    case FormatArg::Kind::Pointer: raw = reinterpret_cast<std::uintptr_t>(arg->p); break;
    default: return std::string();
    }
    const bool isSigned = conv == 'd' || conv == 'i';
    // Without a length modifier an integer directive reads a 32-bit int, as on Windows.
    switch (s.length) {
    case Spec::Length::Short:
        return isSigned ? emit(static_cast<int>(static_cast<short>(raw)), "")
                        : emit(static_cast<unsigned>(static_cast<unsigned short>(raw)), "");
    case Spec::Length::LongLong:
    case Spec::Length::Size:
        return isSigned ? emit(static_cast<long long>(raw), "ll") : emit(raw, "ll");
    default:
        return isSigned ? emit(static_cast<int>(static_cast<std::int32_t>(raw)), "")
                        : emit(static_cast<unsigned>(static_cast<std::uint32_t>(raw)), "");
    }
}

// Reads one directive after '%'; returns the position after it.
template <class Ch>
std::size_t ParseSpec(std::basic_string_view<Ch> f, std::size_t i, Spec& s, std::span<const FormatArg> args,
                      std::size_t& next)
{
    auto takeInt = [&](int& target) {
        if (i < f.size() && f[i] == '*') {
            ++i;
            target = next < args.size() && args[next].kind != FormatArg::Kind::Double ? static_cast<int>(args[next].i) : 0;
            ++next;
            return;
        }
        if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
            target = 0;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9')
                target = target * 10 + (f[i++] - '0');
        }
    };
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0'))
        s.flags += static_cast<char>(f[i++]);
    takeInt(s.width);
    if (s.width < -1) {  // a negative '*' width means left-justified
        s.flags += '-';
        s.width = -s.width;
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        s.precision = 0;
        takeInt(s.precision);
        if (s.precision < 0)
            s.precision = -1;
    }
    while (i < f.size()) {
        const Ch c = f[i];
        if (c == 'h') {
            s.length = Spec::Length::Short;
            s.narrowOverride = true;
            ++i;
        } else if (c == 'l') {
            s.length = s.length == Spec::Length::Long ? Spec::Length::LongLong : Spec::Length::Long;
            s.wideOverride = true;
            ++i;
        } else if (c == 'w') {
            s.wideOverride = true;
            ++i;
        } else if (c == 'L' || c == 'q' || c == 'j') {
            s.length = Spec::Length::LongLong;
            ++i;
        } else if (c == 'z' || c == 't') {
            s.length = Spec::Length::Size;
            ++i;
        } else if (c == 'I') {
            auto at = [&](std::size_t k, char ch) { return k < f.size() && f[k] == static_cast<Ch>(ch); };
            if (at(i + 1, '6') && at(i + 2, '4')) {
                s.length = Spec::Length::LongLong;
                i += 3;
            } else if (at(i + 1, '3') && at(i + 2, '2')) {
                i += 3;
            } else {
                s.length = Spec::Length::Size;
                ++i;
            }
        } else {
            break;
        }
    }
    if (i < f.size())
        s.conv = static_cast<char>(f[i++]);
    return i;
}

template <class Out>
Out FormatImpl(std::basic_string_view<typename Out::value_type> f, std::span<const FormatArg> args)
{
    using Ch = typename Out::value_type;
    constexpr bool wideFormat = sizeof(Ch) == sizeof(wchar_t);
    Out out;
    out.reserve(f.size() + 16 * args.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < f.size();) {
        const Ch c = f[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        Spec s;
        i = ParseSpec(f, i + 1, s, args, next);
        const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
        if (s.conv == 0)
            break;
        ++next;
        switch (s.conv) {
        case 's':
        case 'S':
        case 'Z': {
            // Which width the argument has does not matter: we hold its type. The
            // directive's width only mattered to Windows for reading it.
            if (!arg) {
                PadText(out, s, std::basic_string_view<Ch>());
                break;
            }
            if (arg->kind == FormatArg::Kind::Wide || arg->kind == FormatArg::Kind::Narrow) {
                const bool isNull = arg->kind == FormatArg::Kind::Wide ? arg->ws == nullptr : arg->ns == nullptr;
                if (isNull) {
                    const Out nul{'(', 'n', 'u', 'l', 'l', ')'};
                    PadText(out, s, std::basic_string_view<Ch>(nul));
                } else if constexpr (wideFormat) {
                    if (arg->kind == FormatArg::Kind::Wide)
                        PadText(out, s, std::wstring_view(arg->ws, arg->len));
                    else
                        PadText(out, s, std::wstring_view(AnsiToWide(std::string_view(arg->ns, arg->len))));
                } else {
                    if (arg->kind == FormatArg::Kind::Narrow)
                        PadText(out, s, std::string_view(arg->ns, arg->len));
                    else
                        PadText(out, s, std::string_view(WideToAnsi(std::wstring_view(arg->ws, arg->len))));
                }
            } else {
                PadText(out, s, std::basic_string_view<Ch>());
            }
            break;
        }
        case 'c':
        case 'C': {
            Ch ch[2] = {0, 0};
            std::size_t n = 0;
            if (arg && (arg->kind == FormatArg::Kind::Signed || arg->kind == FormatArg::Kind::Unsigned)) {
                if constexpr (wideFormat) {
                    ch[0] = static_cast<Ch>(arg->u);
                    n = 1;
                } else {
                    const std::string u8 = WideToAnsi(std::wstring(1, static_cast<wchar_t>(arg->u)));
                    std::string_view v(u8);
                    PadText(out, s, v);
                    break;
                }
            }
            PadText(out, s, std::basic_string_view<Ch>(ch, n));
            break;
        }
        case 'n':
            break;  // never writes through an argument
        default: {
            const std::string num = NumberText(s, arg);
            for (char x : num)
                out.push_back(static_cast<Ch>(static_cast<unsigned char>(x)));
            break;
        }
        }
    }
    return out;
}

}  // namespace

std::wstring FormatWide(const wchar_t* format, std::span<const FormatArg> args)
{
    if (!format)
        return std::wstring();
    return FormatImpl<std::wstring>(std::wstring_view(format), args);
}

std::string FormatNarrow(const char* format, std::span<const FormatArg> args)
{
    if (!format)
        return std::string();
    return FormatImpl<std::string>(std::string_view(format), args);
}

}  // namespace kirva::fmt
