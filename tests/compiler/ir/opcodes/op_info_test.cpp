/*
 * Pins down the opcode descriptors: which opcode numbers have one, how many sources an instruction
 * starts with and reports, where its resource and sampler sit, which flags it carries and which
 * emitter it calls. Most tests create an instruction through the fixture's Make and then question
 * it or its opInfo. Creation also updates lists and counters in the compile's control-flow graph,
 * and some tests check those instead. The expected values are tables keyed by opcode name or raw
 * number, so renumbering or adding an opcode means updating the tables.
 */
#include "compiler/ir/opcodes/op_info.h"
#include "compiler/ir/opcodes/resource_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_visitor.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// A count or a source that a case leaves open.
constexpr int kAny = -1;

// The compile is built anew for each test, so lists and counters in its graph hold no instructions
// from other tests.
class OpInfoTest : public testing::Test {
protected:
    // Creates the instruction on the fixture's compile, which can also enter it in that compile's
    // books. The opcode needs a descriptor; the loops over all numbers check for one before they
    // call this.
    ScInst& Make(IrOp op) { return *ScInst::Create(op, &compile.compiler); }

    test::RunningCompile compile;
};

TEST_F(OpInfoTest, EachOpcodeHasOneDescriptor) {
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const auto op = static_cast<IrOp>(n);
        // Numbers without a descriptor are passed over here; the next test fixes which ones they
        // are.
        if (const ScOpInfo* info = compile.compiler.GetOpInfo(op)) {
            EXPECT_EQ(info->Opcode(), op);
            // Compares pointers: an instruction has to refer to the very descriptor that the
            // lookup returns, not to an equal one.
            EXPECT_EQ(Make(op).opInfo, info);
            // Checked for all opcodes with a descriptor, so the flag must be set on these two and
            // clear on the rest.
            EXPECT_EQ(info->ClassFlag19(), op == IrOp::ExclusiveMovF32 || op == IrOp::Reserved103) << n;
        }
    }
    EXPECT_EQ(compile.compiler.GetOpInfo(IrOp::LoopEnd), nullptr);
}

// 13 to 347 and 350 to 903 have descriptors; the numbers below, and the two between, name none, and asking for one
// leaves its cache entry empty. A second lookup gives the same descriptor.
TEST_F(OpInfoTest, DescriptorsExistExactlyForTheInstructionOpcodes) {
    // The numbers add up: 13 to 347 are 335 opcodes and 350 to 903 are 554, together 889, and the
    // 15 missing ones bring the total to 904.
    EXPECT_EQ(kIrOpCount, 904u);
    std::vector<uint32_t> missing;
    int made = 0;
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const auto op = static_cast<IrOp>(n);
        const ScOpInfo* info = compile.compiler.GetOpInfo(op);
        if (!info) {
            missing.push_back(n);
            // Looks into the cache directly after the failed lookup, to show that a miss is not
            // stored as an entry.
            EXPECT_EQ(compile.compiler.GetCfg().opInfoCache.Find(op), nullptr) << n;
            continue;
        }
        ++made;
        // The second lookup must return the same pointer. Instructions keep a pointer to their
        // descriptor, so one opcode must not end up with two.
        EXPECT_EQ(compile.compiler.GetOpInfo(op), info) << n;
    }
    // A new opcode changes this count and the total above, and also the list of missing numbers if
    // it has no descriptor.
    EXPECT_EQ(made, 889);
    EXPECT_EQ(missing, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 348, 349}));
}

// Image reads that read channels of their coordinate beyond those of its dimension: x, y and w where a bias or level
// sits in w, z and w for a compare at a level, and w alone for the rest.
TEST_F(OpInfoTest, ImageReadsNameTheChannelsTheyReadBeyondTheirCoordinate) {
    // The three sets are disjoint and list every opcode with extra channels. An opcode that is in
    // none of them is expected to report 0, so a new image read with such channels has to be added
    // here.
    const std::set<uint32_t> xyw = {120, 121, 166, 311, 326};
    const std::set<uint32_t> zw = {283, 285, 317, 319, 332, 334};
    std::set<uint32_t> w = {111, 113, 276, 277, 278, 279, 281, 284, 313, 315,
                            316, 318, 323, 324, 328, 330, 331, 333, 346, 347};
    // Adds twelve consecutive opcodes to the w set; 764 is included.
    for (uint32_t n = 753; n <= 764; ++n) {
        w.insert(n);
    }
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const ScOpInfo* info = compile.compiler.GetOpInfo(static_cast<IrOp>(n));
        if (!info) {
            continue;
        }
        // Bit 0 of the mask stands for x and bit 3 for w, so 0b1011 is x, y and w, 0b1100 is z and
        // w, and 0b1000 is w alone.
        const uint32_t expected = xyw.contains(n) ? 0b1011u : zw.contains(n) ? 0b1100u : w.contains(n) ? 0b1000u : 0u;
        EXPECT_EQ(info->ExtraReadChannels(), expected) << n;
    }
}

