// The export of the KirvaImageParser plug-in library.
#include "plugins/image/ImageDataParser.h"

KIRVA_PARSER_EXPORT ParserStatics* GetStatics(ParserStatics* statics)
{
    *statics = image::ImageParserStatics();
    return statics;
}
