/*
 * Compares the programs the driver carries with freshly written ones for each listed code set,
 * then tries the checker itself on small programs made for it. The planted cases share one launch,
 * one resource word and one buffer access, so the register numbers in their expected texts follow
 * from those three. Each case writes its instructions through an encoder into a vector of words,
 * and the checker's text is then searched for the expected fault. The last two tests damage words
 * by hand, since the encoder would not write them so.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/isa/immediates.h"
#include "compiler/mc/isa/mc_encoder.h"
#include "tools/mc_programs/builtin_programs.h"
#include "tools/mc_programs/program_check.h"

// The words the driver carries for its built-in programs are those that the tool writes, every program passes its
// check, and the check finds the faults it is for.
namespace yub::mc_programs {
namespace {

using namespace sc;
using iop::shaders::BuiltInCodeSet;
using iop::shaders::ProgramCode;
using iop::shaders::ProgramSet;

// A size mismatch returns from this helper only, before written is indexed past its end; the
// caller still goes on to compare the other kinds of program.
void ExpectSameCode(std::span<const ProgramCode> carried, std::span<const ProgramCode> written, const char* kind) {
    ASSERT_EQ(carried.size(), written.size());
    for (size_t i = 0; i < carried.size(); ++i) {
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(i));
        EXPECT_EQ(carried[i].wordCount, written[i].wordCount);
        EXPECT_TRUE(std::ranges::equal(carried[i].Code(), written[i].Code()));
        EXPECT_EQ(carried[i].resourceWord, written[i].resourceWord);
        EXPECT_EQ(carried[i].patchOffsets, written[i].patchOffsets);
        EXPECT_EQ(carried[i].patchRows, written[i].patchRows);
    }
}

// A new code set has to be added here to be compared, as the loop below goes by this list and not
// by a count.
constexpr BuiltInCodeSet kCodeSets[] = {BuiltInCodeSet::Widest, BuiltInCodeSet::WideField, BuiltInCodeSet::Default};

TEST(BuiltInProgramWords, AreWhatTheToolWritesAndPassTheirCheck) {
    for (const BuiltInCodeSet codeSet : kCodeSets) {
        const McGeneration generation = GenerationOf(codeSet);
        SCOPED_TRACE(static_cast<uint32_t>(generation));
        auto written = std::make_unique<ProgramSet>();
        WriteBuiltInPrograms(*written, generation);
        const ProgramSet& carried = iop::shaders::BuiltInPrograms(codeSet);
        // Regenerate with: builtin_programs driver/formats/shaders/builtin_program_words.inc
        EXPECT_EQ(carried.patchLength, written->patchLength);
        ExpectSameCode(carried.vertex, written->vertex, "vertex");
        ExpectSameCode(carried.pixel, written->pixel, "pixel");
        ExpectSameCode(carried.compute, written->compute, "compute");
        // Only the written set is checked. The comparisons above carry the result over to the
        // driver's copy.
        EXPECT_EQ(CheckProgramSet(*written, generation), "");
    }
}

// A compute program's launch: the descriptor of a buffer at user data s[4:7], the group's x after the eight
// user-data registers, and the threads' x in v0.
iop::shaders::ComputeProgram BufferProgram() {
    using namespace program_word;
    // With eight user-data registers, s0 to s7, the group's x lands in s8. The descriptor fills
    // only s4 to s7, which leaves s0 to s3 without a value, and one planted case reads s2 for that
    // reason.
    return {.userData = {{.slot = 4, .count = 4}},
            .groupX = 64,
            .groupY = 1,
            .groupZ = 1,
            .resourceWord2 = kUserSgprs(8) | kGroupIdX(true)};
}

// Eight vector and sixteen scalar registers.
constexpr uint32_t kResourceWord = resource_word::kVgprGranulesLessOne(1) | resource_word::kSgprGranulesLessOne(1);

// The function leaves out s_endpgm, which the test appends after each case.
struct PlantedCase {
    const char* name;
    void (*write)(McEncoder& e, McGeneration generation);
    const char* fault;  // What the check's text holds; empty for a sound program.
};

// Quad 1 is s[4:7], where the launch puts the descriptor, and the index comes from v0, the
// thread's x. Load and store share v1, so a load followed by a store makes the store depend on the
// load.
constexpr BufferAccess kElement{.data = 1, .address = 0, .resourceQuad = 1, .idxen = true};

void LoadWaitStore(McEncoder& e) {
    e.EncodeMubuf(McOp::BufferLoadDword, kElement);
    // Zero in the first place waits until no vector load is outstanding, and kNoWait leaves a
    // counter alone. The case that puts its zero in the third place must still be reported.
    e.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(0, kNoWait, kNoWait));
    e.EncodeMubuf(McOp::BufferStoreDword, kElement);
}

// The limits in the expected texts come from kResourceWord: v8 is the first register past the
// eight vector ones, while of the sixteen scalar registers the check lets a program name 14, so
// s14 is already out. v3 is within the allocation but is neither filled by the launch nor written.
const PlantedCase kPlanted[] = {
    {"sound", [](McEncoder& e, McGeneration) { LoadWaitStore(e); }, ""},
    {"group id of the launch",
     [](McEncoder& e, McGeneration) {
         // A bare source operand of 8 means s8, the group's x; a vector register as source needs
         // VgprCode. No load is involved, so the store needs no wait.
         e.EncodeVop1(McOp::VMovB32, 1, 8);
         e.EncodeMubuf(McOp::BufferStoreDword, kElement);
     },
     ""},
    {"no wait",
     [](McEncoder& e, McGeneration) {
         e.EncodeMubuf(McOp::BufferLoadDword, kElement);
         e.EncodeMubuf(McOp::BufferStoreDword, kElement);
     },
     "reads v1 before its load has been waited for"},
    {"a wait on the other counter",
     [](McEncoder& e, McGeneration) {
         e.EncodeMubuf(McOp::BufferLoadDword, kElement);
         e.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(kNoWait, kNoWait, 0));
         e.EncodeMubuf(McOp::BufferStoreDword, kElement);
     },
     "reads v1 before its load has been waited for"},
    {"overwritten while loading",
     [](McEncoder& e, McGeneration) {
         e.EncodeMubuf(McOp::BufferLoadDword, kElement);
         // Nothing reads v1 here. The order of the two writes is the fault, as the load may land
         // after the move and replace its value.
         e.EncodeVop1(McOp::VMovB32, 1, kInlineZeroCode);
         e.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(0, kNoWait, kNoWait));
     },
     "writes v1 while a load into it is outstanding"},
    {"unwritten vector register", [](McEncoder& e, McGeneration) { e.EncodeVop1(McOp::VMovB32, 1, VgprCode(3)); },
     "reads v3, which holds no value"},
    {"user data no descriptor fills", [](McEncoder& e, McGeneration) { e.EncodeSop1(McOp::SMovB32, 9, 2); },
     "reads s2, which holds no value"},
    {"past the vector allocation", [](McEncoder& e, McGeneration) { e.EncodeVop1(McOp::VMovB32, 8, VgprCode(0)); },
     "names v8, past the 8 vector registers"},
    {"past the scalar allocation", [](McEncoder& e, McGeneration) { e.EncodeSop1(McOp::SMovB32, 14, 4); },
     "names s14, past the 14 scalar registers"},
    {"condition mask before any compare", [](McEncoder& e, McGeneration) { e.EncodeVop2(McOp::VCndmaskB32, 1, 4, 0); },
     "reads vcc_lo, which holds no value"},
    // The loop's counter is first written inside it, so its first pass reads nothing.
    {"written only inside the loop",
     [](McEncoder& e, McGeneration generation) {
         const uint32_t loop = e.NextIndex();
         e.EncodeSop2(McOp::SSubU32, 10, 10, e.Constant(1));
         e.EncodeSopc(CompareHwOpcode(generation, McOp::SCmpU32, McCond::NotEqual), 10, kInlineZeroCode);
         // The offset counts words from the one after the branch, hence the extra one. If the loop
         // starts at word 0 and the branch sits at word 2, it is 0 - 2 - 1 = -3, and 3 - 3 leads
         // back to 0. The cast keeps the low sixteen bits, 0xFFFD.
         const int32_t back = static_cast<int32_t>(loop) - static_cast<int32_t>(e.NextIndex()) - 1;
         e.EncodeSopp(McOp::SCbranchScc1, static_cast<uint16_t>(back));
     },
     "reads s10, which holds no value"},
    {"written before the loop",
     [](McEncoder& e, McGeneration generation) {
         // With this write s10 holds a value both on entry to the loop and on the way back, so the
         // same loop body is sound.
         e.EncodeSop1(McOp::SMovB32, 10, e.Constant(3));
         const uint32_t loop = e.NextIndex();
         e.EncodeSop2(McOp::SSubU32, 10, 10, e.Constant(1));
         e.EncodeSopc(CompareHwOpcode(generation, McOp::SCmpU32, McCond::NotEqual), 10, kInlineZeroCode);
         const int32_t back = static_cast<int32_t>(loop) - static_cast<int32_t>(e.NextIndex()) - 1;
         e.EncodeSopp(McOp::SCbranchScc1, static_cast<uint16_t>(back));
     },
     ""},
    {"branch into a literal",
     [](McEncoder& e, McGeneration) {
         // The branch is word 0, the move word 1 and its literal word 2. An offset of 1 from word
         // 1 lands on the literal.
         e.EncodeSopp(McOp::SBranch, 1);
         e.EncodeVop1(McOp::VMovB32, 1, e.Literal(0x12345678));
     },
     "where no instruction starts"},
};

TEST(ProgramCheck, FindsPlantedFaults) {
    for (const McGeneration generation : {McGeneration::Gen13, McGeneration::Gen15}) {
        const ProgramLaunch launch = ComputeLaunch(generation, BufferProgram());
        for (const PlantedCase& c : kPlanted) {
            SCOPED_TRACE(std::string(c.name) + " on generation " + std::to_string(static_cast<uint32_t>(generation)));
            std::vector<uint32_t> words;
            McEncoder e(generation);
            e.SetCode(words);
            c.write(e, generation);
            e.EncodeSopp(McOp::SEndpgm);
            // Stops the whole test, because the checker's verdict on badly encoded words would say
            // nothing about the planted fault.
            ASSERT_EQ(e.Error(), McEncodeError::None);
            const std::string faults = CheckProgram(launch, kResourceWord, words);
            // A sound program must give no text at all, whereas a faulty one need only mention its
            // fault, so the text may hold other details as well.
            if (*c.fault == '\0') {
                EXPECT_EQ(faults, "");
            } else {
                EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
            }
        }
    }
}

TEST(ProgramCheck, RefusesWordsThatDoNotDecodeOrDoNotEnd) {
    const ProgramLaunch launch = ComputeLaunch(McGeneration::Gen13, BufferProgram());
    std::vector<uint32_t> words;
    McEncoder e(McGeneration::Gen13);
    e.SetCode(words);
    e.EncodeVop1(McOp::VMovB32, 1, VgprCode(0));
    EXPECT_NE(CheckProgram(launch, kResourceWord, words).find("does not end in s_endpgm"), std::string::npos);
    // A vector instruction whose literal is missing.
    words.back() = words.back() & ~0x1FFu;
    // The low nine bits of this encoding are the source operand. With the literal code there the
    // instruction claims a second word, but the vector ends after the first.
    words.back() |= kLiteralCode;
    EXPECT_NE(CheckProgram(launch, kResourceWord, words).find("does not decode"), std::string::npos);
}

// A row of the patch table that the carried code does not hold is checked in place too.
TEST(ProgramCheck, ChecksEveryOutputSequenceInPlace) {
    auto set = std::make_unique<ProgramSet>();
    WriteBuiltInPrograms(*set, McGeneration::Gen13);
    ProgramCode& exportZero = set->Of(iop::PixelProgramId::ExportZero);
    constexpr uint32_t kRed32 = static_cast<uint32_t>(ColourExportFormat::Red32);
    // Rows lie one after another, patchLength words each, so this is the first word of the row for
    // Red32. All bits set is no instruction the check accepts.
    exportZero.patchRows[kRed32 * set->patchLength] = ~0u;
    // A result of 0 from rfind with position 0 means the text starts with this prefix; the number
    // of the word is left open.
    EXPECT_EQ(CheckProgramSet(*set, McGeneration::Gen13).rfind("pixel 0: with output format 1, word ", 0), 0u);
}

}  // namespace
}  // namespace yub::mc_programs