// The count that skips the virtual call is the one the class gives, also where the instruction's own shape decides.
TEST_F(OpInfoTest, SourceCountWithoutTheCallIsTheClasssCount) {
    // Runs over all descriptors rather than over samples, because the two ways of counting have to
    // agree for any class.
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const auto op = static_cast<IrOp>(n);
        if (compile.compiler.GetOpInfo(op) == nullptr) {
            continue;
        }
        SCOPED_TRACE(NameOf(op));
        ScInst& inst = Make(op);
        EXPECT_EQ(inst.opInfo->SrcCount(inst), inst.opInfo->NumSrcs(inst));
        // Changes the stored count and then the indexing flag after creation, so that a count
        // which depends on either must be worked out from the instruction as it is now. The two
        // answers must still agree; their value is not checked here.
        inst.srcCount += 2;
        inst.SetResourceFlag(ResourceFlag::Indexed);
        EXPECT_EQ(inst.opInfo->SrcCount(inst), inst.opInfo->NumSrcs(inst));
    }
}

// The opcodes whose new instructions start with a fixed number of sources, and those whose class answers a fixed
// count whatever the instruction holds (kAny: not fixed), by ranges with both ends included.
TEST_F(OpInfoTest, FixedSourceCountsOfNewInstructionsAndOfTheirClasses) {
    // The first number is compared with srcCount right after creation, the second with what
    // NumSrcs answers. They can differ: opcode 401 starts with 2 stored sources while its class
    // answers 3, and 99 starts with 1 while its class answers 2. Where one of them is kAny, the
    // row tests just the other, as for 148 to 151, which start with 0 sources but have no fixed
    // answer.
    const struct {
        int initial;
        int answered;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    } cases[] = {
        {0, 0, {{93, 93}, {587, 588}, {604, 604}, {736, 741}, {779, 779}, {847, 847}}},
        {0, kAny, {{148, 151}, {175, 175}}},
        {1, 1, {{20, 21},   {23, 23},   {25, 25},   {42, 42},   {48, 48},   {53, 57},   {65, 73},   {80, 81},
                {91, 91},   {94, 95},   {97, 97},   {103, 104}, {106, 106}, {161, 161}, {176, 176}, {186, 187},
                {189, 190}, {194, 194}, {227, 230}, {235, 235}, {240, 244}, {252, 253}, {257, 261}, {271, 271},
                {301, 301}, {303, 304}, {350, 350}, {358, 358}, {361, 362}, {364, 364}, {390, 391}, {396, 397},
                {434, 434}, {443, 446}, {455, 461}, {466, 466}, {518, 521}, {543, 550}, {605, 605}, {670, 673},
                {682, 685}, {690, 693}, {696, 697}, {699, 699}, {704, 706}, {709, 716}, {748, 748}, {765, 765},
                {768, 771}, {774, 775}, {780, 782}, {811, 811}, {819, 820}, {823, 823}, {848, 849}}},
        {1, 2, {{99, 100}, {102, 102}, {475, 475}, {506, 509}, {636, 636}}},
        {1, kAny, {{137, 137}, {435, 435}, {472, 473}, {824, 824}}},
        {2, 2, {{17, 18},   {22, 22},   {24, 24},   {26, 28},   {30, 30},   {38, 41},   {43, 46},   {50, 52},
                {58, 64},   {74, 79},   {96, 96},   {101, 101}, {168, 171}, {179, 185}, {191, 193}, {195, 208},
                {213, 218}, {221, 226}, {231, 232}, {237, 239}, {245, 251}, {351, 351}, {359, 360}, {363, 363},
                {365, 367}, {369, 371}, {389, 389}, {398, 399}, {402, 413}, {416, 427}, {429, 429}, {432, 433},
                {437, 437}, {439, 441}, {462, 465}, {516, 516}, {522, 542}, {560, 561}, {600, 600}, {606, 618},
                {621, 632}, {634, 634}, {686, 689}, {698, 698}, {700, 703}, {708, 708}, {717, 733}, {744, 745},
                {747, 747}, {749, 752}, {766, 767}, {772, 773}, {776, 777}, {786, 788}, {790, 791}, {793, 794},
                {796, 797}, {815, 816}, {821, 822}, {850, 859}, {892, 903}}},
        {2, 3, {{401, 401}}},
        {2, kAny, {{87, 90}, {92, 92}, {436, 436}}},
        {3, 3, {{19, 19},   {29, 29},   {35, 37},   {154, 154}, {159, 159}, {162, 165}, {233, 234},
                {236, 236}, {254, 256}, {262, 268}, {368, 368}, {400, 400}, {414, 415}, {428, 428},
                {430, 431}, {438, 438}, {442, 442}, {447, 454}, {469, 470}, {512, 512}, {517, 517},
                {551, 559}, {589, 589}, {594, 594}, {596, 597}, {599, 599}, {601, 603}, {619, 620},
                {633, 633}, {635, 635}, {667, 669}, {678, 681}, {694, 695}, {707, 707}, {734, 735},
                {742, 742}, {746, 746}, {789, 789}, {792, 792}, {795, 795}, {798, 798}, {828, 846}}},
        {3, kAny, {{172, 172}}},
        {4, 4, {{513, 513}, {595, 595}, {598, 598}, {778, 778}, {817, 818}, {825, 826}, {860, 869}, {872, 878}}},
        {6, 6, {{827, 827}, {870, 871}}},
        {8, 8, {{269, 270}}},
        {kAny, 0, {{138, 139}, {394, 394}, {586, 586}, {814, 814}}},
        {kAny,
         1,
         {{47, 47},
          {82, 86},
          {105, 105},
          {132, 132},
          {135, 135},
          {141, 142},
          {178, 178},
          {372, 372},
          {392, 393},
          {395, 395},
          {471, 471},
          {474, 474},
          {812, 813}}},
        {kAny,
         2,
         {{31, 34}, {140, 140}, {173, 174}, {209, 212}, {219, 220}, {275, 275}, {675, 675}, {677, 677}, {743, 743}}},
        {kAny, 3, {{674, 674}, {676, 676}}},
    };
    for (const auto& [initial, answered, ranges] : cases) {
        for (const auto& [first, last] : ranges) {
            // The last number belongs to the range: {93, 93} is one opcode and {587, 588} are two.
            for (uint32_t n = first; n <= last; ++n) {
                // A fixed starting count goes with a destination in this table. Opcodes that start
                // without one belong in the rows with kAny first, as 138 and 139 do; the test of
                // shapes and marks below covers their starting form.
                if (initial != kAny) {
                    const ScInst& inst = Make(static_cast<IrOp>(n));
                    EXPECT_EQ(inst.srcCount, initial) << n;
                    EXPECT_TRUE(inst.HasDst()) << n;
                }
                if (answered != kAny) {
                    ScInst& inst = Make(static_cast<IrOp>(n));
                    // No row answers 9, so a class that merely hands back the stored count fails
                    // here, while a truly fixed answer is unaffected.
                    inst.srcCount = 9;
                    EXPECT_EQ(inst.opInfo->NumSrcs(inst), answered) << n;
                }
            }
        }
    }
}

