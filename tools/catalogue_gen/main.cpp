// catalogue_gen <catalogue folder> [<output folder>]
//
// Checks the message catalogue and, given an output folder, writes the C++ sources of
// AppLocalizations and its language classes there. Any fault fails the run, naming the
// file, the member and the language, so the build stops at it.

#include "tools/catalogue_gen/catalogue.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: catalogue_gen <catalogue folder> [<output folder>]\n");
        return 2;
    }
    catalogue_gen::Errors errors;
    const catalogue_gen::Catalogue catalogue = catalogue_gen::load(argv[1], errors);
    if (errors.empty() && argc == 3) catalogue_gen::emit(catalogue, argv[2], errors);
    for (const std::string &error : errors) std::fprintf(stderr, "catalogue_gen: %s\n", error.c_str());
    if (!errors.empty()) {
        std::fprintf(stderr, "catalogue_gen: %zu fault(s) in the message catalogue\n", errors.size());
        return 1;
    }
    return 0;
}
