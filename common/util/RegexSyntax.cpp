#include "common/util/RegexSyntax.h"

namespace kirva::regex {

boost::regex_constants::syntax_option_type SyntaxOptions(std::uint32_t storedFlags)
{
    namespace rc = boost::regex_constants;
    rc::syntax_option_type options = rc::perl;
    if (!(storedFlags & kEscapeInLists))
        options |= rc::no_escape_in_lists;
    if (!(storedFlags & kBackReferences))
        options |= boost::regbase::no_bk_refs;  // a Perl-group option: not among regex_constants
    if (storedFlags & kIgnoreCase)
        options |= rc::icase;
    if (!(storedFlags & kNoCollation))
        options |= rc::collate;
    return options;
}

}  // namespace kirva::regex
