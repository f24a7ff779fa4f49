// Build step: puts a file into a program's resources (the stub's placeholder, the stub inside the
// file tools program). Usage: flAddResource <program> <name> <language> <data file>
#include "platform/flOverlay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <program> <name> <language> <data file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[4], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[4]);
        return 1;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!flcore::UpdateOverlayResource(argv[1], flcore::kRtRcData, argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)),
                                       data.data(), data.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
