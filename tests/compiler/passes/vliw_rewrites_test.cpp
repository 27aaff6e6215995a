// The VLIW road's rewrites of single instructions: each case runs a small program before and after the rewrite on
// inputs that include the awkward values, and the program must show the same words.

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "compiler/ir/debug/verify_ir.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/product_hooks.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "compiler/simplify/rules/rule_support.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// The generation that Rig uses unless a test passes another.
// AShiftLeftOfAMaskedValueMasksOrShiftsAlone also runs on generation 1, where the same rewrite has
// to leave the program alone.
constexpr uint32_t kVliwGeneration = 5;
// The number of input draws per case. The same trials run before and after a rewrite, so their
// results can be compared one by one.
constexpr int kTrials = 96;

// The pools hold words, not floats, so that integers, NaNs and denormals reach the program bit for
// bit.
uint32_t F(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Values on which a float rewrite is most likely to go wrong: both zeros, both infinities, a NaN,
// a denormal, and 1e30, whose square overflows. 0xFFFFFFFF is a NaN that also looks like the
// all-ones mask of a compare, and 0x80000001 is the negative denormal nearest to zero.
const std::vector<uint32_t> kEdgeFloats = {
    F(0.0f),
    F(-0.0f),
    F(1.0f),
    F(-1.0f),
    F(0.5f),
    F(2.0f),
    F(3.25f),
    F(-7.5f),
    F(1e30f),
    F(-1e30f),
    F(1e-40f),
    F(std::numeric_limits<float>::infinity()),
    F(-std::numeric_limits<float>::infinity()),
    F(std::numeric_limits<float>::quiet_NaN()),
    0xFFFFFFFF,
    0x80000001,
};
// For the rewrites that may change the last bit or the sign of a zero: small whole numbers, whose sums and products
// are exact.
const std::vector<uint32_t> kOrdinaryFloats = {F(1.0f), F(-1.0f), F(2.0f), F(3.0f), F(-4.0f),
                                               F(5.0f), F(-6.0f), F(0.5f), F(8.0f), F(-0.25f)};
// The extremes of signed and unsigned integers, the shift amounts 31 and 32 on either side of the
// wrap, and patterns such as 0x12345678 in which a field that lands in the wrong place shows.
const std::vector<uint32_t> kEdgeInts = {0,          1,          2,          0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                         0x12345678, 0xF0F0F0F0, 0x00010000, 31,         32,         0xFFFFFFFE};

// The float operations that the hooks rewrite, computed as the GPU computes them: the bit-exact emulation of its
// arithmetic that the machine value numbering folds with. The legacy multiply gives 0 for 0 times anything, and
// denormal inputs and results are flushed to zero.
std::optional<uint32_t> GpuArithmetic(IrOp op, const std::function<uint32_t(int)>& src) {
    // The emulator is built from isa, so isa has to come first. Both are static because the
    // interpreter asks for arithmetic again and again during a run, and building them once is
    // enough.
    static const McIsa isa(McGeneration::Gen13);
    static AluEmu emu(isa);
    struct Row {
        IrOp op;
        McOp gpuOp;
        int srcs;
    };
    static constexpr Row kRows[] = {
        {IrOp::AddF32, McOp::VAddF32, 2},
        {IrOp::MulF32, McOp::VMulF32, 2},
        {IrOp::MulLegacyF32, McOp::VMulLegacyF32, 2},
        {IrOp::MadLegacyF32, McOp::VMadLegacyF32, 3},
        {IrOp::Exp2F32, McOp::VExpF32, 1},
        {IrOp::Log2F32, McOp::VLogF32, 1},
        {IrOp::SqrtF32, McOp::VSqrtF32, 1},
    };
    const Row* row = std::ranges::find(kRows, op, &Row::op);
    // An operation outside the table, or one that the emulator declines below, gets no answer
    // rather than a wrong one.
    if (row == std::end(kRows)) {
        return std::nullopt;
    }
    AluRequest request;
    request.opcode = row->gpuOp;
    for (int i = 0; i < row->srcs; ++i) {
        // The sources of an IR instruction count from 1 and those of the request from 0.
        request.src[i] = src(i + 1);
    }
    AluResult result;
    if (!emu.Evaluate(request, result)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(result.value);
}

// A straight-line program whose inputs are timer reads; the values they give come from a pool.
class Rig {
public:
    // With the default lines the program is one straight block that Op fills from the top. The
    // tests of branches pass an IF instead and insert their instructions before the branch.
    explicit Rig(const IlLines& lines = {kMark}, uint32_t generation = kVliwGeneration) : p(lines, true, generation) {}

    // New instructions go in front of the tail marker of the entry block, so they stand in the
    // order in which a test makes its calls.
    ScInst* End() { return p.cfg.entryBlock->tailMarker; }

    ScInst* Input(int reg) {
        ScInst* timer = p.Emit(End(), IrOp::ReadTimer, reg, kWriteAll, {});
        // The immediate tells the timer reads apart, so that each input register gets values of
        // its own. The numbers stay below 9000, where the sites of the constant file begin.
        timer->EditPayload().immediate = 7000 + reg;
        return timer;
    }
    // Inputs in r0 up to r(count - 1).
    void Inputs(int count) {
        for (int reg = 0; reg < count; ++reg) {
            Input(reg);
        }
    }
    ScInst* Op(IrOp opcode, int dst, std::initializer_list<Program::Src> srcs, WriteMask mask = kWriteAll) {
        return p.Emit(End(), opcode, dst, mask, srcs);
    }
    void Show(int reg) { p.Show(End(), reg); }
    void Enable(std::initializer_list<Option> options) {
        for (Option option : options) {
            // An option needs both flags to be on. The check that follows stops a test from
            // passing by accident because the rewrite that it covers was switched off.
            p.compiler.SetSupportedFlag(option);
            p.compiler.SetEnabledFlag(option);
            ASSERT_TRUE(p.compiler.IsFlagOn(option)) << static_cast<int>(option);
        }
    }

    // Runs the program once on a fresh machine. A value drawn from the pool depends on the site
    // and the trial alone, not on the order of the reads, so a rewrite may move or remove
    // instructions and the remaining reads still get what they got before.
    std::vector<IrMachine::Vector> Run(const std::vector<uint32_t>& pool, int trial) const {
        IrMachine machine(p.cfg);
        machine.arithmetic = GpuArithmetic;
        machine.unwrittenTemp = [&](int32_t site) {
            // Mixes site and trial so that neighbouring registers, and the same register in
            // neighbouring trials, tend to draw different entries. The modulo below keeps the
            // index inside a pool of whatever size.
            const uint32_t mixed = (static_cast<uint32_t>(site) * 2654435761u) ^ (trial * 40503u + trial / 7);
            return pool[(mixed ^ mixed >> 13) % pool.size()];
        };
        // The float constant file takes its values from the pool as well, a channel at a time.
        machine.constRegister = [&](int32_t number, int channel) {
            // The channels of the constant file are numbered in a row: with four channels, channel
            // 1 of register 4 is site 9000 + 4 * 4 + 1 = 9017.
            return machine.unwrittenTemp(kConstRegisterSites + number * kNumChannels + channel);
        };
        machine.Run();
        // A row for each discard after what the traps found: whether it took the pixel.
        std::vector<IrMachine::Vector> seen = machine.traps;
        for (const bool discarded : machine.discards) {
            // A discard leaves nothing in the traps, so a rewrite that lost one or fired it for
            // the wrong pixels would go unseen without these rows.
            seen.push_back({discarded, 0, 0, 0});
        }
        return seen;
    }

    // Converts to SSA with exact use counts, runs `rewrite`, and checks that the traps see the same words.
    // Answers what `rewrite` answered.
    bool ExpectSameAfter(const std::vector<uint32_t>& pool, const std::function<bool()>& rewrite,
                         bool userLists = true) {
        // Instructions that name registers have to be emitted before this point, and a rig serves
        // one such check, because the program is converted and then rewritten in place.
        p.Convert();
        KeepUserLists(p.cfg);
        if (!userLists) {
            // Clearing the flag makes the rewrite work from the use counts alone, as it must where
            // the lists of users are not kept.
            p.cfg.flags.Clear(CfgFlag::UseListsKept);
        }
        if (dropEmptyTies) {
            DropEmptyTies();
        }
        // Checked before the rewrite as well, so that a program which was malformed from the start
        // is not blamed on the rewrite. The exact count of uses matters because several rewrites
        // ask whether a value has a single reader.
        EXPECT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);
        std::vector<std::vector<IrMachine::Vector>> before;
        for (int trial = 0; trial < kTrials; ++trial) {
            // The rewrite changes the program in place, so the results to compare with have to be
            // collected first.
            before.push_back(Run(pool, trial));
        }
        const bool changed = rewrite();
        EXPECT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);
        for (int trial = 0; trial < kTrials && !testing::Test::HasFailure(); ++trial) {
            // The words are compared, not the floats, so a changed sign of zero or other NaN bits
            // count as a difference. The pools are chosen per rewrite with that in mind.
            EXPECT_EQ(Run(pool, trial), before[trial]) << "trial " << trial << "\n" << PrintIr(p.cfg);
        }
        return changed;
    }

    // The descriptor's hook, as the target runs it after the instruction's sources were visited.
    bool ApplyHook(ScInst& inst) {
        const uint64_t before = Fingerprint(inst);
        p.cfg.Target().ApplyInstRewrites(inst, p.cfg);
        // The answer comes from comparing the instruction before and after, not from the hook. A
        // hook that changes other instructions alone, or a part that Fingerprint leaves out,
        // therefore reads as no change.
        return Fingerprint(inst) != before;
    }

    // Register `number` of the float constant file.
    ScOperand* ConstRegister(int32_t number) { return p.cfg.valueTable->GetOrCreate(OperandKind::FloatConst, number); }

    Program p;
    // Whether partial writes drop the previous value they tie when that writes no channel, as they do once values
    // are numbered.
    bool dropEmptyTies = false;

private:
    // Where the pool's sites for the constant file begin, clear of the timer reads.
    static constexpr int32_t kConstRegisterSites = 9000;

    void DropEmptyTies() {
        std::vector<ScInst*> dropped;
        for (ScBlock* block : p.cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                ScInst* tied = inst->GetTiedDef();
                if (tied && tied->writeMask.Written().Empty()) {
                    inst->RemoveTiedSrc(true);
                    // The tied definitions are collected here and removed after the walk. Removing
                    // them at once would change the instruction lists that the two loops are still
                    // going through.
                    dropped.push_back(tied);
                }
            }
        }
        for (ScInst* tied : dropped) {
            tied->RemoveIfUnused();
        }
    }

    // Condenses the opcode and, for each source, its definition, swizzle, negation and absolute
    // value into one number. The output shift, the write mask and the saturation are not part of
    // it, so tests that care about those look at them directly.
    static uint64_t Fingerprint(const ScInst& inst) {
        uint64_t print = static_cast<uint64_t>(inst.Opcode());
        for (int i = 1; i <= inst.srcCount; ++i) {
            print = print * 31 + (reinterpret_cast<uintptr_t>(inst.GetOperandDef(i)) >> 4);
            print = print * 31 + inst.GetSrcSwizzle(i).Word() + inst.SrcNegate(i) * 2u + inst.SrcAbs(i);
        }
        return print;
    }
};

// Runs `body(rig, strict)` on a rig with `inputs` inputs, once strict and once where the compile allows inexact float
// rewrites.
template <typename Body>
void ForStrictAndInexact(const std::string& name, int inputs, Body&& body) {
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(testing::Message() << name << (strict ? ", strict" : ""));
        // Each mode gets a rig of its own, since the body converts and rewrites the program. The
        // option is set before the body emits anything.
        Rig rig;
        if (!strict) {
            rig.Enable({Option::AllowNonIeee});
        }
        rig.Inputs(inputs);
        body(rig, strict);
    }
}

void SetInts(ScInst* inst, int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    // Callers first emit the source as a plain register read, often of r0, which gives the
    // instruction its number of sources, and then replace that read with the literal here.
    inst->SetSrcIntLiteral(index, x, y, z, w);
}

// ---- Shifts and bit-field extracts.

struct ShiftCase {
    const char* name;
    IrOp inner;
    std::array<uint32_t, 4> innerAmounts;
    IrOp outer;
    std::array<uint32_t, 4> outerAmounts;
    IrOp expected;  // None: neither worker applies.
};

TEST(VliwRewrites, ShiftPairsBecomeOneShiftMaskOrExtract) {
    using enum IrOp;
    // Some results in numbers. Left 4 then right 4 is x & 0x0FFFFFFF. Left 4 then right 6 is the
    // unsigned field at offset 6 - 4 = 2 with width 32 - 6 = 26. Two arithmetic shifts by 20 make
    // 40, which acts like 31 because only copies of the sign remain. Two logical shifts by 20
    // would give 0, and that pair is left alone.
    const ShiftCase cases[] = {
        {"shl then lshr", Shl, {4, 4, 4, 4}, ShrU32, {4, 4, 4, 4}, And},
        {"shl then ashr", Shl, {4, 4, 4, 4}, ShrI32, {4, 4, 4, 4}, BitExtractI32},
        {"ashr twice, past 31", ShrI32, {20, 20, 20, 20}, ShrI32, {20, 20, 20, 20}, ShrI32},
        {"lshr twice, past 31", ShrU32, {20, 20, 20, 20}, ShrU32, {20, 20, 20, 20}, None},
        {"shl twice", Shl, {3, 3, 3, 3}, Shl, {5, 5, 5, 5}, Shl},
        {"lshr then shl", ShrU32, {4, 4, 4, 4}, Shl, {4, 4, 4, 4}, And},
        {"ashr then shl", ShrI32, {7, 7, 7, 7}, Shl, {7, 7, 7, 7}, And},
        {"shl then lshr further", Shl, {4, 4, 4, 4}, ShrU32, {6, 6, 6, 6}, BitExtractU32},
        {"shl then lshr less", Shl, {6, 6, 6, 6}, ShrU32, {4, 4, 4, 4}, None},
        {"masks differ by channel", Shl, {4, 0, 12, 31}, ShrU32, {4, 0, 12, 31}, And},
        {"amounts of 0", ShrU32, {0, 0, 0, 0}, Shl, {0, 0, 0, 0}, Mov},
        {"amounts taken modulo 32", Shl, {36, 36, 36, 36}, ShrU32, {4, 4, 4, 4}, And},
        {"lshr then ashr", ShrU32, {4, 4, 4, 4}, ShrI32, {4, 4, 4, 4}, None},
    };
    for (const ShiftCase& test : cases) {
        // Both ways of knowing the readers of the inner shift have to lead to the same rewrite.
        for (const bool userLists : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.name << (userLists ? "" : ", use counts only"));
            Rig rig;
            rig.Input(0);
            ScInst* inner = rig.Op(test.inner, 1, {{0, "xyzw"}, {0}});
            SetInts(inner, 2, test.innerAmounts[0], test.innerAmounts[1], test.innerAmounts[2], test.innerAmounts[3]);
            ScInst* outer = rig.Op(test.outer, 2, {{1, "xyzw"}, {0}});
            SetInts(outer, 2, test.outerAmounts[0], test.outerAmounts[1], test.outerAmounts[2], test.outerAmounts[3]);
            rig.Show(2);
            const bool changed = rig.ExpectSameAfter(
                kEdgeInts,
                [&] {
                    // The order matters for pairs that both could take: the extract is tried only
                    // where the shifts did not combine into a shift, a mask or a move.
                    return ScExpand::CombineShifts(*outer, rig.p.compiler) ||
                           ScExpand::FormBitFieldExtract(*outer, rig.p.compiler);
                },
                userLists);
            EXPECT_EQ(changed, test.expected != None);
            EXPECT_EQ(outer->Opcode(), test.expected == None ? test.outer : test.expected);
            // The inner shift had the outer one as its single reader, so it has to disappear once
            // the outer one reads past it.
            EXPECT_EQ(inner->IsLinked(), test.expected == None);
        }
    }
}

