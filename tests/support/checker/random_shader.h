#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yub::test {

// The assembly text of a valid compute, vertex, hull, domain or pixel shader that ends and whose results are, for the
// most part, defined. The same seed always gives the same text.
std::string RandomShader(uint32_t seed);

// The assembly texts of a shader set of the same kind, in the order of its stages: a vertex shader and, as the seed
// chooses, a geometry shader, a hull and a domain shader, or a hull, a domain and a geometry shader. Each stage reads
// what the stage before writes, its integers exact, so that every stage is compared through the others.
std::vector<std::string> RandomShaderSet(uint32_t seed);

// The assembly texts of a shader set that ends in a pixel shader: a vertex, a hull, a domain and a pixel shader, the
// domain shader's triangles exact and within the target, so that their coverage is certain; or, of every other fourth
// seed, a vertex, a geometry and a pixel shader, the geometry shader's points exact. The pixel shader reads what the
// stage before writes. Its stages draw from seeds of their own, apart from RandomShaderSet's.
std::vector<std::string> RandomPixelShaderSet(uint32_t seed);

}  // namespace yub::test
