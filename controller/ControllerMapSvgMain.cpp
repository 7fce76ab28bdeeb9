// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a picture of the controller map:
//   velloran-controller-map [--fr] [FILE]   (English without --fr; standard output without FILE)
#include "ControllerMapSvg.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using velloran::pad::svg::Language;
    Language language = Language::English;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--fr") == 0) {
        language = Language::French;
        ++arg;
    }
    const std::string svg = velloran::pad::svg::Picture(language);
    if (arg < argc) {
        std::FILE* f = std::fopen(argv[arg], "wb");
        if (!f || std::fwrite(svg.data(), 1, svg.size(), f) != svg.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "velloran-controller-map: cannot write %s\n", argv[arg]);
            return 1;
        }
        return 0;
    }
    std::fwrite(svg.data(), 1, svg.size(), stdout);
    return 0;
}