// An AND of a constant mask over a shift or an extract, each step reading through a channel order of its own.
TEST(VliwRewrites, MasksOverShiftsAndExtractsFoldIntoOneOperation) {
    using enum IrOp;
    struct Case {
        const char* name;
        IrOp inner;  // Reads r1, which is r0 shifted left by `first` (None: r0 itself).
        uint32_t first;
        IrOp outer;  // Reads r0 or r1, with `amount` (and `width` for an extract).
        uint32_t amount;
        uint32_t width;
        uint32_t mask;
        IrOp becomes;  // And: left alone.
    };
    // (x << 8) >> 8 copies bit 23 into the top eight bits. The mask 0x00FFFFFF drops those copies,
    // so the result is x & 0x00FFFFFF, whereas 0x01FFFFFF keeps one copy in bit 24 and needs the
    // shifts. A shift by 28 under the mask 0xFF would need a field of bits 28 to 35, which ends
    // past the top.
    const Case cases[] = {
        {"a low mask over a sign extension", Shl, 8, ShrI32, 8, 0, 0x00FFFFFF, And},
        {"a low mask that keeps a copied sign bit", Shl, 8, ShrI32, 8, 0, 0x01FFFFFF, And},
        {"all ones over a shift left", None, 0, Shl, 5, 0, 0xFFFFFFFF, Shl},
        {"a field of a logical shift", None, 0, ShrU32, 8, 0, 0xFF, BitExtractU32},
        {"a field of an arithmetic shift", None, 0, ShrI32, 4, 0, 0xFFF, BitExtractU32},
        {"a field past the top", None, 0, ShrI32, 28, 0, 0xFF, And},
        {"a masked signed extract", None, 0, BitExtractI32, 4, 8, 0xFF, BitExtractU32},
        {"a signed extract reaching past the top", None, 0, BitExtractI32, 28, 8, 0xFF, And},
        {"a signed extract masked narrower", None, 0, BitExtractI32, 4, 8, 0xF, And},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::NarrowIntegerOperations});
        rig.Input(0);
        int value = 0;
        ScInst* inner = nullptr;
        if (test.inner != None) {
            inner = rig.Op(test.inner, 1, {{0, "yxwz"}, {0}});
            SetInts(inner, 2, test.first, test.first, test.first, test.first);
            value = 1;
        }
        const bool extract = test.outer == BitExtractI32;
        ScInst* outer = extract ? rig.Op(test.outer, 2, {{value, "zwxy"}, {0}, {0}})
                                : rig.Op(test.outer, 2, {{value, "zwxy"}, {0}});
        SetInts(outer, 2, test.amount, test.amount, test.amount, test.amount);
        if (extract) {
            SetInts(outer, 3, test.width, test.width, test.width, test.width);
        }
        // The channel orders have to be combined step by step. Without an inner shift, x of this
        // AND reads w of the outer operation, which reads y of r0. With the inner shift's yxwz in
        // between, the three orders cancel and x reads x.
        ScInst* masked = rig.Op(And, 3, {{2, "wzyx"}, {0}});
        SetInts(masked, 2, test.mask, test.mask, test.mask, test.mask);
        rig.Show(3);
        // The low mask reads through both shifts; it leaves the AND an AND.
        const bool low = test.inner != None;
        // The two cases with an inner shift expect an AND whether or not the rewrite applies, so
        // the opcode cannot tell them apart and the mask has to.
        const bool applies = low ? test.mask == 0x00FFFFFF : test.becomes != And;
        EXPECT_EQ(rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*masked); }), applies);
        EXPECT_TRUE(masked->Is(test.becomes)) << PrintIr(rig.p.cfg);
        EXPECT_EQ(outer->IsLinked(), !applies);
        if (low && applies) {
            // After the rewrite the AND reads the input itself and both shifts are gone.
            EXPECT_EQ(masked->GetOperandDef(1)->Opcode(), ReadTimer);
        }
    }
}

TEST(VliwRewrites, AnOrOfTwoMaskedValuesIsOneMaskOrABitSelect) {
    using enum IrOp;
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t second;
        bool otherValue;  // The second AND masks another input.
        IrOp becomes;     // Or: left alone.
    };
    // Masks of one value simply join: 0xF0 and 0x0F give the mask 0xFF, and complementary masks
    // give all ones, which is a plain move. For two values a bit select needs every bit to come
    // from one of them; 0xFF and 0xFF00 leave the upper half to neither, so the OR stays.
    const Case cases[] = {
        {"complementary masks of one value", 0xFF00FF00, 0x00FF00FF, false, Mov},
        {"two masks of one value", 0xF0, 0x0F, false, And},
        {"complementary masks of two values", 0xFFFF0000, 0x0000FFFF, true, BitSelect},
        {"masks of two values that leave bits out", 0xFF, 0xFF00, true, Or},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::NarrowIntegerOperations});
        rig.Inputs(2);
        ScInst* first = rig.Op(And, 2, {{0, "yxwz"}, {0}});
        SetInts(first, 2, test.first, test.first, test.first, test.first);
        // The same channels of the same value, the second read through a move that reorders them.
        if (!test.otherValue) {
            rig.Op(Mov, 4, {{0, "wzyx"}});
        }
        // Channel x reads z of r4, which the move took from y of r0, and channel x of the first
        // AND reads y of r0 too. The rewrite has to see through the move to find that both mask
        // the same value. With another value this one reads r1.
        ScInst* second = rig.Op(And, 3, {{test.otherValue ? 1 : 4, "zwxy"}, {0}});
        SetInts(second, 2, test.second, test.second, test.second, test.second);
        ScInst* joined = rig.Op(Or, 5, {{2, "zwxy"}, {3, "zwxy"}});
        rig.Show(5);
        const bool applies = test.becomes != Or;
        EXPECT_EQ(rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*joined); }), applies);
        EXPECT_TRUE(joined->Is(test.becomes)) << PrintIr(rig.p.cfg);
        EXPECT_EQ(first->IsLinked(), !applies);
        EXPECT_EQ(second->IsLinked(), !applies);
    }
}

TEST(VliwRewrites, AShiftLeftOfAMaskedValueMasksOrShiftsAlone) {
    using enum IrOp;
    struct Case {
        const char* name;
        IrOp right;  // Of the masked value (None: the input itself).
        uint32_t mask;
        IrOp becomes;  // Shl with the AND gone, or Shl left alone.
        bool applies;
    };
    // ((x >> 4) & 0x0F) << 4 is x & 0xF0, with the mask moved up by the shift. In the last two
    // cases nothing shifts right first. 0x0FFFFFFF clears just the four bits that the shift pushes
    // out anyway, so the AND can go; 0x0F clears bits that would have stayed, so it cannot.
    const Case cases[] = {
        {"a field moved back to its place", ShrU32, 0x0F, And, true},
        {"a field of an arithmetic shift moved back", ShrI32, 0xFF, And, true},
        {"a mask that keeps what the shift keeps", None, 0x0FFFFFFF, Shl, true},
        {"a mask that drops what the shift keeps", None, 0x0F, Shl, false},
    };
    for (const uint32_t generation : {5u, 1u}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << test.name << ", generation " << generation);
            Rig rig({kMark}, generation);
            rig.Enable({Option::NarrowIntegerOperations});
            rig.Input(0);
            int value = 0;
            if (test.right != None) {
                SetInts(rig.Op(test.right, 1, {{0, "yxwz"}, {0}}), 2, 4, 4, 4, 4);
                value = 1;
            }
            ScInst* masked = rig.Op(And, 2, {{value, "zwxy"}, {0}});
            SetInts(masked, 2, test.mask, test.mask, test.mask, test.mask);
            ScInst* shift = rig.Op(Shl, 3, {{2, "wzyx"}, {0}});
            SetInts(shift, 2, 4, 4, 4, 4);
            rig.Show(3);
            // The first lineage shifts left in its scalar slot only, where nothing is read through.
            const bool applies = test.applies && generation == 5;
            EXPECT_EQ(rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*shift); }), applies);
            EXPECT_TRUE(shift->Is(applies ? test.becomes : Shl)) << PrintIr(rig.p.cfg);
            EXPECT_EQ(masked->IsLinked(), !applies);
        }
    }
}

// A conversion to an integer of a float sum of converted integers and integral literals is the integer add.
TEST(VliwRewrites, AConversionOfASumOfConvertedIntegersIsAnIntegerAdd) {
    using enum IrOp;
    struct Case {
        const char* name;
        IrOp convert;
        bool firstSigned;  // The first term converts a signed integer; the second is unsigned or a literal.
        float literal;     // 0: the second term converts an unsigned integer.
        // A shift by 10 leaves integers of 22 bits, whose sum fits the 24 bits of precision that a
        // float has, so the float sum is exact. After a shift by 8 the integers have 24 bits and
        // their sum can need one more.
        uint32_t shift;    // Of the inputs, which leaves the integers this many bits fewer.
        bool applies;
    };
    // The cases that stay are those where an integer add would give something else. A sum with a
    // signed term can be negative, which the conversion to unsigned cannot represent. A literal of
    // 2^30 makes the sum too wide to be exact, and 2.5 is no integer.
    const Case cases[] = {
        {"signed and unsigned, truncated", CvtF32ToI32, true, 0, 10, true},
        {"signed and unsigned, floored", CvtF32ToI32Floor, true, 0, 10, true},
        {"two unsigned, to unsigned", CvtF32ToU32, false, 0, 10, true},
        {"a signed term, to unsigned", CvtF32ToU32, true, 0, 10, false},
        {"an integral literal", CvtF32ToI32, true, -3.0f, 10, true},
        {"a literal of 31 bits", CvtF32ToI32, true, 0x1p30f, 10, false},
        {"a literal with a fraction", CvtF32ToI32, true, 2.5f, 10, false},
        {"integers of 24 bits", CvtF32ToI32, true, 0, 8, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Inputs(2);
        SetInts(rig.Op(test.firstSigned ? ShrI32 : ShrU32, 2, {{0}, {0}}), 2, test.shift, test.shift, test.shift,
                test.shift);
        rig.Op(test.firstSigned ? CvtI32ToF32 : CvtU32ToF32, 4, {{2, "zwxy"}});
        if (test.literal == 0) {
            SetInts(rig.Op(ShrU32, 3, {{1, "yxwz"}, {0}}), 2, test.shift, test.shift, test.shift, test.shift);
            rig.Op(CvtU32ToF32, 5, {{3}});
        }
        ScInst* sum = test.literal != 0 ? rig.Op(AddF32, 6, {{4, "wzyx"}, {4}}) : rig.Op(AddF32, 6, {{4, "wzyx"}, {5}});
        if (test.literal != 0) {
            // Replaces the second read of r4, which was emitted to give the add two sources. A
            // literal of 0 stands for the converted second input, so 0 itself is not tested as a
            // literal.
            sum->SetSrcFloatLiteral(2, test.literal);
        }
        ScInst* conversion = rig.Op(test.convert, 7, {{6, "yxwz"}});
        rig.Show(7);
        EXPECT_EQ(rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*conversion); }), test.applies);
        EXPECT_EQ(conversion->Is(AddI32), test.applies) << PrintIr(rig.p.cfg);
        EXPECT_EQ(sum->IsLinked(), !test.applies);
    }
}

// One address computation of a group that shares its base X: a sum X + c * Y shifted by k, or X itself shifted.
struct AddressTerm {
    // Plain is X << k. Scaled is (X + c * Y) << k, with the product as a multiply or a shift.
    // Unscaled is (X + Y) << k, where Y comes through a move and has no factor to take up the
    // shift.
    enum Kind { Plain, Scaled, Unscaled } kind;
    IrOp term = IrOp::MulLoU32;  // Of a scaled term: the multiply or the shift by c.
    uint32_t c = 4;
    bool literalFirst = false;  // The multiply reads its literal first, and the sum its term first.
    uint32_t k = 2;
};

struct SharedShiftCase {
    const char* name;
    std::vector<AddressTerm> terms;  // The rewrite runs on the shift of the first.
    WriteMask mask = "x";            // What the first one writes.
    bool applies;
    uint32_t factor = 0;  // The first term's literal afterwards.
};

TEST(VliwRewrites, ShiftedSumsOfOneBaseShareOneShiftOfIt) {
    using enum IrOp;
    using T = AddressTerm;
    // The rewrite uses (X + c * Y) << k = (X << k) + (c << k) * Y. The defaults c = 4 and k = 2
    // give the factor 16, a term shifted by 1 becomes one shifted by 3, and a literal of 3 becomes
    // 12. As a signed 24-bit number 0xFFFFF0 is -16, and -16 * 4 is -64, or 0xFFFFFFC0. Sharing
    // needs at least three computations, all shifted by the same k.
    const SharedShiftCase cases[] = {
        {"two products and a plain shift", {{T::Scaled}, {T::Scaled, MulLoU32, 4, false}, {T::Plain}}, "x", true, 16},
        {"two computations only", {{T::Scaled}, {T::Plain}}, "x", false},
        {"a shifted term", {{T::Scaled, Shl, 1}, {T::Scaled}, {T::Plain}}, "x", true, 3},
        {"another term without a factor", {{T::Scaled}, {T::Unscaled}, {T::Plain}}, "x", true, 16},
        {"the rewritten sum without a factor", {{T::Unscaled}, {T::Scaled}, {T::Plain}}, "x", false},
        {"literal and term first",
         {{T::Scaled, MulLoI32, 3, true}, {T::Scaled, MulU24, 5, true}, {T::Plain}},
         "x",
         true,
         12},
        {"two channels written", {{T::Scaled}, {T::Scaled}, {T::Plain}}, "xy", false},
        {"a plain shift by another amount", {{T::Scaled}, {T::Scaled}, {T::Plain, MulLoU32, 0, false, 3}}, "x", false},
        {"a signed narrow factor", {{T::Scaled, MulI24, 0xFFFFF0}, {T::Scaled}, {T::Plain}}, "x", true, 0xFFFFFFC0},
        // The shifted factor would leave the 24 bits that the narrow multiplies read, or shift past bit 31.
        {"a narrow factor grown past 24 bits",
         {{T::Scaled, MulU24, 0x200000, false, 4},
          {T::Scaled, MulLoU32, 4, false, 4},
          {T::Plain, MulLoU32, 0, false, 4}},
         "x",
         false},
        {"a signed narrow factor grown past 24 bits",
         {{T::Scaled, MulI24, 0xC00000}, {T::Scaled}, {T::Plain}},
         "x",
         false},
        {"a shifted term past bit 31",
         {{T::Scaled, Shl, 30, false, 4}, {T::Scaled, MulLoU32, 4, false, 4}, {T::Plain, MulLoU32, 0, false, 4}},
         "x",
         false},
    };
    for (const SharedShiftCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        // The address terms write x alone and so tie the old value of their register, which
        // nothing has written. Those empty ties are dropped so that the instructions have just
        // their real sources.
        rig.dropEmptyTies = true;
        rig.Inputs(3);
        std::vector<ScInst*> shifts;
        ScInst* firstTerm = nullptr;
        ScInst* firstSum = nullptr;
        int reg = 3;
        for (const AddressTerm& term : test.terms) {
            const WriteMask mask = shifts.empty() ? test.mask : WriteMask("x");
            ScInst* shift = nullptr;
            if (term.kind == T::Plain) {
                shift = rig.Op(Shl, reg, {{0, "yyyy"}, {0}}, mask);
            } else {
                const int termReg = reg++;
                // The terms take Y from r1 and r2 in turn, so the rewrite has to share the shift
                // of X and not whole computations that happen to be equal.
                const int index = static_cast<int>(shifts.size() % 2) + 1;
                if (term.kind == T::Scaled) {
                    ScInst* scaled = term.literalFirst ? rig.Op(term.term, termReg, {{0}, {index, "zzzz"}}, mask)
                                                       : rig.Op(term.term, termReg, {{index, "zzzz"}, {0}}, mask);
                    SetInts(scaled, term.literalFirst ? 1 : 2, term.c, term.c, term.c, term.c);
                    if (shifts.empty()) {
                        firstTerm = scaled;
                    }
                } else {
                    rig.Op(Mov, termReg, {{index, "zzzz"}}, mask);
                }
                const int sumReg = reg++;
                ScInst* sum = term.literalFirst ? rig.Op(AddI32, sumReg, {{termReg, "xxxx"}, {0, "yyyy"}}, mask)
                                                : rig.Op(AddI32, sumReg, {{0, "yyyy"}, {termReg, "xxxx"}}, mask);
                if (shifts.empty()) {
                    firstSum = sum;
                }
                shift = rig.Op(Shl, reg, {{sumReg, "xxxx"}, {0}}, mask);
            }
            SetInts(shift, 2, term.k, term.k, term.k, term.k);
            // Shown in full, from the channels the shift writes.
            rig.Op(Mov, reg + 1, {{reg, "xxxx"}});
            rig.Show(reg + 1);
            reg += 2;
            shifts.push_back(shift);
        }
        ScInst* first = shifts[0];
        const bool changed = rig.ExpectSameAfter(kEdgeInts, [&] {
            const IrOp before = first->Opcode();
            // The rewrite runs on the first shift alone, although it changes the others of the
            // group with it. Success shows in the opcode, because the shift itself turns into the
            // add of the shared shift and the term.
            rig.p.cfg.Target().VliwPreRewriteInst(*first);
            return first->Opcode() != before;
        });
        EXPECT_EQ(changed, test.applies) << PrintIr(rig.p.cfg);
        if (!test.applies) {
            continue;
        }
        // The sum is bypassed and goes; its shift adds the shared shift of X and the term, whose factor took up 2^k.
        ASSERT_TRUE(firstSum && firstTerm);
        EXPECT_FALSE(firstSum->IsLinked());
        ScInst* shared = first->GetOperandDef(1);
        ASSERT_TRUE(shared && shared->Is(Shl));
        EXPECT_EQ(first->GetOperandDef(2), firstTerm);
        LiteralComponent factor;
        // The literal is looked up in source 2 for the terms that had it first as well, so the
        // rewrite has to leave it there.
        ASSERT_TRUE(firstTerm->GetSrcScalarConstantMasked(2, factor));
        EXPECT_EQ(factor.bits, test.factor);
        for (size_t i = 1; i < shifts.size(); ++i) {
            // The other shifts are rewritten along with the first: a plain one becomes a move of
            // the shared shift and a sum becomes an add that reads it.
            const IrOp expected = test.terms[i].kind == T::Plain ? Mov : AddI32;
            EXPECT_EQ(shifts[i]->Opcode(), expected) << i;
            EXPECT_EQ(shifts[i]->GetOperandDef(1), shared) << i;
        }
    }
}

