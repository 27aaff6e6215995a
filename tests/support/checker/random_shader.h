#pragma once

#include <cstdint>
#include <string>

namespace yub::test {

// The assembly text of a valid compute, vertex, hull, domain or pixel shader that ends and whose results are, for the
// most part, defined. The same seed always gives the same text.
std::string RandomShader(uint32_t seed);

}  // namespace yub::test
