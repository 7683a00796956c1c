#pragma once

// Where the build keeps the catalogue generator and the catalogue files. Only
// catalogue_paths.cpp carries these build paths, so the other test sources stay
// cacheable across clones.
namespace orvo::test {

const char *catalogueGenerator();
const char *catalogueFolder();

}  // namespace orvo::test