struct ExtractCase {
    const char* name;
    IrOp extract;
    IrOp shift;
    uint32_t amount;
    uint32_t offset;
    uint32_t width;
    bool throughMove;
    bool negatedMove;
    bool applies;
};

TEST(VliwRewrites, ExtractOfAShiftReadsTheShiftedValue) {
    using enum IrOp;
    // The offsets add up. A field at offset 8 of x >> 4 is the field at offset 12 of x. Offset 16
    // + 8 with width 8 ends exactly at bit 32 and still works, while 20 + 8 + 8 = 36 reaches past
    // the top and is left alone.
    const ExtractCase cases[] = {
        {"signed", BitExtractI32, ShrI32, 4, 8, 8, false, false, true},
        {"signed, past the top", BitExtractI32, ShrI32, 20, 8, 8, false, false, false},
        {"signed, to the top", BitExtractI32, ShrI32, 16, 8, 8, false, false, true},
        {"unsigned", BitExtractU32, ShrU32, 4, 8, 8, false, false, true},
        {"unsigned through a move", BitExtractU32, ShrU32, 4, 8, 8, true, false, true},
        {"unsigned through a negated move", BitExtractU32, ShrU32, 4, 8, 8, true, true, false},
        {"unsigned over an arithmetic shift", BitExtractU32, ShrI32, 4, 8, 8, false, false, false},
        {"width 0", BitExtractI32, ShrI32, 4, 8, 0, false, false, true},
    };
    for (const ExtractCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::NarrowIntegerOperations});
        rig.Input(0);
        ScInst* shift = rig.Op(test.shift, 1, {{0, "xyzw"}, {0}});
        SetInts(shift, 2, test.amount, test.amount, test.amount, test.amount);
        int value = 1;
        if (test.throughMove) {
            // The move reorders the channels, so the rewritten extract has to read the shift's
            // source through both orders. A negated move changes the bits of the value and cannot
            // be looked through.
            rig.Op(Mov, 3, {{1, "yxwz", test.negatedMove}});
            value = 3;
        }
        ScInst* extract = rig.Op(test.extract, 2, {{value, "xyzw"}, {0}, {0}});
        SetInts(extract, 2, test.offset, test.offset, test.offset, test.offset);
        SetInts(extract, 3, test.width, test.width, test.width, test.width);
        rig.Show(2);
        const bool changed = rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*extract); });
        EXPECT_EQ(changed, test.applies);
        EXPECT_EQ(extract->GetOperandDef(1) == shift || extract->GetOperandDef(1)->Is(Mov), !test.applies);
        EXPECT_EQ(shift->IsLinked(), !test.applies);
    }
}

TEST(VliwRewrites, WithTheFlagOffAnExtractStays) {
    Rig rig;
    // The instructions are those of the first case above, which is rewritten with the option on,
    // so the cleared flag is what keeps the extract here.
    rig.p.compiler.ClearEnabledFlag(Option::NarrowIntegerOperations);
    rig.Input(0);
    ScInst* shift = rig.Op(IrOp::ShrI32, 1, {{0}, {0}});
    SetInts(shift, 2, 4, 4, 4, 4);
    ScInst* extract = rig.Op(IrOp::BitExtractI32, 2, {{1}, {0}, {0}});
    SetInts(extract, 2, 8, 8, 8, 8);
    SetInts(extract, 3, 8, 8, 8, 8);
    rig.Show(2);
    EXPECT_FALSE(rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*extract); }));
}

// ---- Integer selects and masks.

struct SelectCase {
    const char* name;
    IrOp compare;  // Of input 0 with the literal 0 (or with input 3).
    bool zeroFirst;
    bool againstInput;
    IrOp expected;
    bool swapped;  // Sources 2 and 3 of the select were exchanged.
};

TEST(VliwRewrites, IntegerSelectOnACompareWithZeroReadsTheValue) {
    using enum IrOp;
    // SelectEqI32 picks source 2 where its first source is 0, and a compare gives 0 or all ones.
    // For x == 0 a true compare picks source 3, so testing x itself picks the other way round and
    // the sources have to be exchanged. For x != 0 the compare is 0 just where x is, so they stay
    // in place.
    const SelectCase cases[] = {
        {"x == 0", CmpEqI32, false, false, SelectEqI32, true},  {"0 == x", CmpEqI32, true, false, SelectEqI32, true},
        {"x != 0", CmpNeI32, false, false, SelectEqI32, false}, {"x > 0", CmpGtI32, false, false, SelectGtI32, true},
        {"x >= 0", CmpGeI32, false, false, SelectGeI32, true},  {"0 > x", CmpGtI32, true, false, None, false},
        {"x > y", CmpGtI32, false, true, None, false},          {"x > 0 unsigned", CmpGtU32, false, false, None, false},
    };
    for (const SelectCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Inputs(4);
        ScInst* compare = rig.Op(test.compare, 4, {{0}, {3}});
        if (!test.againstInput) {
            // Both sources of the compare were emitted as registers. The literal replaces one of
            // them, and when it comes first the input has to be put back as the second.
            SetInts(compare, test.zeroFirst ? 1 : 2, 0, 0, 0, 0);
            if (test.zeroFirst) {
                compare->SetOperand(2, rig.p.Reg(0));
            }
        }
        ScInst* select = rig.Op(SelectEqI32, 5, {{4, "yxzw"}, {1}, {2}});
        rig.Show(5);
        const bool changed = rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*select); });
        EXPECT_EQ(changed, test.expected != None);
        if (test.expected != None) {
            EXPECT_EQ(select->Opcode(), test.expected);
            EXPECT_FALSE(compare->IsLinked());
        }
    }
}

TEST(VliwRewrites, MaskSelectsAndEqualitiesWithAllOnesBecomeTheMask) {
    using enum IrOp;
    for (const int form : {0, 1, 2, 3}) {
        SCOPED_TRACE(form);
        Rig rig;
        rig.Inputs(4);
        // 0: select(m, 0, ~0); 1: ieq(m, ~0); 2: ieq(~0, m); 3: ieq(x, ~0) of an x that is no compare.
        rig.Op(form == 3 ? AddI32 : CmpGtI32, 4, {{0}, {1}});
        ScInst* inst = nullptr;
        if (form == 0) {
            inst = rig.Op(SelectEqI32, 5, {{4}, {0}, {0}});
            SetInts(inst, 2, 0, 0, 0, 0);
            SetInts(inst, 3, ~0u, ~0u, ~0u, ~0u);
        } else {
            inst = rig.Op(CmpEqI32, 5, {{4}, {4}});
            SetInts(inst, form == 2 ? 1 : 2, ~0u, ~0u, ~0u, ~0u);
        }
        rig.Show(5);
        const bool changed = rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*inst); });
        EXPECT_EQ(changed, form != 3);
        EXPECT_EQ(inst->Is(Mov), form != 3);
    }
}

TEST(VliwRewrites, SelectOnAMaskedCompareReadsTheCompare) {
    using enum IrOp;
    // Since the compare gives 0 or all ones, its AND with a non-zero k is 0 exactly where the
    // compare is, and the select may read the compare. With k = 0 the AND is 0 for both outcomes
    // and the select would change.
    for (const uint32_t k : {1u, 0x80000000u, 0u}) {
        SCOPED_TRACE(k);
        Rig rig;
        rig.Inputs(4);
        rig.Op(CmpGeI32, 4, {{0}, {1}});
        ScInst* masked = rig.Op(And, 5, {{4}, {0}});
        SetInts(masked, 2, k, k, k, k);
        ScInst* select = rig.Op(SelectEqI32, 6, {{5, "wzyx"}, {2}, {3}});
        rig.Show(6);
        const bool changed = rig.ExpectSameAfter(kEdgeInts, [&] { return rig.ApplyHook(*select); });
        EXPECT_EQ(changed, k != 0);
        EXPECT_EQ(masked->IsLinked(), k == 0);
    }
}

// ---- Float selects.

struct FloatSelectCase {
    const char* name;
    IrOp opcode;
    // The rewrite under test, called directly and not through the hook, because the hook asks for
    // further options first.
    bool (*rule)(ScInst&);
    bool exact;  // Holds for every input, so strictness does not stop it.
    std::array<bool, 3> negates;
    std::array<int, 3> regs;
    IrOp expected;
};

TEST(VliwRewrites, FloatSelectsBecomeSelectsOnNonNegativeOrAbsoluteValues) {
    using enum IrOp;
    // x >= 0 ? x : -x is the absolute value, and so is the same select on -x with the sources
    // negated; x >= 0 ? -x : x is its negation. When both sources are x there is no absolute value
    // to form, and with another value as source 2 the pattern does not hold.
    const FloatSelectCase cases[] = {
        {"== 0 to >= 0", SelectEqF32, SelectToNonNegativeTest, true, {false, false, false}, {0, 1, 2}, SelectGeF32},
        {"> 0 to >= 0", SelectGtF32, SelectToNonNegativeTest, false, {false, false, false}, {0, 1, 2}, SelectGeF32},
        {"x, x, -x", SelectGeF32, SelectToAbsolute, false, {false, false, true}, {0, 0, 0}, Mov},
        {"-x, -x, x", SelectGeF32, SelectToAbsolute, false, {true, true, false}, {0, 0, 0}, Mov},
        {"x, -x, x", SelectGeF32, SelectToAbsolute, false, {false, true, false}, {0, 0, 0}, Mov},
        {"x, x, x", SelectGeF32, SelectToAbsolute, false, {false, false, false}, {0, 0, 0}, None},
        {"x, y, -x", SelectGeF32, SelectToAbsolute, false, {false, false, true}, {0, 1, 0}, None},
    };
    for (const FloatSelectCase& test : cases) {
        ForStrictAndInexact(test.name, 3, [&](Rig& rig, bool strict) {
            ScInst* select = rig.Op(test.opcode, 3,
                                    {{test.regs[0], "xyzw", test.negates[0]},
                                     {test.regs[1], "xyzw", test.negates[1]},
                                     {test.regs[2], "xyzw", test.negates[2]}});
            rig.Show(3);
            // Makes sure that the mode of the rig reaches the instruction. Otherwise the strict
            // pass would test the same thing as the inexact one.
            ASSERT_EQ(rules::IsStrict(*select), strict);
            const bool applies = test.expected != None && (test.exact || !strict);
            const bool changed =
                rig.ExpectSameAfter(test.exact ? kEdgeFloats : kOrdinaryFloats, [&] { return test.rule(*select); });
            EXPECT_EQ(changed, applies);
            EXPECT_EQ(select->Opcode(), applies ? test.expected : test.opcode);
        });
    }
}

// The hook of the selects on zero and on above zero makes them selects on not below zero only for the forms that
// look through such a select.
TEST(VliwRewrites, SelectsOnZeroAndAboveZeroBecomeSelectsOnNotBelowZeroOnlyForTheSelectForms) {
    using enum IrOp;
    for (const IrOp opcode : {SelectEqF32, SelectGtF32}) {
        for (const std::optional<Option> form : {std::optional<Option>(), std::optional(Option::FoldHalfOffsetSelects),
                                                 std::optional(Option::FoldNestedSelects)}) {
            SCOPED_TRACE(form ? static_cast<int>(*form) : 0);
            ForStrictAndInexact(NameOf(opcode), 3, [&](Rig& rig, bool strict) {
                if (form) {
                    rig.Enable({*form});
                }
                ScInst* select = rig.Op(opcode, 3, {{0, "wzyx"}, {1}, {2}});
                rig.Show(3);
                // Above zero is not below zero of the negation only where a NaN may take either source.
                const bool exact = opcode == SelectEqF32;
                // Without one of the two options the select keeps its opcode even where the
                // rewrite is exact, unlike in the test above, which calls the rule itself.
                const bool applies = form && (exact || !strict);
                EXPECT_EQ(
                    rig.ExpectSameAfter(exact ? kEdgeFloats : kOrdinaryFloats, [&] { return rig.ApplyHook(*select); }),
                    applies);
                EXPECT_EQ(select->Opcode(), applies ? SelectGeF32 : opcode);
            });
        }
    }
}

TEST(VliwRewrites, SelectOnALiteralBecomesTheSourceItPicks) {
    using enum IrOp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<std::array<float, 4>, 6> conditions{{
        {1.0f, 2.0f, 0.0f, 5.0f},      // All pick source 2.
        {-1.0f, -2.0f, -3.0f, -4.0f},  // All pick source 3.
        {1.0f, -1.0f, 1.0f, 1.0f},     // Mixed.
        {nan, nan, nan, nan},
        {-0.0f, -0.0f, -0.0f, -0.0f},          // -0.0 >= 0.0.
        {-1e-40f, -1e-40f, -1e-40f, -1e-40f},  // Flushed to -0.0 where the compare runs.
    }};
    for (int i = 0; i < static_cast<int>(conditions.size()); ++i) {
        SCOPED_TRACE(i);
        Rig rig;
        rig.Input(1);
        rig.Input(2);
        ScInst* select = rig.Op(SelectGeF32, 3, {{0}, {1}, {2}});
        const auto& c = conditions[i];
        select->SetSrcFloatLiteral(1, c[0], c[1], c[2], c[3]);
        rig.Show(3);
        const bool changed =
            rig.ExpectSameAfter(kEdgeFloats, [&] { return ScExpand::FoldConstantSelect(*select, rig.p.compiler); });
        // The mixed condition picks different sources in different channels, which one move cannot
        // express. NaN and a denormal are left to be decided where the program runs. -0.0 is not
        // below 0.0, so that case picks source 2.
        EXPECT_EQ(changed, i != 2 && i != 3 && i != 5);
        EXPECT_EQ(select->Is(Mov), changed);
    }
}

// ---- Compares, clamps and dot products: inexact, so only where the compile allows it.

TEST(VliwRewrites, TheComplementOfACompareIsTheInverseCompareOfTheExchangedValues) {
    using enum IrOp;
    struct Case {
        IrOp compare;
        IrOp inverse;
        bool floats;
        bool exact;  // Also for NaN, and so where the compile is strict.
    };
    // !(a > b) is b >= a for numbers, but with a NaN the left side is true and the right side
    // false, so the ordered float compares need a compile that is not strict. Equal and not equal
    // are complements for NaN as well, and integers have none.
    const Case cases[] = {
        {CmpEqF32, CmpNeF32, true, true},  {CmpNeF32, CmpEqF32, true, true},  {CmpGtF32, CmpGeF32, true, false},
        {CmpGeF32, CmpGtF32, true, false}, {CmpEqI32, CmpNeI32, false, true}, {CmpNeI32, CmpEqI32, false, true},
        {CmpGtI32, CmpGeI32, false, true}, {CmpGeI32, CmpGtI32, false, true}, {CmpGtU32, CmpGeU32, false, true},
        {CmpGeU32, CmpGtU32, false, true},
    };
    for (const Case& test : cases) {
        ForStrictAndInexact(NameOf(test.compare), 2, [&](Rig& rig, bool strict) {
            ScInst* compare = rig.Op(test.compare, 2, {{0, "yxwz"}, {1}});
            ScInst* inst = rig.Op(Not, 3, {{2, "wzyx"}});
            rig.Show(3);
            const bool applies = test.exact || !strict;
            // The pool follows the promise of the case. An exact rewrite is tried on the edge
            // values, and an inexact one on values without NaN, where both forms have to agree to
            // the bit.
            const std::vector<uint32_t>& pool = !test.floats ? kEdgeInts : test.exact ? kEdgeFloats : kOrdinaryFloats;
            EXPECT_EQ(rig.ExpectSameAfter(pool, [&] { return rig.ApplyHook(*inst); }), applies);
            EXPECT_EQ(inst->Opcode(), applies ? test.inverse : Not);
            EXPECT_EQ(compare->IsLinked(), !applies);
        });
    }
}

