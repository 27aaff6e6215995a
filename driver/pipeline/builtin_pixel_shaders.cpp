/*
 * Defines the two fixed pixel shaders, each as text and as tokens that have to be changed
 * together.
 */
#include "driver/pipeline/builtin_pixel_shaders.h"

namespace yub {
namespace {

constexpr std::string_view kNullAssembly = R"(ps_5_0
ret
)";
constexpr uint32_t kNullTokens[] = {0x00000050, 0x00000003, 0x0100003E};

constexpr std::string_view kReplacementAssembly = R"(ps_5_0
dcl_output o0.xyzw
mov o0.xyzw, l(1.0, 1.0, 1.0, 1.0)
ret
)";
// The second token is the program's length in tokens, itself included: 14 here and 3 above. It
// must follow any token added or removed.
constexpr uint32_t kReplacementTokens[] = {0x00000050, 0x0000000E, 0x03000065, 0x001020F2, 0x00000000,
                                           0x08000036, 0x001020F2, 0x00000000, 0x00004002, 0x3F800000,
                                           0x3F800000, 0x3F800000, 0x3F800000, 0x0100003E};

}  // namespace

const BuiltinShader kNullPixelShader = {kNullAssembly, kNullTokens};
const BuiltinShader kReplacementPixelShader = {kReplacementAssembly, kReplacementTokens};

}  // namespace yub
