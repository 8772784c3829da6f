/*
 * Reports a broken property, then aborts.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace kelvra::fuzz {

void PropertyFailed(const char* what) {
    // Goes to unbuffered stderr, since abort need not flush streams.
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

}  // namespace kelvra::fuzz