TEST(VliwRewrites, FloatComparesBecomeSelectsOnADifference) {
    using enum IrOp;
    for (const IrOp compare : {SetEqF32, SetGtF32, SetGeF32, SetNeF32}) {
        ForStrictAndInexact(NameOf(compare), 2, [&](Rig& rig, bool strict) {
            ScInst* inst = rig.Op(compare, 2, {{0, "xyzw"}, {1, "wzyx", true}});
            rig.Show(2);
            const bool changed =
                rig.ExpectSameAfter(kOrdinaryFloats, [&] { return ScExpand::ExpandCompare(*inst, rig.p.compiler); });
            // a >= b becomes a test of a - b against 0. For two equal infinities the compare is
            // true but the difference is a NaN, so a strict compile keeps the compare.
            EXPECT_EQ(changed, !strict);
            EXPECT_EQ(inst->Is(SelectGeF32), !strict);
        });
    }
}

struct ClampCase {
    const char* name;
    IrOp outer;
    float outerLimit;
    IrOp inner;
    float innerLimit;
    bool negatedInner;
    bool applies;
};

TEST(VliwRewrites, ClampsToTheUnitRangeBecomeSaturatedMoves) {
    using enum IrOp;
    // In either nesting a min with 1 and a max with 0 give a value from 0 to 1, which a saturating
    // move gives too. A limit of 2 lets larger values through, and two maxima have no upper limit.
    // The form with a negated input is left alone.
    const ClampCase cases[] = {
        {"max(min(x, 1), 0)", MaxLegacyF32, 0.0f, MinLegacyF32, 1.0f, false, true},
        {"min(max(x, 0), 1)", MinLegacyF32, 1.0f, MaxLegacyF32, 0.0f, false, true},
        {"max(min(-x, 1), 0)", MaxLegacyF32, 0.0f, MinLegacyF32, 1.0f, true, false},
        {"max(min(x, 2), 0)", MaxLegacyF32, 0.0f, MinLegacyF32, 2.0f, false, false},
        {"max(max(x, 1), 0)", MaxLegacyF32, 0.0f, MaxLegacyF32, 1.0f, false, false},
    };
    for (const ClampCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::AllowNonIeee});
        rig.Input(0);
        ScInst* inner = rig.Op(test.inner, 1, {{0, "yyzw", test.negatedInner}, {0}});
        inner->SetSrcFloatLiteral(2, test.innerLimit);
        ScInst* outer = rig.Op(test.outer, 2, {{1, "xzyw"}, {0}});
        outer->SetSrcFloatLiteral(2, test.outerLimit);
        rig.Show(2);
        const bool changed =
            rig.ExpectSameAfter(kOrdinaryFloats, [&] { return ScExpand::FoldClampToSaturate(*outer, rig.p.compiler); });
        EXPECT_EQ(changed, test.applies);
        EXPECT_EQ(outer->Saturates(), test.applies);
    }
}

TEST(VliwRewrites, MaxAndMinOfANegationAreAbsoluteValues) {
    using enum IrOp;
    for (const IrOp opcode : {MaxLegacyF32, MinLegacyF32}) {
        for (const bool negateFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << NameOf(opcode) << negateFirst);
            Rig rig;
            rig.Enable({Option::AllowNonIeee});
            rig.Input(0);
            ScInst* inst = rig.Op(opcode, 1, {{0, "xxzw", negateFirst}, {0, "xxzw", !negateFirst}});
            rig.Show(1);
            EXPECT_TRUE(rig.ExpectSameAfter(kOrdinaryFloats,
                                            [&] { return ScExpand::FoldMaxMinOfNegation(*inst, rig.p.compiler); }));
            EXPECT_TRUE(inst->Is(Mov) && inst->SrcAbs(1));
            // max(x, -x) is |x| and min(x, -x) is -|x|, whichever of the two sources carries the
            // negation.
            EXPECT_EQ(inst->SrcNegate(1), opcode == MinLegacyF32);
        }
    }
    // Different swizzles are different values.
    Rig rig;
    rig.Enable({Option::AllowNonIeee});
    rig.Input(0);
    ScInst* inst = rig.Op(MaxLegacyF32, 1, {{0, "xyzw"}, {0, "yxzw", true}});
    rig.Show(1);
    EXPECT_FALSE(
        rig.ExpectSameAfter(kOrdinaryFloats, [&] { return ScExpand::FoldMaxMinOfNegation(*inst, rig.p.compiler); }));
}

TEST(VliwRewrites, AScalarFactorMovesOutOfADotProduct) {
    using enum IrOp;
    for (const IrOp dot : {Dot3LegacyF32, Dot4LegacyF32}) {
        for (const bool negated : {false, true}) {
            SCOPED_TRACE(testing::Message() << NameOf(dot) << negated);
            Rig rig;
            rig.Enable({Option::AllowNonIeee});
            for (const int reg : {0, 1, 2, 5}) {
                rig.Input(reg);
            }
            ScInst* product = rig.Op(MulLegacyF32, 3, {{0, "yyyy"}, {1, "wzyx"}});
            // Read after the product: the product has to move below it.
            rig.Op(Mov, 4, {{2, "zxyw"}});
            ScInst* inst = rig.Op(dot, 5, {{4}, {3, "xyzw", negated}}, "y");
            rig.Show(5);
            EXPECT_TRUE(rig.ExpectSameAfter(kOrdinaryFloats,
                                            [&] { return ScExpand::FactorScalarOutOfDot(*inst, rig.p.compiler); }));
            // dot(c, s * b) is s * dot(c, b). The two instructions trade roles: the old product
            // computes the dot product of c and b, and the old dot product multiplies it by the
            // scalar s, which is y of r0. A negation of the product has to survive the exchange.
            EXPECT_TRUE(inst->Is(MulLegacyF32));
            EXPECT_TRUE(product->Is(dot));
        }
    }
}

TEST(VliwRewrites, ALiteralFactorJoinsTheReplicatedFactorOfAProduct) {
    using enum IrOp;
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        Rig rig;
        rig.Enable({Option::RebalanceChains});
        if (!strict) {
            rig.Enable({Option::AllowNonIeee});
        }
        rig.Inputs(2);
        // (s * b) * 4 becomes (s * 4) * b, where s is y of r0 in each channel. The first product
        // then needs one channel instead of four. The rounding of the regrouped products can
        // differ, which is why a strict compile keeps the old order.
        ScInst* inner = rig.Op(MulLegacyF32, 2, {{0, "yyyy"}, {1, "wzyx"}});
        ScInst* outer = rig.Op(MulLegacyF32, 3, {{2}, {0}});
        outer->SetSrcFloatLiteral(2, 4.0f);
        outer->SetSrcSwizzle(2, "xxxx");
        rig.Show(3);
        EXPECT_EQ(
            rig.ExpectSameAfter(kOrdinaryFloats,
                                [&] { return ScExpand::PairScalarOperands(*outer, 1, true, false, rig.p.compiler); }),
            !strict);
        if (!strict) {
            // The inner product now takes one channel: a.y times the literal.
            EXPECT_EQ(inner->writeMask, WriteMask::Only(kChannelX));
            EXPECT_TRUE(inner->GetOperandDef(2)->IsLiteralDef());
        }
    }
}

// The float add's hook pairs too: a negated inner sum passes the negation to both of its terms, and a sum read
// through an absolute value is left whole.
TEST(VliwRewrites, ALiteralTermJoinsTheReplicatedTermOfASum) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool negated;
        bool abs;
        bool paired;
    };
    // -(s + b) + 4 becomes (4 - s) - b, so the negation moves onto both terms and the outer read
    // loses it. |s + b| cannot be split into its terms.
    const Case cases[] = {{"plain", false, false, true}, {"negated", true, false, true}, {"abs", false, true, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::RebalanceChains, Option::AllowNonIeee, Option::PushScalesDown});
        rig.Inputs(2);
        ScInst* inner = rig.Op(AddF32, 2, {{0, "yyyy"}, {1, "wzyx"}});
        ScInst* outer = rig.Op(AddF32, 3, {{2, "xyzw", test.negated}, {0}});
        outer->SetSrcAbs(1, test.abs);
        outer->SetSrcFloatLiteral(2, 4.0f);
        outer->SetSrcSwizzle(2, "xxxx");
        rig.Show(3);
        rig.ExpectSameAfter(kOrdinaryFloats, [&] {
            // The hook of the descriptor is called directly, and the pairing is judged by what
            // became of the inner sum.
            outer->opInfo->RewriteHook(nullptr, 0, *outer, rig.p.compiler);
            return true;
        });
        EXPECT_EQ(inner->writeMask == WriteMask::Only(kChannelX), test.paired) << PrintIr(rig.p.cfg);
        if (test.paired) {
            EXPECT_TRUE(inner->GetOperandDef(2)->IsLiteralDef());
            EXPECT_FALSE(outer->SrcNegate(1));
        }
    }
}

// ---- Discards.

TEST(VliwRewrites, DiscardOfACompareTestsTheComparedValues) {
    using enum IrOp;
    struct Case {
        IrOp compare;
        IrOp kill;  // None: the discard stays as it is.
        bool floats;
    };
    // A discard where a compare differs from 0 fires exactly where the compare is true, so it can
    // compare the values itself. An integer sum is no compare. SetGtF32 is left alone as well, and
    // so is a compare that is tested against another value than 0.
    const Case cases[] = {
        {CmpEqF32, KillEqF32, true},  {CmpGtF32, KillGtF32, true},  {CmpGeF32, KillGeF32, true},
        {CmpNeF32, KillNeF32, true},  {CmpEqI32, KillEqI32, false}, {CmpGtI32, KillGtI32, false},
        {CmpGeI32, KillGeI32, false}, {CmpGtU32, KillGtU32, false}, {CmpGeU32, KillGeU32, false},
        {CmpNeI32, KillNeI32, false}, {AddI32, None, false},        {SetGtF32, None, true},
    };
    for (const Case& test : cases) {
        for (const bool againstZero : {true, false}) {
            SCOPED_TRACE(testing::Message() << NameOf(test.compare) << (againstZero ? "" : ", against a value"));
            Rig rig;
            rig.Enable({Option::FuseKills});
            rig.Inputs(2);
            ScInst* def = rig.Op(test.compare, 2, {{0, "yxzw"}, {1}});
            ScInst* discard = rig.Op(KillNeI32, 3, {{2, "yyyy"}, {againstZero ? 0 : 1}}, "x");
            if (againstZero) {
                SetInts(discard, 2, 0, 0, 0, 0);
            }
            // A discard writes nothing that is read later, so it is marked as a root to count as
            // needed.
            discard->MakeRoot();
            const bool fuses = test.kill != None && againstZero;
            EXPECT_EQ(
                rig.ExpectSameAfter(test.floats ? kEdgeFloats : kEdgeInts, [&] { return rig.ApplyHook(*discard); }),
                fuses);
            EXPECT_EQ(discard->Opcode(), fuses ? test.kill : KillNeI32);
            EXPECT_EQ(def->IsLinked(), !fuses);
            if (fuses) {
                // The discard reads y of the compare, and y of the compare reads x of r0 through
                // yxzw, so the fused discard has to read x.
                EXPECT_EQ(discard->GetSrcSwizzleComp(1, kChannelX), kChannelX);
            }
        }
    }
}

TEST(VliwRewrites, DiscardOfASumComparesTheTermsWhereNotStrict) {
    using enum IrOp;
    for (const bool strict : {true, false}) {
        for (const bool sumSecond : {false, true}) {
            SCOPED_TRACE(testing::Message() << strict << sumSecond);
            Rig rig;
            rig.Enable({Option::FuseKills});
            if (!strict) {
                rig.Enable({Option::AllowNonIeee});
            }
            rig.Inputs(2);
            rig.Op(AddF32, 2, {{0}, {1}});
            ScInst* discard = rig.Op(KillGtF32, 3, {{sumSecond ? 0 : 2}, {sumSecond ? 2 : 0}});
            discard->SetSrcFloatLiteral(sumSecond ? 1 : 2, 0.0f);
            discard->MakeRoot();
            // A sum that falls below the normal range is flushed to 0, while its terms compared
            // directly can still differ. So the two forms agree only where the compile is not
            // strict.
            EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*discard); }), !strict);
            if (!strict) {
                // 0 > a + b is -a > b; a + b > 0 is a > -b.
                EXPECT_EQ(discard->SrcNegate(1), sumSecond);
                EXPECT_EQ(discard->SrcNegate(2), !sumSecond);
            }
        }
    }
}

// ---- Branches.

// The arms of the branch's IF write different values, which the end shows.
void ShowArm(Rig& rig, ScInst& branch) {
    auto* header = branch.block->As<ScIfHeader>();
    ASSERT_NE(header, nullptr);
    // r3 is written in each arm and shown after the IF, so a branch that turned the wrong way
    // shows 5, 6, 7, 8 in place of 1, 2, 3, 4. The call has to come before the conversion, since
    // it names a register.
    rig.p.Set(header->thenArm->tailMarker, 3, 1, 2, 3, 4);
    rig.p.Set(header->elseArm->tailMarker, 3, 5, 6, 7, 8);
    rig.p.Show(header->footer->tailMarker, 3);
}

struct BranchCase {
    const char* name;
    IrOp compare;
    IrOp test;  // Of the compare against the literal; None: the branch reads the compare.
    uint32_t literal;
    bool literalFirst;
    bool applies;
};

TEST(VliwRewrites, ABranchOnTheInverseOfACompareTestsTheMirroredCompare) {
    using enum IrOp;
    // A compare gives 0 or all ones, so testing it for equal to 0, testing it for different from
    // all ones and inverting it all mean its inverse. For floats (a > b) == 0 is also true with a
    // NaN, which b >= a is not, so that case stays, while equality has an exact inverse. A compare
    // is never 1, so a test against 1 is no inverse.
    const BranchCase cases[] = {
        {"(a > b) == 0", CmpGtI32, CmpEqI32, 0, false, true},
        {"0 == (a >= b)", CmpGeI32, CmpEqI32, 0, true, true},
        {"(a > b) != -1", CmpGtU32, CmpNeI32, 0xFFFFFFFF, false, true},
        {"(a == b) == 0", CmpEqF32, CmpEqI32, 0, false, true},
        {"(a > b) == 0, float", CmpGtF32, CmpEqI32, 0, false, false},
        {"~(a > b)", CmpGtI32, Not, 0, false, true},
        {"(a + b) == 0", AddI32, CmpEqI32, 0, false, false},
        {"(a > b) == 1", CmpGtI32, CmpEqI32, 1, false, false},
        {"~(a + b)", AddI32, Not, 0, false, false},
    };
    for (const BranchCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig({On(IfNonZero, 1), Else, EndIf});
        ScInst* branch = nullptr;
        for (ScBlock* block : rig.p.cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                branch = inst->Is(IfValue) ? inst : branch;
            }
        }
        ASSERT_NE(branch, nullptr);
        ScInst* before = branch;
        // The instructions go right before the branch, in its own block, so that they have run
        // when the branch reads them.
        const auto emit = [&](IrOp opcode, ScOperand* dst, std::initializer_list<int> srcs) {
            ScInst* inst = ScInst::CreateWith1Src(opcode, dst, kWriteAll, nullptr, {}, &rig.p.compiler);
            for (int i = 0; int reg : srcs) {
                inst->SetOperand(++i, rig.p.Reg(reg));
            }
            before->block->InsertInstBefore(before, inst);
            return inst;
        };
        for (int reg = 0; reg < 2; ++reg) {
            emit(ReadTimer, rig.p.Reg(reg), {})->EditPayload().immediate = 7000 + reg;
        }
        // The register that the branch reads. The test of the compare writes it, so the program
        // starts with the branch two steps away from the compare.
        ScOperand* condition = branch->Src(1).value;
        ScInst* compare = emit(test.compare, rig.p.Reg(2), {0, 1});
        ScInst* outer = emit(test.test, condition, {2, 2});
        if (test.test != Not) {
            outer->SetSrcIntLiteral(test.literalFirst ? 1 : 2, test.literal, test.literal, test.literal, test.literal);
        } else {
            // Not reads one source, while emit was given two registers.
            outer->srcCount = 1;
        }
        ShowArm(rig, *branch);
        const bool changed =
            rig.ExpectSameAfter(kEdgeInts, [&] { return rig.p.cfg.Target().FoldBranchCondition(*branch, rig.p.cfg); });
        // Where the fold applies, the branch reads the compare directly and the instruction
        // between the two is bypassed.
        EXPECT_EQ(branch->GetOperandDef(1) == compare, test.applies);
        // Otherwise the answer is whether the branch can test what it reads.
        EXPECT_EQ(changed, test.applies || test.test != Not);
    }
}

