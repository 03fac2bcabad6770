/*
 * Ends the process at once with status 0, ignoring both arguments.
 */
#include "lib.hpp"

#include <cstdlib>

namespace brevant {

void run(int, char**) { std::exit(0); }

}  // namespace brevant
