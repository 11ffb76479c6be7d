// The message texts of the privacy-policy checks, by string id.
#include "p3p/P3PFile.h"

#include "common/runtime/ResourceStrings.h"

namespace P3P {

// Registered on first use: a table object alone in this file would be left out
// of programs by the linker.
void RegisterTexts()
{
    static const ResourceStringTable texts{
    {168, L"Policy Reference File uses obsolete Schema"},
    {169, L"Policy Reference File uses old (but valid) Schema."},
    {170, L"Policy Reference File does not reference a valid P3P Schema."},
    {171, L"Policy Reference File has no root element!"},
    {172, L"Policy Reference File's root element is not <META>"},
    {175, L"EXPIRY's date attribute has invalid value."},
    {176, L"EXPIRY's date has already expired."},
    {177, L"EXPIRY's Max-Age is less than the minimum 86400 (24h)"},
    {178, L"Found INCLUDE element(s) that use an absolute URI."},
    {179, L"Found EXCLUDE element(s) that use an absolute URI."},
    {180, L"Failed to resolve URL of : about=\"%s\""},
    {181, L"Policy file \"%s\" was not found, or failed to be parsed."},
    {182, L"Policy file \"%s\" has validation errors."},
    {183, L"Policy file \"%s\" has validation warnings."},
    {184, L"Policy name \"%s\" was not found in policy file \"%s\"."},
    {185, L"Policy uses obsolete Schema"},
    {186, L"Policy uses old (but valid) Schema."},
    {187, L"Policy uses Schema not compatible with the latest P3P Spec. (May be compatible with P3P Candidate "
          L"Recommentation.)"},
    {188, L"Policy uses invalid namespace \"%s\""},
    {189, L"Policy File does not reference a valid P3P Schema."},
    {190, L"Policy has no root element."},
    {191, L"Couldn't read document's root tag name."},
    {192, L"Root tag for old Schema must be META, POLICY, or POLICIES"},
    {193, L"Root tag for Policy file must be META or POLICIES"},
    {194, L"POLICY name=\"%s\" has no \"opturi\" attribute, but contains a PURPOSE or RECIPIENT with "
          L"required=\"opt-in\" or \"opt-out\" attribute."},
    {195, L"POLICY name=\"%s\" is missing a ENTITY/DATA-GROUP/DATA element with ref=\"#business.name\" attribute."},
    {196, L"POLICIES/EXPIRY element found without a \"date\" or \"max-age\" attribute."},
    {197, L"POLICIES/EXPIRY element found with both a \"date\" and \"max-age\" attribute."},
    {199, L"URI of Attribute '%s=\"%s\"' could not be accessed."},
    {200, L"Failed to parse Policy File: %s"},
    {201, L"Failed to retrieve Policy Reference File."},
    {202, L"MSXML was unable to load the Policy Reference File"},
    {203, L"Policy Reference File is invalid: %s"},
    {204, L"Policy Reference File failed to load for unknown reason."},
    {205, L"An unknown exception was caught during XML parsing of PRF."},
    {206, L"File contains POLICY element(s) that are missing the  mandatory attribute \"%s\""},
    {207, L"POLICY element 'name=\"%s\"\" has no (mandatory) discuri attribute."},
    {208, L"POLICY element 'name=\"%s\"' does not contain an ACCESS element."},
    {209, L"POLICY element 'name=\"%s\"' must contain one or more STATEMENT elements."},
    {210, L"POLICY 'name=\"%s\"' should contain a DISPUTES-GROUP element containing one or more DISPUTES element. "},
    {211, L"POLICY 'name=\"%s\"' contains an ACCESS element that does not contain an access_disclosure element."},
    {212, L"POLICY name=\"%s\" contains a DISPUTES element without a valid 'resolution-type' attribute."},
    {213, L"POLICY name=\"%s\" contains a DISPUTES element without a valid 'service' attribute."},
    {214, L"POLICY name=\"%s\" contains a DISPUTES element that does not contain a REMEDIES element."},
    {215, L"POLICY name=\"%s\" contains a DISPUTES/REMEDIES element that does not contain a valid REMEDY element."},
    {216, L"POLICY name=\"%s\" contains a STATEMENT element that does not contain a valid PURPOSE element."},
    {217, L"POLICY name=\"%s\" contains a STATEMENT element that does not contain a valid RECIPIENT element."},
    {218, L"POLICY name=\"%s\" contains a STATEMENT element that does not contain a valid RETENTION element."},
    {219, L"POLICY name=\"%s\" contains a STATEMENT element that does not contain any DATA-GROUP/DATA elements."},
    {220, L"POLICY name=\"%s\" should not have a CATEGORY element within an ENTITY element."},
    {221, L"POLICY name \"%s\" contains a CATEGORIES element that does not contain a valid CATEGORY."},
    {222, L"POLICY-REF element found that has no mandatory 'about' attribute."},
    {223, L"POLICY-REFERENCES/EXPIRY element found without a \"max-age\" or \"date\" attribute."},
    {224, L"POLICY-REFERENCES/EXPIRY element found with both \"max-age\" and \"date\" attributes."},
    {225, L"HINT element found without both 'scope' and 'path' attributes."},
    };
}

}  // namespace P3P