TEST(VliwRewrites, AMaskCompareAndedWithOneIsASetCompare) {
    using enum IrOp;
    struct Case {
        IrOp compare;
        uint32_t mask;
        IrOp becomes;  // And: the AND stays.
    };
    // 0x3F800000 is 1.0, so a mask of all ones ANDed with it gives 1.0 and a mask of 0 gives 0.0,
    // which is just what a set compare returns. 0x40000000 is 2.0, which no set compare gives, and
    // the integer compare is left alone too.
    const Case cases[] = {{CmpEqF32, 0x3F800000u, SetEqF32}, {CmpNeF32, 0x3F800000u, SetNeF32},
                          {CmpGtF32, 0x3F800000u, SetGtF32}, {CmpGeF32, 0x3F800000u, SetGeF32},
                          {CmpGtF32, 0x40000000u, And},      {CmpEqI32, 0x3F800000u, And}};
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.compare));
        Rig rig;
        rig.Enable({Option::FoldCompareMasks});
        rig.Inputs(2);
        ScInst* compare = rig.Op(test.compare, 2, {{0, "yxwz"}, {1}});
        ScInst* masked = rig.Op(And, 3, {{2, "wzyx"}, {2}});
        SetInts(masked, 2, test.mask, test.mask, test.mask, test.mask);
        rig.Show(3);
        const bool applies = test.becomes != And;
        EXPECT_EQ(rig.ExpectSameAfter(kEdgeFloats, [&] { return rig.ApplyHook(*masked); }), applies);
        EXPECT_TRUE(masked->Is(test.becomes)) << PrintIr(rig.p.cfg);
        EXPECT_EQ(compare->IsLinked(), !applies);
    }
}

TEST(VliwRewrites, ASumOfQuarterComparesIsHalfASumOfHalvedSetCompares) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool secondHalved;  // The second term is half a set compare, moved with a halving; else a quarter mask.
        float quarter;      // What the first compare is ANDed with.
        int16_t shift;      // Of the sum.
        bool applies;
    };
    // With both compares true two quarter masks give 0.25 + 0.25 = 0.5, and the new form gives
    // (0.5 + 0.5) / 2 = 0.5. With a halved set compare as the second term the sum is 0.25 + 0.5 =
    // 0.75, which is (0.5 + 1) / 2. The sum takes the halving as its output shift of -1, so it
    // must not have a shift of its own.
    const Case cases[] = {
        {"two quarter masks", false, 0.25f, 0, true},
        {"a quarter mask and a halved set compare", true, 0.25f, 0, true},
        {"a mask of a half", false, 0.5f, 0, false},
        {"a sum that doubles", false, 0.25f, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::FoldCompareMasks});
        rig.Inputs(2);
        rig.Op(CmpGtF32, 2, {{0}, {1, "yxwz"}});
        ScInst* first = rig.Op(And, 3, {{2, "zwxy"}, {2}});
        first->SetSrcFloatLiteral(2, test.quarter);
        if (test.secondHalved) {
            rig.Op(SetGeF32, 4, {{1}, {0}});
            // An output shift of -1 halves the result, so this move gives 0.5 or 0.0, still
            // without a rounding.
            rig.Op(Mov, 5, {{4, "wzyx"}})->outShift = -1;
        } else {
            rig.Op(CmpEqF32, 4, {{1}, {0, "xxyy"}});
            rig.Op(And, 5, {{4}, {4}})->SetSrcFloatLiteral(2, 0.25f);
        }
        ScInst* sum = rig.Op(AddF32, 6, {{3}, {5, "yxwz"}});
        sum->outShift = test.shift;
        rig.Show(6);
        EXPECT_EQ(rig.ExpectSameAfter(kEdgeFloats, [&] { return rig.ApplyHook(*sum); }), test.applies);
        EXPECT_EQ(sum->outShift, test.applies ? -1 : test.shift) << PrintIr(rig.p.cfg);
        EXPECT_EQ(first->IsLinked(), !test.applies);
    }
}

TEST(VliwRewrites, ABranchOnACompareBecomesABranchThatCompares) {
    using enum IrOp;
    constexpr CompareCondition NonZero = CompareCondition::NonZero, Zero = CompareCondition::Zero,
                               FloatEqual = CompareCondition::FloatEqual,
                               FloatNotEqual = CompareCondition::FloatNotEqual, IntEqual = CompareCondition::IntEqual,
                               IntNotEqual = CompareCondition::IntNotEqual;
    struct Case {
        // The kind of test has to suit what the compare returns. Read as a float, the all-ones
        // word of a mask compare is a NaN, so the float tests go with the set compares, which
        // return 1.0 or 0.0, and the test for non-zero with the mask compares.
        CompareCondition condition;  // Of the branch on the compare's value.
        IrOp compare;
        bool applies;
        bool projected = false;  // The compare reads a projected value that is no constant-cache read.
    };
    // A non-zero test takes the compares that give all ones, a float test against zero those that give 1.0.
    const Case cases[] = {
        {NonZero, CmpGtF32, true},        {NonZero, CmpNeI32, true},        {NonZero, CmpEqI32, true},
        {NonZero, SetGeF32, false},       {NonZero, AddI32, false},         {NonZero, CmpGtU32, false},
        {NonZero, CmpGtF32, false, true}, {FloatNotEqual, SetGeF32, true},  {FloatNotEqual, SetEqF32, true},
        {FloatNotEqual, CmpGtF32, false}, {FloatNotEqual, CmpNeI32, false}, {FloatEqual, SetEqF32, true},
        {FloatEqual, SetNeF32, true},     {FloatEqual, CmpEqF32, false},    {Zero, SetEqF32, false},
        {Zero, CmpEqI32, false},          {IntNotEqual, CmpNeI32, false},   {IntNotEqual, SetGeF32, false},
        {IntEqual, SetEqF32, false},
    };
    for (const auto& [condition, compare, applies, projected] : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(condition) << " " << NameOf(compare)
                                        << (projected ? " of a projection" : ""));
        Rig rig({On(IfNonZero, 1), Else, EndIf});
        rig.Enable({Option::FoldComparesIntoBranches});
        rig.p.compiler.ClearEnabledFlag(Option::MarkPredicatedBlocks);
        ScInst* branch = nullptr;
        for (ScBlock* block : rig.p.cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                branch = inst->Is(IfValue) ? inst : branch;
            }
        }
        ASSERT_NE(branch, nullptr);
        branch->EditPayload().condition = condition;
        for (int reg = 0; reg < 2; ++reg) {
            ScInst* timer = ScInst::CreateWith1Src(ReadTimer, rig.p.Reg(reg), kWriteAll, nullptr, {}, &rig.p.compiler);
            timer->EditPayload().immediate = 7000 + reg;
            branch->block->InsertInstBefore(branch, timer);
        }
        if (projected) {
            // The projection reads and rewrites r0 between the timer and the compare, so the
            // compare sees the projected value as its first source.
            ScInst* projection = ScInst::CreateWith1Src(Project, rig.p.Reg(0), kWriteAll, rig.p.Reg(0),
                                                        kIdentitySwizzle, &rig.p.compiler);
            branch->block->InsertInstBefore(branch, projection);
        }
        // The compare writes the register that the branch already reads, so nothing about the
        // branch has to change before the hook runs.
        ScInst* def = ScInst::CreateWith1Src(compare, branch->Src(1).value, kWriteAll, nullptr, {}, &rig.p.compiler);
        def->SetOperand(1, rig.p.Reg(0));
        def->SetOperand(2, rig.p.Reg(1));
        branch->block->InsertInstBefore(branch, def);
        ShowArm(rig, *branch);
        const bool floats = compare == SetGeF32 || compare == SetEqF32 || compare == SetNeF32 || compare == CmpGtF32 ||
                            compare == CmpEqF32;
        const std::vector<uint32_t>& pool = floats ? kEdgeFloats : kEdgeInts;
        const bool changed = rig.ExpectSameAfter(pool, [&] { return rig.ApplyHook(*branch); });
        EXPECT_EQ(changed, applies);
        EXPECT_EQ(branch->Is(IfCompare), applies);
    }
}

// ---- Multiply-adds and powers.

struct MadCase {
    const char* name;
    float factor;
    bool sumFirst;  // Source 1 is an add of inputs 0 and 1; else input 0.
    int addend;     // The input that source 3 reads.
    bool negateAddend;
    IrOp expected;  // None: left alone.
    int16_t shift;  // Of the add that source 1 reads, or of the instruction for a halving.
};

TEST(VliwRewrites, AnAddOfAProductThatWritesMoreChannelsBecomesAMultiplyAddInPlace) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool inPlace;  // The option that allows it.
        bool readTwice;
        bool absolute;  // The add takes the absolute value of the product.
        bool negate;
        bool fuses;
    };
    // The multiply-add writes the two channels that the sum wrote, fewer than the product did.
    // With a second reader the product would still be needed, so nothing would be saved. |a * b|
    // would need the absolute value on both factors, and that case is left alone.
    const Case cases[] = {
        {"a product of four channels read in two", true, false, false, false, true},
        {"with the product negated", true, false, false, true, true},
        {"without the option", false, false, false, false, false},
        {"a product read twice", true, true, false, false, false},
        {"an absolute product", true, false, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::AllowNonIeee, Option::PushScalesDown});
        if (test.inPlace) {
            rig.Enable({Option::FormMadInPlace});
        }
        rig.Inputs(3);
        ScInst* product = rig.Op(MulLegacyF32, 3, {{0, "wzyx"}, {1}});
        // The sum writes x and y only. This gives r4 full contents first, so that z and w of the
        // shown register hold known values.
        rig.Op(Mov, 4, {{2}});
        // x of the sum reads z of the product, which is y of r0 times z of r1. The fused form has
        // to read the factors through both orders: r0.y * r1.z + r2.x.
        ScInst* sum = rig.Op(AddF32, 4, {{3, "zy__", test.negate}, {2, "xy__"}}, "xy");
        sum->SetSrcAbs(1, test.absolute);
        if (test.readTwice) {
            rig.Op(AddF32, 5, {{3}, {4}});
            rig.Show(5);
        } else {
            rig.Show(4);
        }
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*sum); }), test.fuses);
        EXPECT_EQ(sum->Is(MadLegacyF32), test.fuses) << PrintIr(rig.p.cfg);
        EXPECT_EQ(product->IsLinked(), !test.fuses);
    }
}

TEST(VliwRewrites, AnAddOfAScaledMoveMultipliesByTheScale) {
    using enum IrOp;
    struct Case {
        const char* name;
        int16_t moveShift;
        int16_t sumShift;
        bool absolute;   // The add takes the absolute value of the negated move.
        bool saturates;  // The move.
        bool fuses;
    };
    // An output shift of n multiplies by 2^n, so 1, -2 and 3 become the factors 2, 0.25 and 8. A
    // shift of 0 has no scale to take. A saturating move also clamps, which no factor can express,
    // and a sum with a shift of its own is left as it is.
    const Case cases[] = {
        {"a doubling", 1, 0, false, false, true},
        {"a quartering read as an absolute value", -2, 0, true, false, true},
        {"an eightfold", 3, 0, false, false, true},
        {"a plain move", 0, 0, false, false, false},
        {"a sum with a scale of its own", 1, -1, false, false, false},
        {"a saturating move", 1, 0, false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::PushScalesDown, Option::AllowNonIeee});
        rig.Inputs(2);
        ScInst* move = rig.Op(Mov, 2, {{0, "yxwz", true}});
        move->outShift = test.moveShift;
        move->SetFlag(InstFlag::Saturate, test.saturates);
        // x of the sum reads z of the move, which is the negated w of r0. The multiply-add has to
        // take over both channel orders and the sign, or drop the sign where the sum reads an
        // absolute value.
        ScInst* sum = rig.Op(AddF32, 3, {{1, "wzyx"}, {2, "zwxy"}});
        sum->SetSrcAbs(2, test.absolute);
        sum->outShift = test.sumShift;
        rig.Show(3);
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*sum); }), test.fuses);
        EXPECT_EQ(sum->Is(MadLegacyF32), test.fuses) << PrintIr(rig.p.cfg);
        EXPECT_EQ(move->IsLinked(), !test.fuses);
    }
}

// On the GPU the move flushes a scaled value that falls below the normal range and keeps the sign of a zero, where
// the multiply-add adds its product unflushed and a zero product as +0: a strict sum keeps its move.
TEST(VliwRewrites, AStrictAddOfAScaledMoveKeepsTheMove) {
    ForStrictAndInexact("a halving", 2, [&](Rig& rig, bool strict) {
        rig.Enable({Option::PushScalesDown});
        ScInst* move = rig.Op(IrOp::Mov, 2, {{0}});
        move->outShift = -1;
        ScInst* sum = rig.Op(IrOp::AddF32, 3, {{1}, {2}});
        rig.Show(3);
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*sum); }), !strict);
        EXPECT_EQ(sum->Is(IrOp::MadLegacyF32), !strict) << PrintIr(rig.p.cfg);
    });
}

TEST(VliwRewrites, ASumOfThreeChannelsOfOneValueIsADotProductWithOnes) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool strict;
        bool negate;      // Every term.
        bool mixedSigns;  // Only the outer add's term.
        bool otherValue;  // The outer add's term is of another value.
        bool innerTwice;  // The inner sum has a second reader.
        bool applies;
    };
    // (z + x) + w of one value is its dot product over these three channels with 1, 1, 1. The
    // terms must share one sign and one value, and the inner sum must have no other reader. The
    // order of the additions may change the rounding, hence the strict case.
    const Case cases[] = {
        {"three channels", false, false, false, false, false, true},
        {"three negated channels", false, true, false, false, false, true},
        {"strict", true, false, false, false, false, false},
        {"a term of the other sign", false, false, true, false, false, false},
        {"a term of another value", false, false, false, true, false, false},
        {"an inner sum read twice", false, false, false, false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::PushScalesDown, Option::FormDot3FromAdds});
        if (!test.strict) {
            rig.Enable({Option::AllowNonIeee});
        }
        rig.Inputs(2);
        // Each add writes one channel of a register that holds another value.
        rig.Op(Mov, 2, {{1}});
        rig.Op(Mov, 3, {{1, "yxwz"}});
        // Writes y alone, and the outer add reads that y and writes w, so the rewrite has to cope
        // with partial writes whose other channels keep the copies of r1 made above.
        ScInst* inner = rig.Op(AddF32, 2, {{0, "zzzz", test.negate}, {0, "xxxx", test.negate}}, "y");
        ScInst* sum =
            rig.Op(AddF32, 3, {{test.otherValue ? 1 : 0, "wwww", test.negate != test.mixedSigns}, {2, "yyyy"}}, "w");
        if (test.innerTwice) {
            rig.Op(AddF32, 4, {{2}, {1}});
            rig.Show(4);
        }
        rig.Show(3);
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*sum); }), test.applies);
        EXPECT_EQ(sum->Is(Dot3LegacyF32), test.applies) << PrintIr(rig.p.cfg);
        EXPECT_EQ(inner->IsLinked(), !test.applies);
    }
}

TEST(VliwRewrites, AnAddOfAThreeChannelDotProductAddsInTheDotProduct) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool enabled;
        Swizzle dotRead;
        Swizzle termRead;
        bool negateDot;
        bool applies;
    };
    // The dot product gives one number for all channels, and the combined operation adds one
    // scalar to it. A term read as xzxz would need two different sums, so it stays. A negated dot
    // product is left alone as well.
    const Case cases[] = {
        {"a replicated term", true, "xxxx", "zzzz", false, true},
        {"a term read in two channels", true, "yyyy", "xzxz", false, false},
        {"a negated dot product", true, "xxxx", "wwww", true, false},
        {"without the option", false, "xxxx", "zzzz", false, false},
    };
    for (const bool edges : {false, true}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << test.name << (edges ? ", edge values" : ""));
            Rig rig;
            rig.Enable({Option::PushScalesDown});
            if (test.enabled) {
                rig.Enable({Option::FormDot3Add});
            }
            rig.Inputs(3);
            ScInst* dot = rig.Op(Dot3LegacyF32, 3, {{0, "zyx_"}, {1, "yzwx", true}});
            ScInst* sum = rig.Op(AddF32, 4, {{2, test.termRead}, {3, test.dotRead, test.negateDot}});
            rig.Show(4);
            // The machine computes a dot product in one rounding, so only values whose products and sums are exact:
            // among them the signed zeros, whose sums the rewrite must keep.
            const std::vector<uint32_t> ordinary = {F(1.0f), F(-2.0f), F(3.0f), F(0.5f), F(-4.0f)};
            const std::vector<uint32_t> awkward = {F(0.0f), F(-0.0f), F(1.0f), F(-1.0f)};
            EXPECT_EQ(rig.ExpectSameAfter(edges ? awkward : ordinary, [&] { return rig.ApplyHook(*sum); }),
                      test.applies);
            EXPECT_EQ(sum->Is(Dot3AddLegacyF32), test.applies) << PrintIr(rig.p.cfg);
            EXPECT_EQ(dot->IsLinked(), !test.applies);
        }
    }
}

