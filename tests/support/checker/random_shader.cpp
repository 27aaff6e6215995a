#include "tests/support/checker/random_shader.h"

#include "tests/support/checker/random/generator.h"

namespace yub::test {

std::string RandomShader(uint32_t seed) {
    return random::Generator(seed).Generate();
}

}  // namespace yub::test
