// The float constants that a shader reads through an index, as the output's usage reports them to the client.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/include/il/operand_token.h"
#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

constexpr uint32_t kAddressRegisterX = il::index_token::kRegister(0) | il::index_token::kComponent(0);
constexpr uint32_t kLoopCounter = il::index_token::kIsLoopCounter(true);
constexpr uint32_t kRead = 5;

// A pixel program that sets the address register from c0 and writes c[kRead] + c3, with c[kRead] read at `index`;
// inside a loop when it reads at the loop counter.
std::vector<uint32_t> ProgramReading(std::optional<uint32_t> index) {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlInstruction(IlOp::MovAddress, IlDstOperand(IlRegType::Address, 0), {IlSrcOperand(IlRegType::ConstFloat, 0)})
        .EmitTokens(out);
    const bool inLoop = index == kLoopCounter;
    if (inLoop) {
        IlInstruction(IlOp::Loop).EmitTokens(out);
    }
    IlInstruction(IlOp::AddF32, IlDstOperand(IlRegType::Output),
                  {IlSrcOperand(IlRegType::ConstFloat, kRead), IlSrcOperand(IlRegType::ConstFloat, 3)})
        .EmitTokens(out);
    if (inLoop) {
        IlInstruction(IlOp::Break).EmitTokens(out);
        IlInstruction(IlOp::EndLoop).EmitTokens(out);
    }
    IlInstruction(IlOp::End).EmitTokens(out);
    std::vector<uint32_t> words(out.Words().begin(), out.Words().end());
    const uint32_t token = il::operand::Token(IlRegType::ConstFloat, kRead);
    for (size_t i = 0; i < words.size() && index; ++i) {
        if (words[i] == token) {
            il::operand::kAddressMode.Set(words[i], IlAddressMode::Indexed);
            words.insert(words.begin() + static_cast<ptrdiff_t>(i) + 1, *index);
        }
    }
    return words;
}

TEST(VliwIndexedConstants, AReadThroughAnIndexMarksTheConstantItCountsFrom) {
    const struct {
        const char* name;
        std::optional<uint32_t> index;
        std::set<uint32_t> marked;
    } cases[] = {
        {"through the address register", kAddressRegisterX, {kRead}},
        {"through the loop counter", kLoopCounter, {kRead}},
        {"direct", std::nullopt, {}},
    };
    for (const auto& test : cases) {
        for (const uint32_t generation : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << test.name << ", generation " << generation);
            test::TestCompiler host(generation, ShaderStage::Pixel);
            host.hwInfo.stage = HwStage::Pixel;
            std::array<ScFloatImmediate, 8> immediates{};
            host.output.floatImmediates.rows = immediates;
            const std::vector<uint32_t> words = ProgramReading(test.index);
            host.input.il = words;
            ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
            ScBitMask<256> expected;
            for (const uint32_t n : test.marked) {
                expected.Set(n);
            }
            EXPECT_EQ(host.output.usage.indexedConstants, expected);
        }
    }
}

}  // namespace
}  // namespace yub::sc