TEST(VliwRewrites, AnAddOfAMultiplyAddOfAProductAddsItsTermToTheProduct) {
    using enum IrOp;
    struct Case {
        const char* name;
        bool regroups;  // Both options that allow it.
        Swizzle read;   // How the add reads the multiply-add, in the channels xy.
        bool negated;   // The multiply-add subtracts its product.
        bool readTwice;
        bool fuses;
    };
    // (a * b + c * d) + e becomes a * b + (c * d + e): the product takes up the term and turns
    // into a multiply-add, and the last add becomes a move. Where the product is subtracted, the
    // term goes in with its sign changed.
    const Case cases[] = {
        {"in place", true, "xy__", false, false, true},
        {"through a swizzle, the product subtracted", true, "wz__", true, false, true},
        {"without regrouping", false, "xy__", false, false, false},
        {"one channel read twice", true, "xx__", false, false, false},
        {"a multiply-add read twice", true, "xy__", false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::AllowNonIeee, Option::PushScalesDown, Option::FormMadChains});
        if (test.regroups) {
            rig.Enable({Option::RegroupOperations});
        }
        rig.Inputs(5);
        ScInst* product = rig.Op(MulLegacyF32, 5, {{2, "yxwz"}, {3}});
        ScInst* mad = rig.Op(MadLegacyF32, 6, {{0}, {1, "zwxy"}, {5, "wzyx", test.negated}});
        rig.Op(Mov, 7, {{4}});
        ScInst* sum = rig.Op(AddF32, 7, {{6, test.read}, {4, "zy__", true}}, "xy");
        if (test.readTwice) {
            rig.Op(AddF32, 8, {{6}, {7}});
            rig.Show(8);
        } else {
            rig.Show(7);
        }
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*sum); }), test.fuses);
        EXPECT_EQ(sum->Is(Mov), test.fuses) << PrintIr(rig.p.cfg);
        EXPECT_EQ(product->Is(MadLegacyF32), test.fuses);
        EXPECT_TRUE(mad->IsLinked());
    }
}

TEST(VliwRewrites, MultiplyAddsByUnitsPowersAndHalvesBecomeAdds) {
    using enum IrOp;
    // The factor moves into the output shift of the inner add: 4 is a shift of 2 and 0.5 one of
    // -1, with the sign passed on separately. 0.25 would need a shift of -2, which is past what
    // the rewrite uses. A factor of 3 is no power of two.
    const MadCase cases[] = {
        {"a * 1 + c", 1.0f, false, 2, false, AddF32, 0},
        {"a * -1 + c", -1.0f, false, 2, false, AddF32, 0},
        {"a * 3 + c", 3.0f, false, 2, false, None, 0},
        {"(p + q) * 4 + c", 4.0f, true, 2, false, AddF32, 2},
        {"(p + q) * -0.5 + c", -0.5f, true, 2, false, AddF32, -1},
        {"(p + q) * 0.25 + c, past the scales", 0.25f, true, 2, false, None, 0},
        {"(p + q) * 0.5 - q", 0.5f, true, 1, true, AddF32, -1},
    };
    for (const MadCase& test : cases) {
        ForStrictAndInexact(test.name, 3, [&](Rig& rig, bool strict) {
            ScInst* sum = test.sumFirst ? rig.Op(AddF32, 4, {{0}, {1}}) : nullptr;
            ScInst* mad =
                rig.Op(MadLegacyF32, 5, {{test.sumFirst ? 4 : 0}, {0}, {test.addend, "xyzw", test.negateAddend}});
            mad->SetSrcFloatLiteral(2, test.factor);
            rig.Show(5);
            // Only the factor 1 keeps every rounding, and the sign of a NaN.
            const bool exact = test.factor == 1.0f;
            const bool applies = test.expected != None && (exact || !strict);
            EXPECT_EQ(rig.ExpectSameAfter(exact ? kEdgeFloats : kOrdinaryFloats, [&] { return MadToAdd(*mad); }),
                      applies);
            EXPECT_EQ(mad->Opcode(), applies ? test.expected : MadLegacyF32);
            if (applies && sum) {
                // The scale lands on the add that source 1 reads and not on the rewritten
                // instruction, so the rewrite changes two instructions.
                EXPECT_EQ(sum->outShift, test.shift);
            }
        });
    }
}

// (p + q) * 0.5 + r where r cancels or doubles one term; the sum here cannot take the scale itself.
TEST(VliwRewrites, HalfOfASumWithATermBecomesAHalvedAddOrDifference) {
    using enum IrOp;
    struct Case {
        bool negateQ;
        bool negateHalf;
        bool applies;
    };
    // With p = 3 and q = 5, half the sum less q is 4 - 5 = -1, which is (3 - 5) / 2. Minus half
    // the sum plus q is -4 + 5 = 1, which is (5 - 3) / 2. Half the sum plus q is (p + 3q) / 2,
    // which is no halved add of p and q, so the third case stays.
    for (const Case test : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << test.negateQ << test.negateHalf);
        Rig rig;
        rig.Enable({Option::AllowNonIeee});
        rig.Inputs(2);
        rig.Op(AddF32, 4, {{0}, {1}});
        ScInst* mad = rig.Op(MadLegacyF32, 5, {{4}, {0}, {1, "xyzw", test.negateQ}});
        mad->SetSrcFloatLiteral(2, test.negateHalf ? -0.5f : 0.5f);
        rig.Show(5);
        EXPECT_EQ(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return HalvedSumToAdd(*mad); }), test.applies);
        EXPECT_EQ(mad->outShift, test.applies ? -1 : 0);
    }
}

struct PowerCase {
    const char* name;
    float factor;  // Of the product with the logarithm; 0 for log + log.
    IrOp expected;
};

TEST(VliwRewrites, Exp2OfAScaledLog2BecomesAPowerWithoutEither) {
    using enum IrOp;
    // exp2(k * log2(x)) is x to the power k. 2 is one product, 4 is a square squared, 0.5 a square
    // root, 1 the value itself and 0 the constant 1. The power 3 is left as it is.
    const PowerCase cases[] = {
        {"2 log2 x", 2.0f, MulLegacyF32},         {"0 log2 x", 0.0f, Mov},       {"1 log2 x", 1.0f, Mov},
        {"4 log2 x", 4.0f, MulLegacyF32},         {"0.5 log2 x", 0.5f, SqrtF32}, {"3 log2 x", 3.0f, None},
        {"log2 x + log2 x", -1.0f, MulLegacyF32},
    };
    // Powers of two, whose logarithms the host computes exactly.
    const std::vector<uint32_t> positive = {F(1.0f), F(4.0f), F(0.25f), F(16.0f), F(2.0f), F(0.5f), F(64.0f)};
    for (const PowerCase& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        rig.Enable({Option::AllowNonIeee, Option::ExpandPowers});
        rig.Inputs(4);
        // The three steps write z, x and w in turn and each reads the channel before it, so the
        // power in w comes down to y of r0. The rewrite has to follow that chain of channels.
        ScInst* log = rig.Op(Log2ClampF32, 1, {{0, "yyyy"}}, "z");
        // A negative factor selects the sum of the logarithm with itself, which is the same as a
        // factor of 2. A factor of 0 is a real product with 0.
        ScInst* scaled = test.factor < 0 ? rig.Op(AddF32, 2, {{1, "zzzz"}, {1, "zzzz"}}, "x")
                                         : rig.Op(MulLegacyF32, 2, {{1, "zzzz"}, {0}}, "x");
        if (test.factor >= 0) {
            scaled->SetSrcFloatLiteral(2, test.factor);
        }
        ScInst* power = rig.Op(Exp2F32, 3, {{2, "xxxx"}}, "w");
        rig.Show(3);
        const bool applies = test.expected != None;
        EXPECT_EQ(rig.ExpectSameAfter(positive, [&] { return rig.ApplyHook(*power); }), applies);
        EXPECT_EQ(power->Opcode(), applies ? test.expected : Exp2F32);
        EXPECT_EQ(log->IsLinked(), !applies);
    }
}

TEST(VliwRewrites, AProductWithASumOfOneDistributes) {
    using enum IrOp;
    struct Case {
        float one;
        bool negateU;
        bool literalFirst;
        bool applies;
    };
    // a * (u + 1) is a * u + a and a * (u - 1) is a * u - a, each of which one multiply-add can
    // compute. a * (u + 2) would need 2 * a as its addend, a further operation, so it stays.
    for (const Case test : {Case{1.0f, false, false, true}, Case{-1.0f, false, true, true},
                            Case{1.0f, true, false, true}, Case{2.0f, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << test.one << test.negateU << test.literalFirst);
        Rig rig;
        rig.Enable({Option::AllowNonIeee});
        rig.Inputs(2);
        ScInst* sum = rig.Op(AddF32, 2, {{1}, {1}});
        sum->SetSrcFloatLiteral(test.literalFirst ? 1 : 2, test.one);
        ScInst* product = rig.Op(MulLegacyF32, 3, {{0, "yxzw", test.negateU}, {2, "wzyx"}});
        rig.Show(3);
        // Without -1, whose sum with 1 would give the zero whose sign the two forms may not agree on.
        const std::vector<uint32_t> pool = {F(2.0f), F(3.0f), F(5.0f), F(-4.0f), F(0.5f), F(8.0f), F(-0.25f)};
        EXPECT_EQ(rig.ExpectSameAfter(pool, [&] { return DistributeProduct(*product); }), test.applies);
        EXPECT_EQ(product->Is(MadLegacyF32), test.applies);
    }
}

TEST(VliwRewrites, TheProductOfAMultiplyAddFoldsTheLiteralsOfItsChain) {
    using enum IrOp;
    // ((a * 2) * 4) * b + c: the two literals of the product's chain become one.
    ForStrictAndInexact("mad", 3, [](Rig& rig, bool strict) {
        rig.Enable({Option::PushScalesDown, Option::RebalanceChains});
        ScInst* twice = rig.Op(MulLegacyF32, 3, {{0}, {0}});
        twice->SetSrcFloatLiteral(2, 2.0f);
        ScInst* again = rig.Op(MulLegacyF32, 4, {{3}, {0}});
        again->SetSrcFloatLiteral(2, 4.0f);
        ScInst* mad = rig.Op(MadLegacyF32, 5, {{4}, {1}, {2, "yxwz"}});
        rig.Show(5);
        // The product's own operands may stay: the chain below it changes.
        rig.ExpectSameAfter(kOrdinaryFloats, [&] { return rig.ApplyHook(*mad); });
        EXPECT_TRUE(mad->Is(MadLegacyF32)) << PrintIr(rig.p.cfg);
        // a * 2 * 4 becomes a * 8, which leaves one multiply besides the multiply-add. Where the
        // compile is strict both have to stay.
        EXPECT_EQ(rig.p.Count(MulLegacyF32), strict ? 2 : 1) << PrintIr(rig.p.cfg);
        EXPECT_EQ(mad->GetSrcSwizzle(3), Swizzle("yxwz"));
    });
}

TEST(VliwRewrites, AProductOfTwoExp2sIsTheExp2OfTheSum) {
    using enum IrOp;
    // Two negations cancel and one is left over. The exp2 of the sum cannot carry a sign itself,
    // so with one negation the product turns into a move that applies it.
    for (const auto& negates : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(testing::Message() << negates.first << negates.second);
        Rig rig;
        rig.Enable({Option::AllowNonIeee});
        rig.Inputs(4);
        rig.Op(Exp2F32, 2, {{0, "xyzw"}});
        rig.Op(Exp2F32, 3, {{1, "zzzz"}});
        // Each factor is read in one channel: x of the first is the exp2 of r0.x and y of the
        // second that of r1.z, so the result is the exp2 of r0.x + r1.z in each channel.
        ScInst* product = rig.Op(MulLegacyF32, 4, {{2, "xxxx", negates.first}, {3, "yyyy", negates.second}});
        rig.Show(4);
        EXPECT_TRUE(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return MergeExp2s(*product); }));
        EXPECT_EQ(product->Is(Mov), negates.first != negates.second);
    }
}

TEST(VliwRewrites, ASelectOnASelectOfLiteralsTestsTheInnerCondition) {
    using enum IrOp;
    struct Case {
        float t;
        float f;
        bool negate;
        IrOp expected;
    };
    // The inner select gives t or f, so the outer test is known for either outcome. Where 1 and 2
    // both pass, the outer select is a move of its source 2; where -1 and -2 both fail, of source
    // 3. Where one passes it becomes a select on the inner condition, with its sources exchanged
    // for -1 and 1. -0.0 passes, as it is not below zero, and the denormal is left alone.
    const Case cases[] = {
        {1.0f, 2.0f, false, Mov},          {-1.0f, -2.0f, false, Mov}, {1.0f, -1.0f, false, SelectGeF32},
        {-1.0f, 1.0f, false, SelectGeF32}, {1.0f, 2.0f, true, Mov},    {-0.0f, -3.0f, false, SelectGeF32},
        {1e-40f, 1.0f, false, None},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.t << " " << test.f << " " << test.negate);
        Rig rig;
        rig.Inputs(3);
        ScInst* inner = rig.Op(SelectGeF32, 3, {{0}, {0}, {0}});
        inner->SetSrcFloatLiteral(2, test.t);
        inner->SetSrcFloatLiteral(3, test.f);
        ScInst* outer = rig.Op(SelectGeF32, 4, {{3, "yxwz", test.negate}, {1}, {2}});
        rig.Show(4);
        rig.ExpectSameAfter(kEdgeFloats, [&] { return FoldNestedConstantSelect(*outer); });
        EXPECT_EQ(outer->Opcode(), test.expected == None ? SelectGeF32 : test.expected);
        EXPECT_EQ(inner->IsLinked(), test.expected == None);
    }
}

TEST(VliwRewrites, ASelectOnHalfLessAValueTestsTheValueAgainstAHalf) {
    using enum IrOp;
    enum class Value { Register, ConstRegister, Literal };
    struct Case {
        const char* name;
        Value x;
        bool negateX;  // The sum is -x + h, else x + h.
        float half;
        bool negateHalf;
        bool negateTest;  // The select reads -(sum).
        bool folds;
    };
    // 0.5 - x >= 0 is the opposite of x > 0.5, so the select can compare x with a half once its
    // two sources are exchanged. x + 0.5 tests against -0.5, and -(0.5 - x) >= 0 is x >= 0.5,
    // which differs at exactly 0.5. An offset of 1.5 has no such operation, and a literal x is
    // left alone.
    const Case cases[] = {
        {"0.5 - x", Value::Register, true, 0.5f, false, false, true},
        {"-(x - 0.5)", Value::Register, false, 0.5f, true, true, true},
        {"-(x + -0.5)", Value::Register, false, -0.5f, false, true, true},
        {"0.5 - c", Value::ConstRegister, true, 0.5f, false, false, true},
        {"-(c - 0.5)", Value::ConstRegister, false, 0.5f, true, true, true},
        {"0.5 - a literal", Value::Literal, true, 0.5f, false, false, false},
        {"x + 0.5", Value::Register, false, 0.5f, false, false, false},
        {"-(0.5 - x)", Value::Register, true, 0.5f, false, true, false},
        {"0.5 - c, the half negated", Value::ConstRegister, true, 0.5f, true, false, false},
        {"1.5 - x", Value::Register, true, 1.5f, false, false, false},
    };
    // The edge values but NaN, which takes the other source once the select tests the value itself.
    std::vector<uint32_t> pool;
    std::ranges::copy_if(kEdgeFloats, std::back_inserter(pool),
                         [](uint32_t bits) { return !std::isnan(std::bit_cast<float>(bits)); });
    // The floats right next to 0.5 on either side: their spacing is 2^-24 above it and 2^-25
    // below. A test that was off by one step, or that took >= for >, shows on these and on 0.5
    // itself, which the edge values already hold.
    pool.push_back(F(0.5f + 0x1p-24f));
    pool.push_back(F(0.5f - 0x1p-25f));
    for (const Case& test : cases) {
        ForStrictAndInexact(test.name, 3, [&](Rig& rig, bool strict) {
            rig.Enable({Option::FoldHalfOffsetSelects});
            ScInst* sum = rig.Op(AddF32, 3, {{0, "yxwz", test.negateX}, {0}});
            if (test.x == Value::ConstRegister) {
                sum->SetOperand(1, rig.ConstRegister(4));
                // The operand is replaced after the instruction was emitted, so the swizzle and
                // the sign of the case are set on it again.
                sum->Src(1).CopyModsAndSwizzle({.swizzle = "yxwz", .negate = test.negateX});
            } else if (test.x == Value::Literal) {
                sum->SetSrcFloatLiteral(1, 0.5f, 2.0f, -1.0f, 0.25f);
                sum->SetSrcNegate(1, test.negateX);
            }
            sum->SetSrcFloatLiteral(2, test.half);
            sum->SetSrcNegate(2, test.negateHalf);
            ScInst* select = rig.Op(SelectGeF32, 4, {{3, "wzyx", test.negateTest}, {1}, {2}});
            rig.Show(4);
            const bool applies = test.folds && !strict;
            EXPECT_EQ(rig.ExpectSameAfter(pool, [&] { return rig.ApplyHook(*select); }), applies);
            EXPECT_EQ(select->Is(SelectGtHalfF32), applies) << PrintIr(rig.p.cfg);
            EXPECT_EQ(sum->IsLinked(), !applies);
        });
    }
}