TEST_F(OpInfoTest, SourceLayouts) {
    // Source positions count from 1, and -1 means that the instruction has no such source. Where
    // both are present the sampler is last and the resource just before it: SampleOffsetIndexed
    // has 4 sources, with the resource at 3 and the sampler at 4. With a resource alone, that one
    // is last, as in ImageLoadMipIndexed, which has 2 sources and its resource at 2.
    const struct {
        IrOp op;
        int sources;
        int resource;
        int sampler;
    } cases[] = {
        {IrOp::MadF32, 3, -1, -1},
        {IrOp::SampleOffsetIndexed, 4, 3, 4},
        {IrOp::SampleCmpGradOffsetIndexed, 7, 6, 7},
        {IrOp::ImageLoadMipIndexed, 2, 2, -1},
        {IrOp::SampleGradSlice, 4, -1, -1},
        {IrOp::BufferInfo, 0, -1, -1},
        {IrOp::BufferLoadRawIndexed, 2, 2, -1},
        {IrOp::GdsCompareStore, 3, -1, -1},
        {IrOp::UavStore, 2, -1, -1},
    };
    for (const auto& [op, sources, resource, sampler] : cases) {
        SCOPED_TRACE(NameOf(op));
        const ScInst& inst = Make(op);
        // The stored count and the count that the instruction reports must match for these opcodes
        // when they are new, which is not so for all opcodes.
        EXPECT_EQ(inst.srcCount, sources);
        EXPECT_EQ(inst.NumSrcs(), sources);
        EXPECT_EQ(inst.opInfo->ResourceSrcIndex(inst), resource);
        EXPECT_EQ(inst.opInfo->SamplerSrcIndex(inst), sampler);
    }

    // The same opcode appears in the table with 2 sources and no resource source. The flag alone,
    // set after creation, turns that into 3 sources with the resource as the third, so both
    // answers must be read from the instruction's flags and cannot be cached per opcode.
    ScInst& store = Make(IrOp::UavStore);
    store.SetResourceFlag(ResourceFlag::Indexed);
    EXPECT_EQ(store.NumSrcs(), 3);
    EXPECT_EQ(store.opInfo->ResourceSrcIndex(store), 3);
}

