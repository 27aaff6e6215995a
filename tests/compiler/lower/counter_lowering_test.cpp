#include <iterator>
#include <regex>
#include <sstream>

#include "sim/gpu/isa/disassembler.h"
#include "tests/compiler/lower/dxbc_lowering_fixture.h"

namespace yub::sc {
namespace {

// u3 steps its counter twice, around a fence and a step of u0's.
const std::string kTwoCounters = R"(cs_5_0; dcl_uav_structured u0, 4; dcl_uav_structured u3, 4
    dcl_thread_group 8, 1, 1; dcl_temps 2; imm_atomic_alloc r0.x, u3; sync_uglobal; imm_atomic_consume r0.y, u0
    imm_atomic_alloc r1.x, u3; store_structured u3.x, r0.x, l(0), r1.x; store_structured u0.x, r0.y, l(0), r0.x; ret)";

// The machine code of the whole compile, one instruction a line. All views lie in one range of the table.
std::string CompileCounters() {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(kTwoCounters), test::SampleOptions(TranslationFlag::RangeBinding), il),
              TranslateStatus::Ok);
    test::TestCompiler host(15, ShaderStage::Compute);
    SampleUserData userData;
    host.hwInfo.stage = HwStage::Compute;
    host.hwInfo.userData = userData.entries;
    host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
    EXPECT_EQ(host.Compile(il.words), ScStatus::Ok);
    const auto* words = static_cast<const uint32_t*>(host.output.code);
    return sim::DisassembleProgram(McGeneration::Gen15, {words, host.output.codeSize / 4});
}

// Of every match of `step` in the code, the offset of the last match of `place` before it.
std::vector<std::string> PlacesOfSteps(const std::string& code, const std::regex& step, const std::regex& place) {
    std::vector<std::string> places;
    std::string last;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, place)) {
            last = found[1];
        } else if (std::regex_search(line, step)) {
            places.push_back(last);
        }
    }
    return places;
}

// Each view steps its own counter, whose descriptor follows the view's: u0's at 0x1800 + 16, u3's at 0x1860 + 16.
TEST(CounterLowering, EachViewOfARangeStepsItsOwnCounter) {
    const std::string code = CompileCounters();
    EXPECT_EQ(PlacesOfSteps(code, std::regex("buffer_atomic_(inc|dec)"), std::regex("s_load_dwordx4 .*, (0x\\w+)")),
              (std::vector<std::string>{"0x1870", "0x1810", "0x1870"}))
        << code;
    // The counter before the step is the result: each step returns it.
    const std::regex returning("buffer_atomic_(inc|dec)\\w* v\\d+, .* glc");
    EXPECT_EQ(std::distance(std::sregex_iterator(code.begin(), code.end(), returning), std::sregex_iterator()), 3)
        << code;
}

}  // namespace
}  // namespace yub::sc