TEST(VliwRewrites, ALengthTimesItsReciprocalRootIsOneProduct) {
    using enum IrOp;
    for (const bool matches : {true, false}) {
        SCOPED_TRACE(matches);
        Rig rig;
        rig.Enable({Option::AllowNonIeee, Option::RewriteLengths});
        rig.Inputs(2);
        // With d = dot(v, v), the program computes dot(v, v / sqrt(d)), which is d / sqrt(d), one
        // product of d and its reciprocal root. In the other case d is the dot product of two
        // different vectors and says nothing about the length of v.
        ScInst* dot = rig.Op(Dot3LegacyF32, 2, {{0}, {matches ? 0 : 1}});
        rig.Op(RsqClampF32, 3, {{2}});
        ScInst* scaled = rig.Op(MulLegacyF32, 4, {{0}, {3}});
        ScInst* length = rig.Op(Dot3LegacyF32, 5, {{0}, {4}});
        rig.Show(5);
        // Whole numbers whose sums of squares are powers of four.
        const std::vector<uint32_t> pool = {F(2.0f), F(-2.0f), F(4.0f), F(-4.0f), F(8.0f)};
        EXPECT_EQ(rig.ExpectSameAfter(pool, [&] { return rig.ApplyHook(*length); }), matches);
        EXPECT_EQ(length->Is(MulLegacyF32), matches);
        EXPECT_EQ(scaled->IsLinked(), !matches);
        // The dot product stays because the reciprocal root and the new product both read it; the
        // scaled vector has no reader left.
        EXPECT_TRUE(dot->IsLinked());
    }
}

TEST(VliwRewrites, AScalarTimesTheSumOfAVectorIsADotProductWithTheScalar) {
    using enum IrOp;
    for (const IrOp dot : {Dot3LegacyF32, Dot4LegacyF32}) {
        for (const bool onesFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << NameOf(dot) << onesFirst);
            Rig rig;
            rig.Enable({Option::AllowNonIeee});
            rig.Inputs(2);
            // A dot product with ones is the sum of the channels, so s * dot(v, 1) is dot(v, s)
            // with s repeated in each channel. The ones may stand in either source, which the loop
            // covers.
            ScInst* sum = rig.Op(dot, 2, {{1, "wzyx"}, {1, "wzyx"}});
            sum->SetSrcFloatLiteral(onesFirst ? 1 : 2, 1.0f);
            ScInst* product = rig.Op(MulLegacyF32, 3, {{0, "zzzz"}, {2}});
            rig.Show(3);
            EXPECT_TRUE(rig.ExpectSameAfter(kOrdinaryFloats, [&] { return ScaleDotProduct(*product); }));
            EXPECT_TRUE(product->Is(dot));
            EXPECT_FALSE(sum->IsLinked());
        }
    }
}

TEST(VliwRewrites, AProductPlusAProductOfTheSameValuesIsADotProduct) {
    using enum IrOp;
    struct Case {
        const char* name;
        IrOp partner;  // Of the addend.
        Program::Src first;
        Program::Src second;
        float dotAddend;  // Of a Dot2AddLegacyF32 addend.
        bool inexact;
        WriteMask mask;
        IrOp becomes;  // None: left alone.
    };
    // One dot product gives one number, so the rewrite is limited to a single written channel, and
    // its factors have to come from the same two values. Adding -0 changes no number, not even -0,
    // so such a dot2 can grow into a dot3 with the third product in its place. An addend of 1 has
    // no place in a dot3.
    const Case cases[] = {
        {"a.x * b.y + a.z * b.w", MulLegacyF32, {0, "zzzz"}, {1, "wwww"}, 0, true, "y", Dot2AddLegacyF32},
        {"the factors of the addend swapped", MulLegacyF32, {1, "wwww"}, {0, "zzzz"}, 0, true, "y", Dot2AddLegacyF32},
        {"a multiply that is not legacy", VliwMulF32, {0, "wwww"}, {1, "xxxx"}, 0, true, "y", Dot2AddLegacyF32},
        {"a factor of another value", MulLegacyF32, {2, "zzzz"}, {1, "wwww"}, 0, true, "y", None},
        {"a negated factor", MulLegacyF32, {0, "zzzz", true}, {1, "wwww"}, 0, true, "y", None},
        {"two channels written", MulLegacyF32, {0}, {1}, 0, true, "xy", None},
        {"strict", MulLegacyF32, {0, "zzzz"}, {1, "wwww"}, 0, false, "y", None},
        {"a dot2 plus -0", Dot2AddLegacyF32, {0, "zw__"}, {1, "wz__"}, -0.0f, true, "y", Dot3LegacyF32},
        // dot2 + 0 turns -0 into +0, which the dot3 would not.
        {"a dot2 plus +0", Dot2AddLegacyF32, {0, "zw__"}, {1, "wz__"}, 0.0f, true, "y", None},
        {"a dot2 plus 1", Dot2AddLegacyF32, {0, "zw__"}, {1, "wz__"}, 1.0f, true, "y", None},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig;
        if (test.inexact) {
            rig.Enable({Option::AllowNonIeee});
        }
        rig.Inputs(3);
        // The channels that the multiply-add does not write keep what they held.
        rig.Op(Mov, 4, {{2}});
        ScInst* partner = test.partner == Dot2AddLegacyF32
                              ? rig.Op(Dot2AddLegacyF32, 3, {test.first, test.second, {0}}, test.mask)
                              : rig.Op(test.partner, 3, {test.first, test.second}, test.mask);
        if (test.partner == Dot2AddLegacyF32) {
            partner->SetSrcFloatLiteral(3, test.dotAddend);
        }
        // The multiply-add reads r3 in the channel that it writes, y, which is the one that its
        // partner wrote.
        ScInst* mad = rig.Op(MadLegacyF32, 4, {{0, "xxxx"}, {1, "yyyy"}, {3}}, test.mask);
        rig.Show(4);
        const bool formed = rig.ExpectSameAfter(kOrdinaryFloats, [&] { return FormDotProduct(*mad); });
        EXPECT_EQ(formed, test.becomes != None);
        EXPECT_EQ(mad->Opcode(), test.becomes == None ? MadLegacyF32 : test.becomes) << PrintIr(rig.p.cfg);
        EXPECT_EQ(partner->IsLinked(), test.becomes == None);
    }
}

// ---- Shared memory.

TEST(VliwRewrites, ALaneDifferenceBecomesAWriteTwoReadsAndASubtraction) {
    using enum IrOp;
    for (const bool sameAddress : {true, false}) {
        SCOPED_TRACE(sameAddress);
        Rig rig;
        rig.Inputs(4);
        // Address 8 holds 3.0 before; the lane writes its value at address 4.
        ScInst* before = rig.Op(LdsWrite, 10, {{0}, {0}});
        before->SetSrcIntLiteral(1, 8);
        before->SetSrcFloatLiteral(2, 3.0f);
        before->SetOperandNumKind(0, 0, OperandKind::Lds);
        before->MakeRoot();
        rig.Input(5);
        ScInst* difference = rig.Op(LdsLaneDifference, 5, {{1, "zzzz"}, {0}, {0}, {0}}, "y");
        difference->SetSrcIntLiteral(2, 4);
        // The address of the value that is subtracted. With 4 the lane reads back its own value
        // and the difference is 0; with 8 it reads the 3.0 that was stored before.
        difference->SetSrcIntLiteral(3, sameAddress ? 4 : 8);
        difference->SetSrcIntLiteral(4, 4);
        rig.Show(1);
        rig.Show(5);
        // This test does not compare with a run from before the rewrite. It converts the program
        // itself and checks the results against numbers that it works out below.
        rig.p.Convert();
        EXPECT_TRUE(rig.ApplyHook(*difference));
        EXPECT_EQ(VerifyIr(rig.p.cfg), "") << PrintIr(rig.p.cfg);
        ASSERT_TRUE(difference->Is(AddF32));
        const ScInst* to = difference->GetOperandDef(1);
        const ScInst* from = difference->GetOperandDef(2);
        ASSERT_TRUE(to->Is(LdsRead) && from->Is(LdsRead));
        EXPECT_TRUE(difference->SrcNegate(2));
        // Source 2 of a read is the state of the memory that it depends on. Both reads have to
        // name the lane's write there, or one could be moved ahead of it and see the old contents.
        EXPECT_EQ(to->GetOperandDef(2), from->GetOperandDef(2));
        EXPECT_TRUE(to->GetOperandDef(2)->Is(LdsWrite));
        for (int trial = 0; trial < 8; ++trial) {
            const std::vector<IrMachine::Vector> traps = rig.Run(kOrdinaryFloats, trial);
            ASSERT_EQ(traps.size(), 2u);
            // The lane's value less itself, or less the 3.0 that the other address holds.
            const float value = std::bit_cast<float>(traps[0][kChannelZ]);
            EXPECT_EQ(std::bit_cast<float>(traps[1][kChannelY]), sameAddress ? 0.0f : value - 3.0f);
        }
    }
}

// An IF whose branch compares input 0 (or a select of it, in register 2) with input 1 or a literal.
struct CompareBranch {
    Rig rig{{On(IfNonZero, 1), Else, EndIf}};
    // The branch of the program's one IF. The constructor finds it, and the instructions that a
    // test adds are placed in front of it.
    ScInst* branch = nullptr;

    ScInst* Before(IrOp opcode, int dst, std::initializer_list<int> srcs) {
        ScInst* inst = ScInst::CreateWith1Src(opcode, rig.p.Reg(dst), kWriteAll, nullptr, {}, &rig.p.compiler);
        for (int i = 0; int reg : srcs) {
            inst->SetOperand(++i, rig.p.Reg(reg));
        }
        // Each call lands directly before the branch, so instructions stand in the order of the
        // calls and after the two inputs that the constructor made.
        branch->block->InsertInstBefore(branch, inst);
        return inst;
    }
    explicit CompareBranch(CompareCondition condition) {
        for (ScBlock* block : rig.p.cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                branch = inst->Is(IrOp::IfValue) ? inst : branch;
            }
        }
        for (int reg = 0; reg < 2; ++reg) {
            Before(IrOp::ReadTimer, reg, {})->EditPayload().immediate = 7000 + reg;
        }
        // The IF starts as a test of one value and becomes a compare here. The opcode is changed
        // before the sources are set, because a compare has a second source that the plain test
        // lacks. The tests then replace one or both sources as they need.
        branch->ChangeOpcode(IrOp::IfCompare);
        branch->EditPayload().condition = condition;
        branch->SetOperand(1, rig.p.Reg(0));
        branch->SetOperand(2, rig.p.Reg(1));
        ShowArm(rig, *branch);
    }
};

struct BranchSelectCase {
    float t;
    float f;
    float k;
    bool strict;
    CompareCondition expected;  // None: left alone; FloatGreater: the literal t is tested.
};

TEST(VliwRewrites, ABranchOnASelectOfLiteralsTestsTheSelectsCondition) {
    using enum CompareCondition;
    // The literals t and f are compared with k in advance. 1 and 2 are both above 0, so the branch
    // is decided by a literal alone. 5 is above 2 and 1 is not, so the branch follows the select's
    // own test, x >= 0. For -1 and 1 it would follow x < 0, but a NaN picks the 1 and takes the
    // branch, which x < 0 would not, so that needs a compile that is not strict.
    const BranchSelectCase cases[] = {
        {1.0f, 2.0f, 0.0f, true, FloatGreater},      {1.0f, -1.0f, 0.0f, true, FloatGreaterEqual},
        {5.0f, 1.0f, 2.0f, true, FloatGreaterEqual}, {-1.0f, 1.0f, 0.0f, true, None},
        {-1.0f, 1.0f, 0.0f, false, FloatLess},       {1e-40f, 1.0f, 0.0f, false, None},
    };
    for (const BranchSelectCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.t << " " << test.f << " " << test.k << " " << test.strict);
        CompareBranch b(FloatGreater);
        if (!test.strict) {
            b.rig.Enable({Option::AllowNonIeee});
        }
        ScInst* select = b.Before(IrOp::SelectGeF32, 2, {0, 0, 0});
        select->SetSrcFloatLiteral(2, test.t);
        select->SetSrcFloatLiteral(3, test.f);
        b.branch->SetOperand(1, b.rig.p.Reg(2));
        b.branch->SetSrcFloatLiteral(2, test.k);
        // Without NaN, which only the strict forms keep.
        const bool changed = b.rig.ExpectSameAfter(test.strict ? kEdgeFloats : kOrdinaryFloats,
                                                   [&] { return FoldBranchOnConstantSelect(*b.branch); });
        EXPECT_EQ(changed, test.expected != None);
        if (changed) {
            EXPECT_FALSE(select->IsLinked());
            EXPECT_EQ(b.branch->Payload().condition, test.expected);
        }
    }
}

TEST(VliwRewrites, ABranchThatComparesTwoValuesComparesTheirDifferenceWithZero) {
    using enum CompareCondition;
    for (const CompareCondition condition : {FloatGreater, FloatLessEqual, FloatEqual, FloatLess}) {
        for (const bool strict : {true, false}) {
            SCOPED_TRACE(testing::Message() << NameOf(condition) << strict);
            CompareBranch b(condition);
            if (!strict) {
                b.rig.Enable({Option::AllowNonIeee});
            }
            const bool changed =
                b.rig.ExpectSameAfter(kOrdinaryFloats, [&] { return FoldBranchToZeroCompare(*b.branch); });
            // For two equal infinities the difference is a NaN, so a strict compile has to keep
            // the compare of the two values.
            EXPECT_EQ(changed, !strict);
            if (changed) {
                EXPECT_TRUE(b.branch->GetOperandDef(1)->Is(IrOp::AddF32));
                EXPECT_TRUE(b.branch->GetOperandDef(1)->HasFlag(InstFlag::BranchValue));
                // The branch reads the difference from a register, so it keeps its destination.
                EXPECT_TRUE(b.branch->GetOperandDef(1)->WritesPlainRegister());
            }
        }
    }
}

struct BranchValueCase {
    const char* name;
    CompareCondition condition;
    IrOp def;           // Of the value tested, from inputs 0 and 1; None: input 0 itself.
    bool negated;       // The branch reads -x.
    bool readAgain;     // Another instruction reads x.
    int channel;        // That the branch reads.
    bool literalFirst;  // if (0.0 cond x).
    bool moved;         // A move of x is made for the branch.
    bool defNegated;    // The negation went into what computes x.
    CompareCondition expected;
};