TEST_F(OpInfoTest, ImageReadsStartWithTheSourcesOfTheirForm) {
    // Groups the opcodes by the number of sources they are created with. An indexed form has more
    // than its plain one: SampleInfo starts with 0 sources and SampleInfoIndexed with 1,
    // SampleOffset with 2 and SampleOffsetIndexed with 4.
    const struct {
        int sources;
        std::vector<IrOp> ops;
    } forms[] = {
        {0, {IrOp::SampleInfo, IrOp::BufferInfo}},
        {1, {IrOp::SampleInfoIndexed, IrOp::BufferInfoIndexed}},
        {2,
         {IrOp::SampleOffset,        IrOp::SampleSlice,           IrOp::SampleBiasSlice,   IrOp::SampleLodZeroSlice,
          IrOp::SampleCmpSlice,      IrOp::SampleCmpLodZeroSlice, IrOp::SampleCmpLodSlice, IrOp::SampleCmpBiasSlice,
          IrOp::GatherSlice,         IrOp::GatherOffset,          IrOp::GatherCmpOffset,   IrOp::SampleBiasSplit,
          IrOp::SampleCmpSplit,      IrOp::SampleCmpLodZeroSplit, IrOp::GatherCmpSplit,    IrOp::GatherCmpLodZeroSplit,
          IrOp::GatherBiasSplit,     IrOp::GatherBiasOffset,      IrOp::GatherLodOffset,   IrOp::GatherCmpLodZeroOffset,
          IrOp::ImageLoadMipIndexed, IrOp::ResInfoIndexed,        IrOp::SampleLodSlice,    IrOp::LoadSampleMapIndexed}},
        {3,
         {IrOp::SampleIndexed,
          IrOp::SampleBiasIndexed,
          IrOp::SampleLodIndexed,
          IrOp::SampleCmpIndexed,
          IrOp::SampleCmpLodZeroIndexed,
          IrOp::SampleCmpLodIndexed,
          IrOp::SampleCmpBiasIndexed,
          IrOp::GatherIndexed,
          IrOp::GatherCmpIndexed,
          IrOp::QueryLodIndexed,
          IrOp::GatherBiasIndexed,
          IrOp::GatherLodIndexed,
          IrOp::GatherCmpLodZeroIndexed,
          IrOp::SampleBiasOffset,
          IrOp::SampleLodOffset,
          IrOp::SampleCmpOffset,
          IrOp::SampleCmpLodZeroOffset,
          IrOp::SampleCmpLodSplit,
          IrOp::SampleCmpBiasSplit,
          IrOp::GatherCmpOffsetSplit,
          IrOp::GatherCmpLodZeroOffsetSplit,
          IrOp::GatherBiasOffsetSplit,
          IrOp::SampleCmpGrad}},
        {4,
         {IrOp::SampleCmpLodOffset, IrOp::SampleCmpBiasOffset, IrOp::SampleLodZeroIndexed, IrOp::SampleOffsetIndexed,
          IrOp::GatherOffsetIndexed, IrOp::GatherCmpOffsetIndexed, IrOp::SampleBiasSplitIndexed,
          IrOp::SampleCmpSplitIndexed, IrOp::SampleCmpLodZeroSplitIndexed, IrOp::GatherCmpSplitIndexed,
          IrOp::GatherCmpLodZeroSplitIndexed, IrOp::GatherBiasSplitIndexed, IrOp::GatherBiasOffsetIndexed,
          IrOp::GatherLodOffsetIndexed, IrOp::GatherCmpLodZeroOffsetIndexed, IrOp::SampleGradOffset,
          IrOp::SampleGradSlice, IrOp::SampleCmpGradSlice, IrOp::SampleCmpGradSplit}},
        {5,
         {IrOp::SampleBiasOffsetIndexed, IrOp::SampleLodOffsetIndexed, IrOp::SampleCmpOffsetIndexed,
          IrOp::SampleCmpLodZeroOffsetIndexed, IrOp::SampleCmpLodSplitIndexed, IrOp::SampleCmpBiasSplitIndexed,
          IrOp::GatherCmpOffsetSplitIndexed, IrOp::GatherCmpLodZeroOffsetSplitIndexed,
          IrOp::GatherBiasOffsetSplitIndexed, IrOp::SampleGradIndexed, IrOp::SampleCmpGradIndexed,
          IrOp::SampleCmpGradOffset}},
        {6,
         {IrOp::SampleCmpLodOffsetIndexed, IrOp::SampleCmpBiasOffsetIndexed, IrOp::SampleGradOffsetIndexed,
          IrOp::SampleCmpGradSplitIndexed}},
        {7, {IrOp::SampleCmpGradOffsetIndexed}},
    };
    for (const auto& [sources, ops] : forms) {
        for (IrOp op : ops) {
            // The count comes from srcCount itself and not from NumSrcs, so this fixes how many
            // source slots creation sets up.
            EXPECT_EQ(Make(op).srcCount, sources) << NameOf(op);
        }
    }

    // Channels of the first source that are read besides the coordinates.
    for (IrOp op :
         {IrOp::ForcedFetch, IrOp::SampleBias, IrOp::LegacySampleLod, IrOp::SampleBiasSlice, IrOp::SampleBiasIndexed}) {
        // Reads the same masks as the test by number above, here by name and through a created
        // instruction: x, y and w.
        EXPECT_EQ(Make(op).opInfo->ExtraReadChannels(), 0b1011u) << NameOf(op);
    }
    // The compare forms with a level or a bias use z and w instead, whether or not they are slice
    // or indexed forms.
    for (IrOp op : {IrOp::SampleCmpLod, IrOp::SampleCmpBias, IrOp::SampleCmpLodSlice, IrOp::SampleCmpBiasSlice,
                    IrOp::SampleCmpLodIndexed, IrOp::SampleCmpBiasIndexed}) {
        EXPECT_EQ(Make(op).opInfo->ExtraReadChannels(), 0b1100u) << NameOf(op);
    }
}

