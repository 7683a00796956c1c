/*
 * Turns two build path macros into functions for other test sources.
 */
#include "tests/l10n/catalogue_paths.h"

namespace orvo::test {

const char *catalogueGenerator() { return ORVO_CATALOGUE_GEN; }
const char *catalogueFolder() { return ORVO_CATALOGUE_DIR; }

}  // namespace orvo::test