TEST(VliwRewrites, ABranchOnAValueAgainstZeroTestsTheValueComputedForIt) {
    using enum CompareCondition;
    using IrOp::AddF32, IrOp::MulLegacyF32, IrOp::MadLegacyF32, IrOp::Dot2AddLegacyF32, IrOp::Dot2AddF32, IrOp::Mov;
    constexpr IrOp kInput = IrOp::None;
    // FloatGreater and FloatLessEqual are replaced by a test of -x: x > 0 is -x < 0 and x <= 0 is
    // -x >= 0. With the 0 first the compare is mirrored before that, so 0 < x counts as x > 0. The
    // negation goes into the operation that computes x if the branch is its one reader, since -(a
    // + b) is -a + -b; otherwise a move of -x is made. Integer tests are left alone.
    const BranchValueCase cases[] = {
        {"x >= 0", FloatGreaterEqual, AddF32, false, false, kChannelX, false, false, false, FloatGreaterEqual},
        {"x <= 0, x a sum", FloatLessEqual, AddF32, false, false, kChannelX, false, false, true, FloatGreaterEqual},
        {"x > 0, x a product", FloatGreater, MulLegacyF32, false, false, kChannelW, false, false, true, FloatLess},
        {"x > 0, x a multiply-add", FloatGreater, MadLegacyF32, false, false, kChannelX, false, false, true, FloatLess},
        {"x > 0, x a dot product", FloatGreater, Dot2AddLegacyF32, false, false, kChannelX, false, false, true,
         FloatLess},
        // Only the operations of the descriptor's list take the negation; a move of -x is made for the others.
        {"x > 0, x the other dot product", FloatGreater, Dot2AddF32, false, false, kChannelX, false, true, false,
         FloatLess},
        {"-x <= 0", FloatLessEqual, AddF32, true, false, kChannelX, false, false, false, FloatGreaterEqual},
        {"-x == 0, x a sum", FloatEqual, AddF32, true, false, kChannelX, false, false, true, FloatEqual},
        {"x <= 0, x read again", FloatLessEqual, AddF32, false, true, kChannelX, false, true, false, FloatGreaterEqual},
        {"x <= 0, x an input", FloatLessEqual, kInput, false, false, kChannelX, false, true, false, FloatGreaterEqual},
        {"x < 0, x.y", FloatLess, AddF32, false, false, kChannelY, false, true, false, FloatLess},
        {"0 < x", FloatLess, AddF32, false, false, kChannelX, true, false, true, FloatLess},
        {"0 >= x", FloatGreaterEqual, AddF32, false, false, kChannelX, true, false, true, FloatGreaterEqual},
        {"x == 0, integer", IntEqual, AddF32, false, false, kChannelX, false, false, false, IntEqual},
        {"integer 0 < x", SignedLess, AddF32, false, false, kChannelX, true, false, false, SignedLess},
    };
    for (const BranchValueCase& test : cases) {
        SCOPED_TRACE(test.name);
        CompareBranch b(test.condition);
        ScInst* def = nullptr;
        if (test.def != kInput) {
            def = test.def == MadLegacyF32 || test.def == Dot2AddLegacyF32 || test.def == Dot2AddF32
                      ? b.Before(test.def, 2, {0, 1, 0})
                      : b.Before(test.def, 2, {0, 1});
            b.branch->SetOperand(1, b.rig.p.Reg(2));
        }
        if (test.readAgain) {
            // A second reader of x that is shown at the end. If the negation went into x itself,
            // this trap would show the wrong sign, so the branch needs a move of its own.
            b.Before(Mov, 4, {2});
            b.rig.p.Show(b.branch->block->As<ScIfHeader>()->footer->tailMarker, 4);
        }
        b.branch->SetSrcSwizzle(1, Swizzle::Broadcast(test.channel));
        b.branch->SetSrcNegate(1, test.negated);
        b.branch->SetSrcFloatLiteral(2, 0.0f);
        if (test.literalFirst) {
            b.branch->SwapOperands(1, 2);
        }
        // The integer conditions come after the float ones in the enumeration, which this test and
        // the one below rely on.
        const std::vector<uint32_t>& pool = test.condition >= IntEqual ? kEdgeInts : kEdgeFloats;
        const bool changed = b.rig.ExpectSameAfter(pool, [&] { return MoveBranchValueNearBranch(*b.branch); });
        // The answer says whether a move was made, not whether the branch changed: for x <= 0 on a
        // sum the condition and the sum both change and the answer is still no.
        EXPECT_EQ(changed, test.moved);
        EXPECT_EQ(b.branch->Payload().condition, test.expected);
        if (test.expected >= IntEqual) {
            EXPECT_EQ(b.branch->GetOperandDef(test.literalFirst ? 2 : 1), def);
            continue;
        }
        ScInst* tested = b.branch->GetOperandDef(1);
        ASSERT_NE(tested, nullptr);
        EXPECT_EQ(tested->Is(Mov), test.moved);
        EXPECT_TRUE(tested->HasFlag(InstFlag::BranchValue));
        EXPECT_EQ(tested->branchCond, test.expected);
        // The branch reads the value from a register: the value keeps its destination, however few its readers.
        EXPECT_TRUE(tested->WritesPlainRegister());
        EXPECT_FALSE(b.branch->SrcNegate(1));
        if (def) {
            // One source is enough to tell where the sign went: the first term of a sum or the
            // first factor of a product has to carry it.
            EXPECT_EQ(def->SrcNegate(1), test.defNegated);
        }
    }
}

// ---- Hoisting and reuse across blocks.

// A program with marks before an IF (0), in its arms (1, 2) and after it (3), or before a loop (0), in it (1) and
// after it (2); inputs r0 and r1 are read at the first mark. The loop ends at its first trip on the inputs of
// kOrdinaryFloats, none of which is zero.
struct MarkedRig {
    explicit MarkedRig(bool loop)
        : rig(loop ? IlLines{kMark, Loop, kMark, On(BreakIfNonZero, 1), EndLoop, kMark}
                   : IlLines{kMark, On(IfNonZero, 1), kMark, Else, kMark, EndIf, kMark}) {
        for (int reg = 0; reg < 2; ++reg) {
            inputs.push_back(Op(0, IrOp::ReadTimer, reg, {}));
            inputs.back()->EditPayload().immediate = 7000 + reg;
        }
    }
    // Places an operation at a numbered mark, so a test can choose the block by its position in
    // the program. A number past the last mark throws instead of reading out of range.
    ScInst* Op(size_t mark, IrOp opcode, int dst, std::initializer_list<Program::Src> srcs) {
        return rig.p.Emit(rig.p.marks.at(mark), opcode, dst, kWriteAll, srcs);
    }
    // Has to run after the conversion and before the hoisting, so the tests call it inside the
    // rewrite that they hand to ExpectSameAfter.
    void FindDominators() {
        ScCfgGraphView view(rig.p.cfg);
        view.ComputeDominators();
    }

    Rig rig;
    std::vector<ScInst*> inputs;
};

TEST(VliwRewrites, HoistingMovesAnOperationUpToItsSources) {
    struct Case {
        const char* name;
        bool loop;
        size_t mark;
        bool workBetween;  // Another input is read between the sources and the add, at mark 0.
        bool hoisted;
    };
    // The target is the place right after the last source. An add that already stands there does
    // not move and is not counted, while a read of another register in between is enough to make
    // it move within its own block.
    const Case cases[] = {
        {"in an arm", false, 1, false, true},
        {"out of a loop", true, 1, false, true},
        {"right after its sources", false, 0, false, false},
        {"after other work in the sources' block", false, 0, true, true},
        {"after the IF", false, 3, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MarkedRig m(test.loop);
        if (test.workBetween) {
            m.Op(0, IrOp::ReadTimer, 5, {})->EditPayload().immediate = 7005;
        }
        ScInst* add = m.Op(test.mark, IrOp::AddF32, 2, {{0}, {1}});
        m.rig.p.Show(m.rig.p.marks.back(), 2);
        const bool moved = m.rig.ExpectSameAfter(kOrdinaryFloats, [&] {
            m.FindDominators();
            return ScExpand::HoistInst(*add, m.rig.p.cfg);
        });
        EXPECT_EQ(moved, test.hoisted);
        EXPECT_EQ(m.rig.p.cfg.expandStatistics.instsHoisted, test.hoisted ? 1 : 0);
        if (test.hoisted) {
            // r1 is read after r0, so it is the later of the two sources and the add has to land
            // directly behind it.
            EXPECT_EQ(add->prev, m.inputs[1]) << PrintIr(m.rig.p.cfg);
        }
    }
}

// The shared shift of a base goes before the first of its readers, which must dominate all the others.
TEST(VliwRewrites, ASharedShiftNeedsAReaderThatDominatesTheOthers) {
    using enum IrOp;
    struct Case {
        const char* name;
        std::array<size_t, 3> marks;  // Of the rewritten sum, another sum and a plain shift of the base.
        bool applies;
    };
    // In the first case neither arm dominates the other and the plain shift comes after both, so
    // there is no place among the readers for one shared shift. In the second the sum before the
    // IF dominates both others, although the rewrite is started from the sum inside the arm.
    const Case cases[] = {
        {"sums in the two arms", {1, 2, 3}, false},
        {"before, in and after the IF", {1, 0, 3}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MarkedRig m(false);
        m.rig.dropEmptyTies = true;
        Program& p = m.rig.p;
        std::vector<ScInst*> shifts;
        // Each computation uses registers of its own, four from reg on: the product, the sum, the
        // shift and the copy that is shown. Steps of 5 keep them apart: 2 to 5, 7 to 10 and,
        // without product and sum, 14 and 15.
        for (int i = 0, reg = 2; i < 3; ++i, reg += 5) {
            ScInst* at = p.marks.at(test.marks[i]);
            Program::Src shifted{0, "yyyy"};
            if (i < 2) {
                SetInts(p.Emit(at, MulLoU32, reg, "x", {{1, "zzzz"}, {0}}), 2, 4, 4, 4, 4);
                p.Emit(at, AddI32, reg + 1, "x", {{0, "yyyy"}, {reg, "xxxx"}});
                shifted = {reg + 1, "xxxx"};
            }
            ScInst* shift = p.Emit(at, Shl, reg + 2, "x", {shifted, {0}});
            SetInts(shift, 2, 2, 2, 2, 2);
            p.Emit(at, Mov, reg + 3, kWriteAll, {{reg + 2, "xxxx"}});
            p.Show(at, reg + 3);
            shifts.push_back(shift);
        }
        const bool changed = m.rig.ExpectSameAfter(kEdgeInts, [&] {
            m.FindDominators();
            p.cfg.Target().VliwPreRewriteInst(*shifts[0]);
            return shifts[0]->Is(AddI32);
        });
        EXPECT_EQ(changed, test.applies) << PrintIr(p.cfg);
        // The plain shift was not the one that the rewrite was asked about, but it shares the base
        // and so becomes a move of the shared shift.
        EXPECT_EQ(shifts[2]->Is(Mov), test.applies);
    }
}

TEST(VliwRewrites, HoistingStopsAtAJoinAndBeforeALoop) {
    // r2 * r2, of a phi of the IF's footer or of the loop's header.
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "IF");
        MarkedRig m(loop);
        m.Op(0, IrOp::Mov, 2, {{0}});
        const size_t at = loop ? 1 : 3;
        // Other work between the phi and the product.
        m.Op(at, IrOp::ReadTimer, 5, {})->EditPayload().immediate = 7005;
        // Both sources are the value of r2 that the phi joins, so the product depends on the path
        // taken and cannot leave its block. The read before it makes room between the two, and
        // even so it has to stay where it is.
        ScInst* add = m.Op(at, IrOp::MulLegacyF32, 3, {{2}, {2}});
        m.Op(at, IrOp::AddF32, 4, {{3}, {0}});
        // This write is what makes r2 need a phi. In the IF it changes r2 in the then-arm only. In
        // the loop it is placed after the product, so the product reads the value from before the
        // loop or from the last trip, not this sum.
        m.Op(1, IrOp::AddF32, 2, {{2}, {1}});
        m.rig.p.Show(m.rig.p.marks.back(), 4);
        ScBlock* home = nullptr;
        const bool moved = m.rig.ExpectSameAfter(kOrdinaryFloats, [&] {
            m.FindDominators();
            // The block is noted inside the rewrite, after the conversion, so the check compares
            // with the place that the product had when the hoisting started.
            home = add->block;
            return ScExpand::HoistInst(*add, m.rig.p.cfg);
        });
        EXPECT_FALSE(moved) << PrintIr(m.rig.p.cfg);
        EXPECT_EQ(add->block, home);
    }
}

TEST(VliwRewrites, AnEqualOperationInTheOtherArmIsHoistedAndReused) {
    for (const bool crossed : {false, true}) {
        SCOPED_TRACE(crossed ? "b + a" : "a + b");
        MarkedRig m(false);
        ScInst* first = m.Op(1, IrOp::AddF32, 2, {{0}, {1}});
        // The crossed form has the same sources in the other order. An add does not depend on that
        // order, so both forms have to be found equal.
        ScInst* second = crossed ? m.Op(2, IrOp::AddF32, 2, {{1}, {0}}) : m.Op(2, IrOp::AddF32, 2, {{0}, {1}});
        m.rig.p.Show(m.rig.p.marks.back(), 2);
        const bool reused = m.rig.ExpectSameAfter(kOrdinaryFloats, [&] {
            m.FindDominators();
            return ScExpand::ReuseCommonOperation(*second, m.rig.p.cfg);
        });
        EXPECT_TRUE(reused);
        EXPECT_FALSE(second->IsLinked());
        // Neither arm dominates the other, so the first add cannot serve the second from where it
        // stands. It has to move to the block of the inputs, which lies above both arms, and then
        // the second add can go.
        EXPECT_EQ(first->block, m.inputs[1]->block) << PrintIr(m.rig.p.cfg);
        EXPECT_EQ(m.rig.p.cfg.expandStatistics.operationsReused, 1);
    }
}

// ---- The target's edge step.

TEST(VliwRewrites, TheEdgeStepWithoutAReaderRunsOnlyTheHook) {
    Rig rig;
    rig.Enable({Option::NarrowIntegerOperations});
    // The other steps that work on an edge are turned off, so a change can come only from the
    // instruction's own hook.
    for (const Option option : {Option::CompactFetches, Option::FoldMoveChains, Option::PushScalesDown,
                                Option::MergeTiedWrites, Option::UseConstantCache}) {
        rig.p.compiler.ClearEnabledFlag(option);
    }
    rig.Input(0);
    ScInst* shift = rig.Op(IrOp::ShrU32, 1, {{0}, {0}});
    SetInts(shift, 2, 4, 4, 4, 4);
    ScInst* extract = rig.Op(IrOp::BitExtractU32, 2, {{1}, {0}, {0}});
    SetInts(extract, 2, 8, 8, 8, 8);
    SetInts(extract, 3, 8, 8, 8, 8);
    rig.Show(2);
    // A null reader stands for no edge at all: the step then works on the extract itself, which
    // folds the shift as it does in ExtractOfAShiftReadsTheShiftedValue.
    EXPECT_TRUE(rig.ExpectSameAfter(kEdgeInts,
                                    [&] { return rig.p.cfg.Target().SimplifyUse(nullptr, 0, *extract, rig.p.cfg); }));
    EXPECT_FALSE(shift->IsLinked());
}

// A descriptor that sends the uses of its instructions on to the definitions their readers read, and notes which
// instructions its hook ran for.
class RedirectingOpInfo : public ScOpInfo {
public:
    RedirectingOpInfo(IrOp op, ScCompiler& compiler) : ScOpInfo(*FindOpRow(op), compiler) {}

    // Asks the edge step to work on the definition that the reader's source names and not on the
    // instruction that it was handed.
    bool UsesSourceDef(const ScInst&, ScCompiler&) const override { return true; }
    RewriteResult RewriteHook(ScInst*, int, ScInst& inst, ScCompiler&) const override {
        // Records the visit and rewrites nothing, so the program stays as built and the order of
        // the visits is the whole result.
        visited.push_back(&inst);
        return {};
    }

    // Mutable because the hook is const, while the record has to grow with each call.
    mutable std::vector<const ScInst*> visited;
};

TEST(VliwRewrites, TheEdgeStepOfADescriptorThatAsksForItRewritesTheDefinitionTheReaderReads) {
    Rig rig;
    rig.Inputs(2);
    ScInst* sum = rig.Op(IrOp::AddF32, 2, {{0}, {1}});
    ScInst* product = rig.Op(IrOp::MulF32, 3, {{0}, {1}});
    ScInst* reader = rig.Op(IrOp::AddF32, 4, {{2}, {3}});
    rig.Show(4);
    rig.p.Convert();
    RedirectingOpInfo redirecting(IrOp::AddF32, rig.p.compiler);
    // Both candidates get this descriptor, the product too although its opcode is another, so
    // whichever one the step picks is recorded.
    sum->opInfo = &redirecting;
    product->opInfo = &redirecting;
    ScCfg& cfg = rig.p.cfg;
    // Asked about the product for the reader's first source, the step works on the sum that the source reads.
    cfg.Target().SimplifyUse(reader, 1, *product, cfg);
    // The list is checked before front() is read, since an empty vector has no first element.
    ASSERT_FALSE(redirecting.visited.empty());
    EXPECT_EQ(redirecting.visited.front(), sum);
    // Without a reader the instruction itself is rewritten.
    redirecting.visited.clear();
    cfg.Target().SimplifyUse(nullptr, 0, *product, cfg);
    ASSERT_FALSE(redirecting.visited.empty());
    EXPECT_EQ(redirecting.visited.front(), product);
    // A source that reads no definition leaves nothing to rewrite.
    redirecting.visited.clear();
    // The reader has two sources, so its source 3 names no definition. The step then reports true
    // without running a hook.
    EXPECT_TRUE(cfg.Target().SimplifyUse(reader, 3, *product, cfg));
    EXPECT_TRUE(redirecting.visited.empty());
    // The descriptor is a local that is destroyed before the rig, so the instructions are given
    // back the compiler's own descriptors. Otherwise they would point at a destroyed object while
    // the rig is torn down.
    sum->opInfo = cfg.compiler.GetOpInfo(IrOp::AddF32);
    product->opInfo = cfg.compiler.GetOpInfo(IrOp::MulF32);
}

}  // namespace
}  // namespace yub::test