// The shapes that the fixed-shape and synchronising opcodes are made with: whether they have a destination, their
// sources, and which of the never-moved, root, not-issued and pseudo marks they carry (none or -1: not fixed here).
TEST_F(OpInfoTest, FixedShapesAndMarksOfNewInstructions) {
    // The flags under test. An instruction may carry others, and those are masked out before the
    // comparison.
    const InstFlags marks{InstFlag::Immovable, InstFlag::Root, InstFlag::NoIssue, InstFlag::Pseudo};
    const InstFlags held{InstFlag::Immovable, InstFlag::Root};
    const InstFlags marker{InstFlag::NoIssue, InstFlag::Pseudo};
    // An empty optional, or kAny for the sources, leaves that property unchecked. Opcode 593, for
    // one, is checked for its destination and flags but not for its sources, and 586 just for
    // having none.
    const struct {
        std::initializer_list<uint32_t> opcodes;
        std::optional<bool> hasDst;
        int sources;
        std::optional<InstFlags> flags;
    } cases[] = {
        {{373}, true, 0, held},
        {{590, 591, 592}, true, 1, held},
        {{593}, true, kAny, held},
        {{674, 676}, true, 3, InstFlags{InstFlag::Root}},
        {{812, 813}, false, 1, InstFlags{InstFlag::Root}},
        {{814}, false, 0, InstFlags{InstFlag::Root}},
        {{13, 14, 272, 302}, false, 0, held | marker},
        {{49}, true, 3, std::nullopt},
        {{124, 125, 129, 134, 136, 143, 160, 177, 307, 309}, true, 0, marker},
        {{133, 135}, true, 1, marker},
        {{138, 139}, false, 0, marker},
        {{374, 275}, true, 2, std::nullopt},
        {{394}, true, 0, InstFlags{InstFlag::Immovable}},
        {{586}, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        for (uint32_t n : c.opcodes) {
            SCOPED_TRACE(n);
            const ScInst& inst = Make(static_cast<IrOp>(n));
            if (c.hasDst) {
                EXPECT_EQ(inst.HasDst(), *c.hasDst);
            }
            if (c.sources != kAny) {
                EXPECT_EQ(inst.srcCount, c.sources);
            }
            if (c.flags) {
                // The comparison is exact within the four marks, so an extra one fails as well as
                // a missing one: 674 and 676 must be roots and must not be immovable.
                EXPECT_EQ(inst.flags & marks, *c.flags);
            }
        }
    }
}

TEST_F(OpInfoTest, DeclarationsKeepTheContainersBooks) {
    ScCfg& cfg = compile.compiler.GetCfg();
    // Taken as a baseline, so the test does not rely on the graph starting without phis.
    const int32_t phis = cfg.phiCount;
    Make(IrOp::Phi);
    EXPECT_EQ(cfg.phiCount, phis + 1);

    ScInst& literal = Make(IrOp::Literal);
    // A literal is entered at the end of its list on creation, with no further call by the maker.
    // The list holds the instruction itself, hence the comparison of addresses.
    EXPECT_EQ(cfg.literalInsts.Back(), &literal);
    // The kind of destination follows from the opcode at creation: a constant, an input or a
    // scratch slot here, without the test setting one.
    EXPECT_EQ(literal.DstKind(), OperandKind::FloatConst);
    EXPECT_EQ(Make(IrOp::VertexInput).DstKind(), OperandKind::VertexInput);
    EXPECT_EQ(Make(IrOp::SpillSlot).DstKind(), OperandKind::ScratchSlot);

    const ScInst& descriptor = Make(IrOp::LoadDescriptor);
    // The two positions are neighbours, 2 and 3, on a new descriptor load to which no sources have
    // been added.
    EXPECT_EQ(descriptor.opInfo->SrcIndexD(descriptor), 2);
    EXPECT_EQ(descriptor.opInfo->SrcIndexE(descriptor), 3);

    // A geometry output's last source, beyond the first, is the previous write.
    ScInst& output = Make(IrOp::StoreGeometryOutput);
    // The reported count leaves out the last stored source once there is more than one: 1 stays 1,
    // 2 becomes 1 and 3 becomes 2. Code that walks the reported sources therefore does not meet
    // the previous write.
    for (auto [stored, counted] : {std::pair{1, 1}, {2, 1}, {3, 2}}) {
        output.srcCount = stored;
        EXPECT_EQ(output.NumSrcs(), counted);
    }
}

TEST_F(OpInfoTest, BufferLoadsAreListedInTheOrderTheyAreMade) {
    // A braced list is evaluated from left to right, so the three are created in the order in
    // which the array holds them.
    const ScInst* loads[] = {&Make(IrOp::BufferLoadFormat), &Make(IrOp::BufferInfo), &Make(IrOp::LoadStageInput)};
    // These two are loads as well but must stay out of the list; they are made after the others,
    // so a wrong entry would show up at its end.
    Make(IrOp::UavLoad);
    Make(IrOp::LoadConstant);
    const auto& listed = compile.compiler.GetCfg().bufferLoadInsts;
    // Compares the addresses in order and also the lengths, so a missing, additional or misplaced
    // entry fails.
    EXPECT_TRUE(std::ranges::equal(listed, loads));
}

// The categories are those for the fixture's default compile; no other target is set up here.
TEST_F(OpInfoTest, CategoryFollowsTheTarget) {
    EXPECT_EQ(Make(IrOp::RcpF32).opInfo->GetCategory(), OpCategory::OneChannel);
    EXPECT_EQ(Make(IrOp::Shl).opInfo->GetCategory(), OpCategory::PerChannel);
    EXPECT_EQ(Make(IrOp::DerivX).opInfo->GetCategory(), OpCategory::Image);
    EXPECT_TRUE(Make(IrOp::LoadIndexed).HasOpFlag(OpFlag::ExtendedLoad));
}

// Names the emit operations that an instruction's descriptor calls.
class RecordingVisitor final : public ScOpVisitor {
public:
    // The overrides do nothing but append their own names. The sequence in calls therefore shows
    // which emitters ran, in what order and how often, and an opcode that emits nothing leaves it
    // empty.
    void EmitAlu(ScInst&) override { calls.push_back("EmitAlu"); }
    void EmitMove(ScInst&) override { calls.push_back("EmitMove"); }
    void EmitExclusiveAlu(ScInst&) override { calls.push_back("EmitExclusiveAlu"); }
    void EmitKill(ScInst&) override { calls.push_back("EmitKill"); }
    void EmitUnaryKill(ScInst&) override { calls.push_back("EmitUnaryKill"); }
    void EmitFetch(ScInst&) override { calls.push_back("EmitFetch"); }
    void EmitFormatLoad(ScInst&) override { calls.push_back("EmitFormatLoad"); }
    void EmitConstantLoad(ScInst&) override { calls.push_back("EmitConstantLoad"); }
    void EmitIndexedLoad(ScInst&) override { calls.push_back("EmitIndexedLoad"); }
    void EmitIndexedWrite(ScInst&) override { calls.push_back("EmitIndexedWrite"); }
    void EmitUavLoad(ScInst&) override { calls.push_back("EmitUavLoad"); }
    void EmitUavWrite(ScInst&) override { calls.push_back("EmitUavWrite"); }
    void EmitScalarUavStore(ScInst&) override { calls.push_back("EmitScalarUavStore"); }
    void EmitGds(ScInst&) override { calls.push_back("EmitGds"); }
    void EmitLocalRead(ScInst&) override { calls.push_back("EmitLocalRead"); }
    void EmitLocalWrite(ScInst&) override { calls.push_back("EmitLocalWrite"); }
    void EmitExport(ScInst&) override { calls.push_back("EmitExport"); }
    void EmitGeometryOutput(ScInst&) override { calls.push_back("EmitGeometryOutput"); }
    void EmitFenceOrTimer(ScInst&) override { calls.push_back("EmitFenceOrTimer"); }
    void EmitGlobalWaveSync(ScInst&) override { calls.push_back("EmitGlobalWaveSync"); }
    void EmitSpecialPair(ScInst&) override { calls.push_back("EmitSpecialPair"); }
    void EmitTableJump(ScInst&) override { calls.push_back("EmitTableJump"); }
    void EmitSubrReturn(ScInst&) override { calls.push_back("EmitSubrReturn"); }

    // A list rather than the latest name, so that a descriptor calling two emitters, or one
    // emitter twice, does not pass as a single call.
    std::vector<std::string> calls;
};

// The pseudo-operations and the branches that end their blocks emit nothing of their own; the control and special
// operations without a family of their own take the ALU emitter, as the arithmetic does.
TEST_F(OpInfoTest, EmitOperationOfEachFamily) {
    // Uses a new visitor and a new instruction for each opcode, so calls from one do not run into
    // the result of the next. Accept picks the emitter from the descriptor.
    const auto callsOf = [&](uint32_t n) {
        RecordingVisitor visitor;
        ScInst& inst = Make(static_cast<IrOp>(n));
        inst.opInfo->Accept(inst, visitor);
        return visitor.calls;
    };
    // Single numbers first; the loop below adds the run from 124 to 153, leaving out CallReturn,
    // which has an emitter of its own and is checked in the table further down.
    std::vector<uint32_t> none{15, 16, 175, 177, 188, 274, 435};
    for (uint32_t n = 124; n <= 153; ++n) {
        if (n != static_cast<uint32_t>(IrOp::CallReturn)) {
            none.push_back(n);
        }
    }
    for (uint32_t n : none) {
        if (compile.compiler.GetOpInfo(static_cast<IrOp>(n))) {
            // An empty list is required: an opcode that fell through to the ALU emitter would show
            // up as one entry.
            EXPECT_EQ(callsOf(n), std::vector<std::string>{}) << n;
        }
    }
    EXPECT_EQ(callsOf(static_cast<uint32_t>(IrOp::IfCompare)), std::vector<std::string>{});
    // Shl stands for ordinary arithmetic here, and the others must take the same path as it does.
    for (IrOp op : {IrOp::Sleep, IrOp::Trap, IrOp::Wakeup, IrOp::LoadDescriptor, IrOp::MoveDescriptor, IrOp::Shl}) {
        EXPECT_EQ(callsOf(static_cast<uint32_t>(op)), std::vector<std::string>{"EmitAlu"}) << static_cast<uint32_t>(op);
    }
    // The opcodes with an emitter of their own.
    const std::pair<IrOp, const char*> own[] = {
        {IrOp::TableJump, "EmitTableJump"},
        {IrOp::CallReturn, "EmitSubrReturn"},
        {IrOp::LoadConstant, "EmitConstantLoad"},
        {IrOp::VliwLocalRead, "EmitLocalRead"},
        {IrOp::VliwLocalWrite, "EmitLocalWrite"},
        {IrOp::UavStoreScalar, "EmitScalarUavStore"},
        {IrOp::UavLoad, "EmitUavLoad"},
        {IrOp::UavLoadRaw, "EmitUavLoad"},
        {IrOp::ReadSpecialPair, "EmitSpecialPair"},
        {IrOp::StoreGeometryOutput, "EmitGeometryOutput"},
        {IrOp::GwsSignal, "EmitGlobalWaveSync"},
        {IrOp::GwsWait, "EmitGlobalWaveSync"},
        {IrOp::GwsBarrier, "EmitGlobalWaveSync"},
        {IrOp::GwsInit, "EmitGlobalWaveSync"},
    };
    for (const auto& [op, emitter] : own) {
        // Requires exactly one call with the expected name. Several opcodes may share an emitter,
        // as the four Gws ones do.
        EXPECT_EQ(callsOf(static_cast<uint32_t>(op)), std::vector<std::string>{emitter}) << static_cast<uint32_t>(op);
    }
}

// The root set holds instructions that are kept for their effect and not for their result. Needs a
// compile per shader stage, so it builds its own instead of using the fixture.
TEST(OpInfo, SideEffectsEnterTheRootSetExceptForGeometryOutputs) {
    for (ShaderStage stage : {ShaderStage::Pixel, ShaderStage::Geometry}) {
        test::RunningCompile compile(15, stage);
        const auto entersRootSet = [&](IrOp op) {
            // A reference, so that the size read after creation includes the new instruction,
            // while the size before is copied as a number.
            const auto& roots = compile.compiler.GetCfg().rootSet;
            const auto before = roots.Size();
            ScInst::Create(op, &compile.compiler);
            // Exactly one more entry counts as entering the set; an instruction entered twice
            // would give false.
            return roots.Size() == before + 1;
        };
        EXPECT_TRUE(entersRootSet(IrOp::Fence));
        EXPECT_TRUE(entersRootSet(IrOp::UavAtomic));
        // A load has a result and no effect of its own, so it must not become a root, in contrast
        // to the atomic above.
        EXPECT_FALSE(entersRootSet(IrOp::UavLoad));
        // Exports and geometry outputs become roots on creation in the pixel stage but not in the
        // geometry stage, so the expected answer changes with the loop. The fence and the atomic
        // above are roots in both.
        EXPECT_EQ(entersRootSet(IrOp::Export), stage != ShaderStage::Geometry);
        EXPECT_EQ(entersRootSet(IrOp::StoreGeometryOutput), stage != ShaderStage::Geometry);
    }
}

// The compare samples, by their opcode numbers, and the forms that take a level in place of gradients.
TEST(OpInfo, CompareSamplesAndTheirLevelForms) {
    // Has to stay in ascending order, because the scan below collects the numbers that way and the
    // two vectors are compared element by element.
    const std::vector<uint32_t> compares = {278, 281, 283, 284, 285, 290, 291, 292, 293, 294, 315, 316,
                                            317, 318, 319, 330, 331, 332, 333, 334, 339, 340, 341, 342,
                                            343, 564, 565, 566, 567, 568, 569, 570, 571, 572, 573};
    std::vector<uint32_t> listed;
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        // Asks about every opcode number, those without a descriptor included, so an opcode that
        // is wrongly listed fails the test just like one that is left out.
        if (IsListedResourceRead(static_cast<IrOp>(number))) {
            listed.push_back(number);
        }
    }
    EXPECT_EQ(listed, compares);
    // Each pair is an opcode and the form it is replaced by. The result need not be in the list
    // above: 284 becomes 283, and both are compares in it, but 565 is in it and its level form 279
    // is not.
    const std::pair<uint32_t, uint32_t> levels[] = {{284, 283}, {312, 313}, {318, 317}, {566, 568},
                                                    {565, 279}, {327, 328}, {333, 332}};
    for (const auto& [from, to] : levels) {
        // Compares raw numbers, and a failure names the opcode that was converted.
        EXPECT_EQ(ToUnderlying(LevelReadOpcode(static_cast<IrOp>(from))), to) << from;
    }
}

}  // namespace
}  // namespace yub::sc
