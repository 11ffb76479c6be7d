#include "tools/kirvareg/RegTool.h"

#include <iostream>

int main(int argc, char** argv)
{
    return kirva::regtool::Run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
