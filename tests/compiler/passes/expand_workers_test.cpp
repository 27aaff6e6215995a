/*
 * Builds small shader programs instruction by instruction, applies one rewrite of ScExpand or one
 * opcode's hook, and checks both the new shape and the unchanged results. A test emits code by
 * register number before the entry block's tail marker or before a mark, shows the register of
 * interest, converts to SSA form and records what the program computes for several seeds. It then
 * calls the rewrite, verifies the IR and runs the same seeds again. Instruction pointers taken
 * while building are used after the conversion, so the checks can ask what became of a given
 * instruction. ChainProgram serves the tests of whole operator chains and RewriteProgram those of
 * single patterns, while tests that need an IF, a loop or special operands drive Program directly.
 * Options, modifiers and literals are set before the results are recorded, since those are the
 * reference for everything after.
 */
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// The generation that both fixtures pass by default. The colour export test casts the target of
// such a program to VliwTarget, so a value that picks another kind of target would make that cast
// invalid. The multiply test passes 15 where it needs a target that prefers the short multiply.
constexpr uint32_t kVliwGeneration = 3;

// An operand of a chain: an input that differs from run to run, or a constant. A term after the first names the
// opcode that joins it, or joins with the chain's own.
struct Term {
    bool constant;
    uint32_t value;  // The constant's bits, or the input's number.
    // None stands for the chain's own opcode. The builder reads this field from the second term
    // on, so an opcode set on the first term has no effect.
    IrOp op = IrOp::None;
};

// The number names both the register that takes the input and the immediate of the timer read that
// fills it. Numbers have to stay at 100 or below, because the builder hands out registers from 101
// upwards for its own results.
Term In(uint32_t number) {
    return {false, number};
}
Term Const(uint32_t bits) {
    return {true, bits};
}
// Keeps the bit pattern rather than the number, so that a float can pass through the same integer
// literal setter as the other constants: 1.0f is stored as 0x3F800000.
Term ConstF(float value) {
    return {true, std::bit_cast<uint32_t>(value)};
}
// Overrides the opcode that joins this term to everything on its left. In an add chain, In(1),
// Const(4), Minus(In(2)), Const(10) therefore builds ((x + 4) - y) + 10, and not a sum with a
// negated operand.
Term Minus(Term term) {
    term.op = IrOp::SubI32;
    return term;
}
Term Plus(Term term) {
    term.op = IrOp::AddI32;
    return term;
}

// A shader that computes one chain, term by term from the left: ((t0 op t1) op t2) ...
class ChainProgram {
public:
    // Builds one node for every term after the first, so a list needs at least two terms for root
    // to be set. For In(1), Const(1), Const(2) it reads a timer into register 1, computes register
    // 101 = r1 + 1 and register 102 = r101 + 2, leaves root at the second add and shows register
    // 102.
    ChainProgram(IrOp op, const std::vector<Term>& list, bool floatInputs = false) : p({}, true, kVliwGeneration) {
        ScInst* mark = End();
        int reg = 100;
        const auto input = [&](const Term& term) {
            ScInst* timer =
                ScInst::CreateWith1Src(IrOp::ReadTimer, p.Reg(term.value), kWriteAll, nullptr, {}, &p.compiler);
            timer->EditPayload().immediate = static_cast<int32_t>(term.value);
            mark->block->InsertInstBefore(mark, timer);
            if (!floatInputs) {
                return static_cast<int>(term.value);
            }
            // The float goes to a new register, so the number returned, and not the term's own, is
            // what the chain node has to read. Returning term.value here would feed the integer
            // bits to a float operation.
            p.Emit(mark, IrOp::CvtI32ToF32, ++reg, kWriteAll, {{static_cast<int>(term.value)}});
            return reg;
        };
        // Constants are emitted as a read of register 0, which is only a placeholder. This
        // replaces the placeholder with the literal once the node exists, and leaves an input's
        // register as it was emitted.
        const auto operand = [&](ScInst* node, int index, const Term& term) {
            if (term.constant) {
                node->SetSrcIntLiteral(index, term.value);
            }
        };
        int left = list[0].constant ? 0 : input(list[0]);
        for (size_t k = 1; k < list.size(); ++k) {
            const int right = list[k].constant ? 0 : input(list[k]);
            root = p.Emit(mark, list[k].op == IrOp::None ? op : list[k].op, ++reg, kWriteAll, {{left}, {right}});
            // Only the first node takes a term of the list as its left source. Later nodes read
            // the node before them, so they get a term that is not constant, for which the call
            // changes nothing.
            operand(root, 1, k == 1 ? list[0] : Term{false, 0});
            operand(root, 2, list[k]);
            left = reg;
        }
        p.Show(mark, reg);
    }

    // Code goes in just before the tail marker, so the order of emission is the order of execution
    // and a value has to be emitted before what reads it.
    ScInst* End() const { return p.cfg.entryBlock->tailMarker; }

    // Converts to SSA form and keeps the expected results.
    void Prepare(bool userLists = true) {
        // To be called once, after the program is complete and before the rewrite. The results are
        // appended, and ExpectSameResults looks them up by seed from the front, so results added
        // by a second call would not be compared.
        p.Convert();
        KeepUserLists(p.cfg);
        // Clearing the flag makes the program look as if its use lists were not maintained, which
        // sends the rewrite down the path that relies on use counts alone. It comes after
        // KeepUserLists, which would otherwise have the last word.
        if (!userLists) {
            p.cfg.flags.Clear(CfgFlag::UseListsKept);
        }
        for (uint32_t seed = 0; seed < kSeeds; ++seed) {
            expected.push_back(p.Run(seed));
        }
    }

    // The IR is verified before it is run, so that a malformed program is reported as such and not
    // as a wrong result. The ASSERT macros return only from this function, so the calling test
    // goes on to its own checks after a failure here.
    void ExpectSameResults() {
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < kSeeds; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
    }

    // The operands that are literals, over the whole program.
    int LiteralOperands() const {
        // Counts reads and not definitions: a literal that two instructions read counts twice.
        // Operands without a definition and the operands of a Trap are left out. For x + 1 + 2 the
        // chain has two such reads before folding, and one afterwards.
        int count = 0;
        for (const ScBlock* block : p.cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                for (int i : inst->OwnSrcIndices()) {
                    const ScInst* def = inst->GetOperandDef(i);
                    count += def && def->IsLiteralDef() && !inst->Is(IrOp::Trap);
                }
            }
        }
        return count;
    }

    // The longest run of instructions of the root's opcode that read each other, ending at the root.
    int Height(const ScInst& inst) const {
        // Walks up through operands of the same opcode and adds one for the node itself, so ((a +
        // b) + c) + d gives 3 and a node whose operands all come from other opcodes gives 1. A
        // subtraction in the middle of an add chain ends the count there.
        int height = 0;
        for (int i : inst.OwnSrcIndices()) {
            const ScInst* def = inst.GetOperandDef(i);
            if (def && def->Opcode() == inst.Opcode()) {
                height = std::max(height, Height(*def));
            }
        }
        return height + 1;
    }

    // True means that the root itself was replaced, not that something changed: a chain whose
    // constants were folded or that was rotated still gives false. Tests that want to know whether
    // work was done look at the literals, the height or the statistic.
    bool Reassociate() { return ScExpand::ReassociateChain(*root->opInfo, nullptr, *root, p.compiler); }

    static constexpr uint32_t kSeeds = 8;
    Program p;
    // The last node built, whose value the program shows. It is still examined after the rewrite,
    // except in cases where the rewrite replaces it.
    ScInst* root = nullptr;
    // One entry for each seed, at the index of the seed.
    std::vector<std::vector<IrMachine::Vector>> expected;
};

// One chain with the shape it should have after the rewrite. The expectations hold for both ways
// of tracking uses, since RunChainCases runs every case under each.
struct ChainCase {
    const char* name;
    IrOp op;
    std::vector<Term> terms;
    int literalsAfter;  // -1: as many as before.
    // Measured with Height from the root, and thus counting the root's opcode alone. It is not
    // looked at when rootReplaced is set.
    int heightAfter;
    int counted;  // By how much the statistic of reassociated chains grows: once for the fold, once for the rotation.
    // What Reassociate is expected to return.
    bool rootReplaced = false;
};

// Builds a new program for each run, because the rewrite changes the one it works on. Both options
// are switched on, so float chains may be folded here as well; the strict behaviour has a test of
// its own.
void RunChainCases(std::span<const ChainCase> cases, bool floatInputs = false) {
    for (const ChainCase& test : cases) {
        // The rewrite has to know whether a value has a single reader. It can learn that from the
        // use lists or, where they are not kept, from the counts, and both have to lead to the
        // same program.
        for (const bool userLists : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.name << (userLists ? "" : ", use counts"));
            ChainProgram program(test.op, test.terms, floatInputs);
            program.p.compiler.SetEnabledFlag(Option::RebalanceChains);
            program.p.compiler.SetEnabledFlag(Option::AllowNonIeee);
            program.Prepare(userLists);
            const int literalsBefore = program.LiteralOperands();
            // Taken after Prepare, so that the difference holds only what the call below adds.
            const int32_t statistic = program.p.cfg.expandStatistics.chainsReassociated;
            EXPECT_EQ(program.Reassociate(), test.rootReplaced) << PrintIr(program.p.cfg);
            program.ExpectSameResults();
            EXPECT_EQ(program.LiteralOperands(), test.literalsAfter < 0 ? literalsBefore : test.literalsAfter)
                << PrintIr(program.p.cfg);
            EXPECT_EQ(program.p.cfg.expandStatistics.chainsReassociated - statistic, test.counted);
            // A replaced root is no longer a node of the chain, so measuring a height from it
            // would say nothing.
            if (!test.rootReplaced) {
                EXPECT_EQ(program.Height(*program.root), test.heightAfter) << PrintIr(program.p.cfg);
            }
        }
    }
}

// Constants join even with variable terms between them, and their signs follow the operators: x +
// 4 - y + 10 needs 14, and x - 4 + y - 10 needs -14. The bounds 0xFFFFFFFE and 2 tell signed from
// unsigned folding: the signed maximum of -2 and 2 is 2, and the unsigned minimum of the same bits
// is 2 as well, while the wrong signedness would keep 0xFFFFFFFE in both.
TEST(ReassociateChain, FoldsConstantsIntoOneLiteral) {
    // The product x * 3 * y * 5 * z * w shows fold and rotation together. Five nodes become four
    // when 3 and 5 join into 15, and a chain of depth 4 is then rotated to depth 3, so the
    // statistic grows by 2. A single constant in a chain of depth 3 gives neither step anything to
    // do.
    const ChainCase cases[] = {
        {"x + 1 + 2", IrOp::AddI32, {In(1), Const(1), Const(2)}, 1, 1, 1},
        {"x + 5 + y + 7", IrOp::AddI32, {In(1), Const(5), In(2), Const(7)}, 1, 2, 1},
        {"5 + x + 9: constant first", IrOp::AddI32, {Const(5), In(1), Const(9)}, 1, 1, 1},
        {"x - 1 - 2 - 3", IrOp::SubI32, {In(1), Const(1), Const(2), Const(3)}, 1, 1, 1},
        {"x + 4 - y + 10", IrOp::AddI32, {In(1), Const(4), Minus(In(2)), Const(10)}, 1, 1, 1},
        {"x - 4 + y - 10", IrOp::SubI32, {In(1), Const(4), Plus(In(2)), Const(10)}, 1, 1, 1},
        {"x ^ m1 ^ y ^ m2", IrOp::Xor, {In(1), Const(0x0F0F00FF), In(2), Const(0x12345678)}, 1, 2, 1},
        {"x | m1 | m2", IrOp::Or, {In(1), Const(0x100), Const(0x3)}, 1, 1, 1},
        {"x & m1 & y & m2", IrOp::And, {In(1), Const(0xFFFF00F3), In(2), Const(0x0F0F0F0F)}, 1, 2, 1},
        {"signed max", IrOp::MaxI32, {In(1), Const(0xFFFFFFFE), In(2), Const(2)}, 1, 2, 1},
        {"unsigned min", IrOp::MinU32, {In(1), Const(0xFFFFFFFE), In(2), Const(2)}, 1, 2, 1},
        // Computed one channel at a time on these targets.
        {"x * 3 * 5", IrOp::MulLoI32, {In(1), Const(3), Const(5)}, 1, 1, 1},
        {"x * 3 * y * 5 * z * w", IrOp::MulLoU32, {In(1), Const(3), In(2), Const(5), In(3), In(4)}, 1, 3, 2},
        // The high half of a product does not associate.
        {"mulhi", IrOp::MulHiU32, {In(1), Const(0x80000000), Const(0x80000000)}, -1, 2, 0},
        {"one constant, depth 3", IrOp::AddI32, {In(1), In(2), Const(4), In(3)}, -1, 3, 0},
    };
    RunChainCases(cases);
}

// Here Reassociate answers true. The literal that is left is 5 - 3 = 2, and the 0 given for the
// height is not checked.
TEST(ReassociateChain, ARootThatLosesItsConstantBecomesACopy) {
    // (5 - x) - 3: the constant stays with the minuend, and the root only copies 2 - x.
    const ChainCase cases[] = {
        {"5 - x - 3", IrOp::SubI32, {Const(5), In(1), Const(3)}, 1, 0, 1, true},
    };
    RunChainCases(cases);
}

// Depth 3 is left alone, and from depth 4 a rotation takes a chain of depth d to d / 2 + 1 in
// these cases: 4 becomes 3 and 8 becomes 5. The case with constants starts with seven nodes; 1 |
// 0x40 = 0x41 removes one, and the remaining depth of 6 becomes 4, which counts once for the fold
// and once for the rotation.
TEST(ReassociateChain, RotatesDeepChains) {
    const ChainCase cases[] = {
        {"depth 3 stays", IrOp::AddI32, {In(1), In(2), In(3), In(4)}, -1, 3, 0},
        {"depth 4", IrOp::AddI32, {In(1), In(2), In(3), In(4), In(5)}, -1, 3, 1},
        {"depth 8", IrOp::Xor, {In(1), In(2), In(3), In(4), In(5), In(6), In(7), In(8), In(9)}, -1, 5, 1},
        {"depth 6 with constants",
         IrOp::Or,
         {In(1), Const(1), In(2), In(3), Const(0x40), In(4), In(5), In(6)},
         1,
         4,
         2},
    };
    RunChainCases(cases);
}

// a - b - c - d - e turns into a - (b + c + d + e), which holds the subtracted terms in adds that
// can be balanced. That step alone does not count in the statistic. It grows by one for the chain
// with eight subtracted terms, and by one where the constants 1 and 2 join into 3.
TEST(ReassociateChain, AChainOfSubtractionsSubtractsOneSumOfTheSubtractedTerms) {
    // The root subtracts, and what it reads are adds: the height of its own opcode is 1.
    const ChainCase cases[] = {
        {"a - b - c - d - e", IrOp::SubI32, {In(1), In(2), In(3), In(4), In(5)}, -1, 1, 0},
        {"a + b - c + d - e + f", IrOp::AddI32, {In(1), In(2), Minus(In(3)), In(4), Minus(In(5)), In(6)}, -1, 1, 0},
        {"nine terms, eight subtracted",
         IrOp::SubI32,
         {In(1), In(2), In(3), In(4), In(5), In(6), In(7), In(8), In(9)},
         -1,
         1,
         1},
        {"a - 1 - b - c - 2 - d", IrOp::SubI32, {In(1), Const(1), In(2), In(3), Const(2), In(4)}, 1, 1, 1},
    };
    RunChainCases(cases);
}

// x + 1.0 + y + 2.0 may become x + y + 3.0 only where a different rounding is acceptable, so the
// strict run has to keep both literals. The results are compared bit for bit in both runs, which
// asks for inputs and constants whose sums come out the same in either order.
TEST(ReassociateChain, FloatChainsOnlyWhenInexactIsAllowed) {
    for (const bool inexact : {false, true}) {
        SCOPED_TRACE(inexact);
        ChainProgram program(IrOp::AddF32, {In(1), ConstF(1.0f), In(2), ConstF(2.0f)}, true);
        program.p.compiler.SetEnabledFlag(Option::RebalanceChains);
        if (inexact) {
            program.p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            // Cleared explicitly, so that the strict run does not depend on the option's default.
            program.p.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        program.Prepare();
        EXPECT_FALSE(program.Reassociate());
        program.ExpectSameResults();
        EXPECT_EQ(program.LiteralOperands(), inexact ? 1 : 2);
    }
}

// Folding 5 + 3 + 2 leaves a node with nothing but the literal 10. If that node is the root, the
// root is replaced and the call returns true; if an input follows, the root stays an add that
// reads x and the one literal.
TEST(ReassociateChain, ANodeLeftWithOnlyLiteralsBecomesAMoveOfItsValue) {
    const ChainCase cases[] = {
        {"(5 + 3) + 2", IrOp::AddF32, {ConstF(5.0f), ConstF(3.0f), ConstF(2.0f)}, 1, 1, 1, true},
        {"((5 + 3) + 2) + x", IrOp::AddF32, {ConstF(5.0f), ConstF(3.0f), ConstF(2.0f), In(1)}, 1, 1, 1},
    };
    RunChainCases(cases, true);
}

// Each obstacle sits on the middle node, or on the root's read of it, between the literals 1.0 and
// 2.0. Joining them to 3.0 across it would change a value that something else reads, or move a
// term past a scale, a clamp or a negation. Both options are on, so nothing but the obstacle keeps
// the literals apart.
TEST(ReassociateChain, StopsAtValuesThatAreReadTwiceScaledOrModified) {
    enum class Stop { ReadTwice, Scaled, Saturated, NegatedUse };
    for (const Stop stop : {Stop::ReadTwice, Stop::Scaled, Stop::Saturated, Stop::NegatedUse}) {
        SCOPED_TRACE(static_cast<int>(stop));
        ChainProgram program(IrOp::AddF32, {In(1), ConstF(1.0f), In(2), ConstF(2.0f)}, true);
        program.p.compiler.SetEnabledFlag(Option::RebalanceChains);
        program.p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        // The node before the root is (x + 1.0) + y. This holds because the last term is a
        // constant, which emits no instruction; an input in its place would put its conversion
        // directly before the root.
        ScInst* middle = program.root->prev;
        switch (stop) {
        // A destination number lies 1000 above the register number that Show and Emit take, hence
        // the subtraction here and in the other tests. Showing the middle value gives it a second
        // reader.
        case Stop::ReadTwice: program.p.Show(program.End(), middle->DstNumber() - 1000); break;
        case Stop::Scaled: middle->outShift = 1; break;
        case Stop::Saturated: middle->SetFlag(InstFlag::Saturate); break;
        case Stop::NegatedUse: program.root->SetSrcNegate(1, true); break;
        }
        // The modifiers are in place before the results are recorded, so the scaled, saturated or
        // negated value is the reference, and a fold across it would show as a difference.
        program.Prepare();
        EXPECT_FALSE(program.Reassociate());
        program.ExpectSameResults();
        EXPECT_EQ(program.LiteralOperands(), 2) << PrintIr(program.p.cfg);
    }
}

// A chain of an opcode that computes one value, as the translation leaves it: each node writes one channel and reads
// its sources through the components of its positions (w for source 1, x for source 2), its other components left
// over from the vector form.
TEST(ReassociateChain, OneChannelChainsKeepTheChannelsThatTheyRead) {
    // The two shapes end differently. With the constants apart, the fold leaves a, b, c, d and one
    // literal in four multiplies of depth 4, which are then rotated: statistic 2, four multiplies.
    // With both constants at the end, the root takes the joined literal and three multiplies of
    // depth 3 remain, which need no rotation: statistic 1.
    for (const bool root : {false, true}) {
        SCOPED_TRACE(root ? "the root takes the literal" : "rotated after the fold");
        Program p({}, true, kVliwGeneration);
        p.compiler.SetEnabledFlag(Option::RebalanceChains);
        ScInst* end = p.cfg.entryBlock->tailMarker;
        // Registers 11 to 14 hold the inputs a to d that the multiplies read. Registers 1 to 4
        // only supply the value to which each channel adds its own amount.
        for (int reg : {1, 2, 3, 4}) {
            ScInst* timer = ScInst::CreateWith1Src(IrOp::ReadTimer, p.Reg(reg), kWriteAll, nullptr, {}, &p.compiler);
            timer->EditPayload().immediate = reg;
            end->block->InsertInstBefore(end, timer);
            // Each channel of an input holds another value, so that a read of the wrong channel shows.
            p.Emit(end, IrOp::AddI32, 10 + reg, kWriteAll, {{reg}, {0}})->SetSrcIntLiteral(2, 1, 100, 10000, 1000000);
        }
        // ((((a * 3) * b) * 5) * c) * d, or (((a * b) * c) * 5) * 3.
        const auto mul = [&](int dst, WriteMask mask, Program::Src s1, Program::Src s2) {
            ScInst* inst = p.Emit(end, IrOp::MulLoI32, dst, mask, {s1, s2});
            // Nothing reads the other channels of the destination.
            inst->RemoveTiedSrc();
            return inst;
        };
        ScInst* top = nullptr;
        if (!root) {
            mul(20, "y", {11, "xyzz"}, {0, "yxzw"})->SetSrcIntLiteral(2, 3, 7, 9, 11);
            mul(21, "z", {20, "zzwy"}, {12, "wyzx"});
            mul(22, "x", {21, "yyxz"}, {0, "yyyy"})->SetSrcIntLiteral(2, 1, 5, 13, 17);
            mul(23, "w", {22, "wwzx"}, {13, "yxxx"});
            top = mul(24, "x", {23, "xyzw"}, {14, "zyxw"});
        } else {
            mul(20, "y", {11, "xyzz"}, {12, "wxzw"});
            mul(21, "z", {20, "zzwy"}, {13, "wyzx"});
            mul(22, "x", {21, "yyxz"}, {0, "yyyy"})->SetSrcIntLiteral(2, 1, 5, 13, 17);
            top = mul(23, "w", {22, "wwzx"}, {0, "zwxy"});
            top->SetSrcIntLiteral(2, 3, 7, 9, 11);
        }
        // The top node writes one channel, x or w depending on the shape. The shown value is read
        // from that channel alone, as the others hold nothing that the chain computed.
        p.Show(end, top->DstNumber() - 1000)
            ->SetSrcSwizzle(1, Swizzle::Broadcast(WriteMaskFirstChannel(top->writeMask)));
        p.Convert();
        KeepUserLists(p.cfg);
        std::vector<std::vector<IrMachine::Vector>> expected;
        for (uint32_t seed = 0; seed < 6; ++seed) {
            expected.push_back(p.Run(seed));
        }
        const int32_t before = p.cfg.expandStatistics.chainsReassociated;
        // False, since the root stays a multiply in both shapes; the statistic and the count below
        // show that work was done.
        EXPECT_FALSE(ScExpand::ReassociateChain(*top->opInfo, nullptr, *top, p.compiler)) << PrintIr(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < 6; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
        EXPECT_EQ(p.cfg.expandStatistics.chainsReassociated - before, root ? 1 : 2);
        EXPECT_EQ(p.Count(IrOp::MulLoI32), root ? 3 : 4) << PrintIr(p.cfg);
    }
}

// A small program built at the end of the entry block, run before and after one rewrite.
class RewriteProgram {
public:
    explicit RewriteProgram(bool inexact = true, uint32_t generation = kVliwGeneration) : p({}, true, generation) {
        // The option is set or cleared in either case, so a test states which arithmetic it wants
        // and does not lean on the default.
        if (inexact) {
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            p.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
    }

    ScInst* End() const { return p.cfg.entryBlock->tailMarker; }

    // Register `reg` takes a value that differs between runs; a float one from 0 to 3 when `asFloat`.
    void Input(int reg, bool asFloat = false) {
        ScInst* timer = ScInst::CreateWith1Src(IrOp::ReadTimer, p.Reg(reg), kWriteAll, nullptr, {}, &p.compiler);
        timer->EditPayload().immediate = reg;
        End()->block->InsertInstBefore(End(), timer);
        if (asFloat) {
            // Converts in place, so the caller goes on using the same register number. It also
            // makes the conversion the last instruction emitted, and the export tests rely on that
            // when they take End()->prev as the input's value.
            p.Emit(End(), IrOp::CvtI32ToF32, reg, kWriteAll, {{reg}});
        }
    }

    // Appends at the end of the entry block. A source written as {0} is a placeholder, which the
    // caller replaces with a literal or a constant register before the program is prepared.
    ScInst* Emit(IrOp op, int dst, std::initializer_list<Program::Src> srcs, WriteMask mask = kWriteAll) {
        return p.Emit(End(), op, dst, mask, srcs);
    }

    // A float input whose channels differ, so that a read of the wrong channel shows.
    void ChannelInput(int reg) {
        Input(reg, true);
        Emit(IrOp::AddF32, reg, {{reg}, {0}})->SetSrcFloatLiteral(2, 0.5f, 1.25f, -2.0f, 4.75f);
    }

    // Register `number` of the float constant file, which holds a float from 0 to 1.5 in halves in each channel,
    // different in each run.
    ScOperand* ConstRegister(int32_t number) {
        // Register 2, channel 1 and seed 3 give (2 + 1 + 3) % 4 = 2, and so 1.0. Halves are exact
        // in a float, and one of the four values is 0.5 itself, which the half-offset test needs
        // for its boundary. The function answers for all constant registers of the program.
        p.constRegisters = [](int32_t reg, int channel, uint32_t seed) {
            return std::bit_cast<uint32_t>(0.5f * static_cast<float>((reg + channel + seed) % 4));
        };
        return p.cfg.valueTable->GetOrCreate(OperandKind::FloatConst, number);
    }

    // The value is shown by its register number, so that has to happen before the conversion to
    // SSA form. The results recorded at the end are the reference for ExpectSameResults, which is
    // why the tests call the rewrite only after this.
    void Prepare(ScInst* shown) {
        p.Show(End(), shown->DstNumber() - 1000);
        p.Convert();
        KeepUserLists(p.cfg);
        for (uint32_t seed = 0; seed < kSeeds; ++seed) {
            expected.push_back(p.Run(seed));
        }
    }

    void ExpectSameResults() {
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < kSeeds; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
    }

    static constexpr uint32_t kSeeds = 8;
    Program p;
    std::vector<std::vector<IrMachine::Vector>> expected;
};

struct DoubleAddCase {
    const char* name;
    Swizzle second;
    bool negateSecond;
    // The power of two that scales the add's result, so 1 means that the sum is doubled.
    int16_t shift;
    bool inexact;
    bool folds;
};

// x + x is x doubled, so the add may turn into a move whose scale is one step higher. With shift
// 1, (x + x) * 2 becomes x with shift 2, that is 4x. At shift 2 there is no higher step left and
// the add stays. The two operands have to agree in swizzle and sign, or the sum is not a doubling.
TEST(FoldDoubleAdd, MakesAMoveWithTheScaleRaised) {
    const DoubleAddCase cases[] = {
        {"x + x", kIdentitySwizzle, false, 0, true, true},
        {"scaled once", kIdentitySwizzle, false, 1, true, true},
        {"at the largest scale", kIdentitySwizzle, false, 2, true, false},
        {"other swizzle", "yxwz", false, 0, true, false},
        {"negated", kIdentitySwizzle, true, 0, true, false},
        {"strict", kIdentitySwizzle, false, 0, false, false},
    };
    for (const DoubleAddCase& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        program.Input(1, true);
        ScInst* add = program.Emit(IrOp::AddF32, 2, {{1}, {1, test.second, test.negateSecond}});
        add->outShift = test.shift;
        program.Prepare(add);
        const int32_t before = program.p.cfg.expandStatistics.doubledAdds;
        // The call returns the instruction it was given whether it folds or not, so the opcode and
        // the scale tell the outcome.
        EXPECT_EQ(ScExpand::FoldDoubleAdd(*add, program.p.compiler), add);
        program.ExpectSameResults();
        EXPECT_EQ(add->Is(IrOp::Mov), test.folds) << PrintIr(program.p.cfg);
        EXPECT_EQ(add->outShift, test.folds ? test.shift + 1 : test.shift);
        EXPECT_EQ(program.p.cfg.expandStatistics.doubledAdds - before, test.folds ? 1 : 0);
    }
}

// The two writes read different channels of one value, and the merged write has to read each
// channel as its own write did. The cases that merge are w on one side with channels other than w
// on the other, or x with y; a first write that mixes w with x, or a channel written twice, leaves
// both in place.
TEST(MergeOutputWrite, TwoWritesOfOneRegisterFromOneValueBecomeOne) {
    const struct {
        const char* name;
        WriteMask first;  // The write the rewrite is asked about.
        WriteMask second;
        bool merges;
    } cases[] = {
        {"x, then y", "x", "y", true}, {"all but w, then w", "xyz", "w", true}, {"w alone, then x", "w", "x", true},
        {"x and w", "xw", "y", false}, {"the same channel", "x", "x", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        // No chip asks for it: the test stands in for one that does.
        program.p.compiler.SetSupportedFlag(Option::SplitExportsAtLastChannel);
        program.p.compiler.SetEnabledFlag(Option::SplitExportsAtLastChannel);
        program.Input(1, true);
        ScInst* value = program.End()->prev;
        ScOperand* color = program.p.cfg.valueTable->GetOrCreate(OperandKind::ColorExport, 0);
        const auto write = [&](WriteMask mask, Swizzle swizzle) {
            // Built by hand, because the destination is an export and not a register that Emit
            // could name. ExternalDst marks the write as one that leaves the program.
            ScInst* inst =
                ScInst::CreateWith1Src(IrOp::Mov, color, mask, program.p.Reg(1), swizzle, &program.p.compiler);
            inst->SetFlag(InstFlag::ExternalDst);
            program.End()->block->InsertInstBefore(program.End(), inst);
            return inst;
        };
        ScInst* first = write(test.first, "xxzw");
        ScInst* second = write(test.second, "yyyy");
        program.Prepare(value);
        // Names the later write as the program's colour export. A merge takes that instruction
        // out, so it also has to clear this pointer, or the program would go on naming an unlinked
        // instruction; without a merge the pointer has to stay.
        program.p.cfg.exports.colorExportInst = second;
        const int32_t before = program.p.cfg.expandStatistics.outputWritesMerged;
        ScExpand::MergeOutputWrite(*first, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_EQ(program.p.cfg.expandStatistics.outputWritesMerged - before, test.merges ? 1 : 0);
        EXPECT_EQ(second->IsLinked(), !test.merges) << PrintIr(program.p.cfg);
        EXPECT_EQ(program.p.cfg.exports.colorExportInst == nullptr, test.merges);
        if (test.merges) {
            // The mask expected of the merged write: the first one's, with the channels of the
            // second laid over it.
            WriteMask both = test.first;
            for (int c : test.second.Written()) {
                both[c] = test.second[c];
            }
            EXPECT_EQ(first->writeMask, both);
            // Each channel reads what its own write read.
            for (int c : both.Written()) {
                // The first write reads through xxzw, and the second takes component 1, which is
                // y, in each channel. So x followed by y gives a write that reads x in x and y in
                // y, and xyz followed by w reads y in w.
                EXPECT_EQ(first->GetSrcSwizzleComp(1, c), test.first.Writes(c) ? Swizzle("xxzw")[c] : 1) << c;
            }
        }
    }
}

// The VLIW target enables a colour target by the export that it keeps for it: when the export that it kept goes in a
// merge, the one that stays takes its place, or the target would be left disabled.
TEST(MergeOutputWrite, TheColourExportThatStaysEnablesItsTarget) {
    constexpr int32_t kTarget = 3;
    RewriteProgram program;
    program.p.compiler.SetSupportedFlag(Option::SplitExportsAtLastChannel);
    program.p.compiler.SetEnabledFlag(Option::SplitExportsAtLastChannel);
    program.Input(1, true);
    ScInst* value = program.End()->prev;
    ScOperand* color = program.p.cfg.valueTable->GetOrCreate(OperandKind::ColorExport, kTarget);
    const auto part = [&](WriteMask mask) {
        ScInst* inst =
            ScInst::CreateWith1Src(IrOp::Export, color, mask, program.p.Reg(1), kIdentitySwizzle, &program.p.compiler);
        inst->SetFlag(InstFlag::ExternalDst);
        inst->EditPayload().io.declaredKind = OperandKind::ColorExport;
        inst->EditPayload().io.declaredNumber = kTarget;
        program.End()->block->InsertInstBefore(program.End(), inst);
        return inst;
    };
    ScInst* first = part("xyz");
    ScInst* second = part("w");
    program.p.Show(program.End(), value->DstNumber() - 1000);
    program.p.Convert();
    KeepUserLists(program.p.cfg);
    auto& target = static_cast<VliwTarget&>(program.p.cfg.Target());
    // Makes the write that is about to disappear the one that the target keeps for colour target
    // 3. Without this, the check below would not show that the merge hands the place over to the
    // first write. The test runs no program; it looks only at the target's record.
    target.NoteColorExport(*second);
    ScExpand::MergeOutputWrite(*first, program.p.cfg);
    ASSERT_FALSE(second->IsLinked());
    EXPECT_EQ(target.IndexedInsts()[kTarget], first);
}

// Only an instruction whose sources are all literals folds. The add writes y alone, so the value
// is 2 + 20 = 22, and the move's literal gives 22 whichever channel is read. The add that has an
// input for its first source reports false and keeps its opcode.
TEST(FoldToConstant, AnAddOfLiteralsBecomesAMoveOfTheSum) {
    RewriteProgram program;
    program.Input(1, true);
    program.Input(2, true);
    // Register 2 was filled before, so this write of y has an earlier value to supply the other
    // three channels, and the results show whether the fold keeps them.
    ScInst* add = program.Emit(IrOp::AddF32, 2, {{0}, {0}}, "y");
    add->SetSrcFloatLiteral(1, 1, 2, 3, 4);
    add->SetSrcFloatLiteral(2, 10, 20, 30, 40);
    ScInst* partial = program.Emit(IrOp::AddF32, 3, {{1}, {0}});
    partial->SetSrcFloatLiteral(2, 10, 20, 30, 40);
    ScInst* both = program.Emit(IrOp::AddF32, 4, {{2}, {3}});
    program.Prepare(both);
    EXPECT_FALSE(partial->opInfo->FoldToConstant(*partial, program.p.compiler));
    EXPECT_TRUE(partial->Is(IrOp::AddF32));
    ASSERT_TRUE(add->opInfo->FoldToConstant(*add, program.p.compiler));
    program.ExpectSameResults();
    ASSERT_TRUE(add->Is(IrOp::Mov));
    // Looks the literal up through the move's swizzle, so the check does not depend on how the
    // rewrite lays the value out in the literal.
    for (int c = 0; c < kNumChannels; ++c) {
        EXPECT_EQ(add->GetOperandDef(1)->LiteralBits(add->GetSrcSwizzleComp(1, c)), std::bit_cast<uint32_t>(22.0f));
    }
}

// The modifiers act on the literal before it is cut to its whole part; the first channel written fills the others.
TEST(FoldToConstant, ATruncOfALiteralBecomesAMoveOfItsWholePart) {
    // For y and w, 2.75 and -3.25 are cut to 2 and -3, and x and z repeat the 2 of the first
    // written channel. With both modifiers the absolute value comes first: -1.5 becomes 1.5, then
    // -1.5, and is cut to -1.
    const struct {
        const char* name;
        WriteMask mask;
        bool negate;
        bool abs;
        std::array<float, kNumChannels> expected;
    } cases[] = {
        {"x only", "x", false, false, {-1.0f, -1.0f, -1.0f, -1.0f}},
        {"y and w", "yw", false, false, {2.0f, 2.0f, 2.0f, -3.0f}},
        {"negated", "x", true, false, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"negated absolute", "xy", true, true, {-1.0f, -2.0f, -1.0f, -1.0f}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        program.Input(1, true);
        program.Input(2, true);
        ScInst* trunc = program.Emit(IrOp::TruncF32, 2, {{0}}, test.mask);
        trunc->SetSrcFloatLiteral(1, -1.5f, 2.75f, -0.5f, -3.25f);
        trunc->SetSrcNegate(1, test.negate);
        trunc->SetSrcAbs(1, test.abs);
        ScInst* partial = program.Emit(IrOp::TruncF32, 3, {{1}});
        ScInst* both = program.Emit(IrOp::AddF32, 4, {{2}, {3}});
        program.Prepare(both);
        EXPECT_FALSE(partial->opInfo->FoldToConstant(*partial, program.p.compiler));
        ASSERT_TRUE(trunc->opInfo->FoldToConstant(*trunc, program.p.compiler));
        program.ExpectSameResults();
        ASSERT_TRUE(trunc->Is(IrOp::Mov));
        // The expected numbers already contain the modifiers, so a modifier left on the move would
        // be applied a second time.
        EXPECT_FALSE(trunc->SrcNegate(1) || trunc->SrcAbs(1));
        for (int c = 0; c < kNumChannels; ++c) {
            EXPECT_EQ(trunc->GetOperandDef(1)->LiteralBits(trunc->GetSrcSwizzleComp(1, c)),
                      std::bit_cast<uint32_t>(test.expected[c]))
                << c;
        }
    }
}

// Each builds a program around the instruction it returns, whose hook rewrites it into `after`.
struct IntegerHookCase {
    const char* name;
    ScInst* (*build)(RewriteProgram&);
    IrOp after;
};

// Integer negation in the form that the hooks look for. The register in the first source is a
// placeholder for the literal 0.
ScInst* ZeroMinus(RewriteProgram& program, int dst, int reg) {
    ScInst* negation = program.Emit(IrOp::SubI32, dst, {{0}, {reg}});
    negation->SetSrcIntLiteral(1, 0);
    return negation;
}

// The rewrites rest on wrapping integer identities: a + (0 - b) = a - b, 0 - (0 - x) = x, a - (0 -
// x) = a + x and 0 - (a - b) = b - a. A compare yields 0 or all ones, which is -1, so its mask AND
// 1 equals the mask negated, and a + (mask AND 1) = a - mask. Several cases read the inner value
// through a swizzle, which the rewrite has to carry over to the operand behind it.
TEST(IntegerRewriteHooks, KeepTheValues) {
    const IntegerHookCase cases[] = {
        {"a + (0 - b)",
         [](RewriteProgram& program) {
             ZeroMinus(program, 3, 2);
             return program.Emit(IrOp::AddI32, 4, {{1}, {3, "yxwz"}});
         },
         IrOp::SubI32},
        {"(0 - b) + a",
         [](RewriteProgram& program) {
             ZeroMinus(program, 3, 2);
             return program.Emit(IrOp::AddI32, 4, {{3, "wzyx"}, {1}});
         },
         IrOp::SubI32},
        {"a + (mask AND 1)",
         [](RewriteProgram& program) {
             program.Emit(IrOp::CvtI32ToF32, 5, {{1}});
             program.Emit(IrOp::CvtI32ToF32, 6, {{2}});
             program.Emit(IrOp::CmpGtF32, 3, {{5}, {6}});
             ScInst* bit = program.Emit(IrOp::And, 7, {{3}, {0}});
             bit->SetSrcIntLiteral(2, 1);
             return program.Emit(IrOp::AddI32, 4, {{1}, {7}});
         },
         IrOp::SubI32},
        {"0 - (0 - x)",
         [](RewriteProgram& program) {
             ZeroMinus(program, 3, 2);
             return ZeroMinus(program, 4, 3);
         },
         IrOp::Mov},
        {"a - (0 - x)",
         [](RewriteProgram& program) {
             ZeroMinus(program, 3, 2);
             return program.Emit(IrOp::SubI32, 4, {{1}, {3, "zzxy"}});
         },
         IrOp::AddI32},
        {"0 - (a - b)",
         [](RewriteProgram& program) {
             program.Emit(IrOp::SubI32, 3, {{1}, {2}});
             return ZeroMinus(program, 4, 3);
         },
         IrOp::SubI32},
    };
    for (const IntegerHookCase& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        program.Input(1);
        program.Input(2);
        ScInst* inst = test.build(program);
        program.Prepare(inst);
        // Subtractions and ANDs are counted together because the inner definition is one or the
        // other. Where the rewritten instruction itself becomes a subtraction, the bound further
        // down leaves room for it: for a + (0 - b) the count is 1 before and 1 after, which is
        // below 1 + 1.
        const int before = program.p.Count(IrOp::SubI32) + program.p.Count(IrOp::And);
        const RewriteResult result = inst->opInfo->RewriteHook(nullptr, 0, *inst, program.p.compiler);
        // The hook asks to be called again, because the new form may match another pattern.
        EXPECT_TRUE(result.callAgain && result.progress);
        program.ExpectSameResults();
        EXPECT_TRUE(inst->Is(test.after)) << PrintIr(program.p.cfg);
        // The definition that was looked through has gone.
        EXPECT_LT(program.p.Count(IrOp::SubI32) + program.p.Count(IrOp::And), before + (test.after == IrOp::SubI32));
    }
}

// A low-half multiply becomes the 24-bit one where both operands fit in 24 signed bits and the target prefers it.
TEST(IntegerRewriteHooks, AMultiplyOfSmallValuesBecomesTheShortMultiply) {
    struct Case {
        const char* name;
        uint32_t generation;
        int32_t shift;  // Of the second operand, to the right: 8 leaves 24 signed bits, 7 leaves 25.
        bool narrowed;
    };
    const Case cases[] = {
        {"24 bits", 15, 8, true}, {"25 bits", 15, 7, false}, {"vliw target", kVliwGeneration, 8, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(true, test.generation);
        program.p.compiler.SetSupportedFlag(Option::NarrowIntegerOperations);
        program.p.compiler.SetEnabledFlag(Option::NarrowIntegerOperations);
        program.Input(1);
        program.Input(2);
        program.Emit(IrOp::And, 3, {{1}, {0}})->SetSrcIntLiteral(2, 0x7FFFFF);
        program.Emit(IrOp::ShrI32, 4, {{2}, {0}})->SetSrcIntLiteral(2, test.shift);
        // Every channel takes the one product.
        ScInst* product = program.Emit(IrOp::MulLoI32, 5, {{3, "xxxz"}, {4, "yxxx"}});
        program.Prepare(product);
        product->opInfo->RewriteHook(nullptr, 0, *product, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_EQ(product->Is(IrOp::MulI24), test.narrowed) << PrintIr(program.p.cfg);
    }
}

TEST(ChainHook, RunsOnlyAtTheRootOfAChain) {
    ChainProgram program(IrOp::Xor, {In(1), Const(3), Const(5), In(2)});
    program.p.compiler.SetEnabledFlag(Option::RebalanceChains);
    program.Prepare();
    // The inner node is (x ^ 3) ^ 5, which could be folded by itself. Called with the root as its
    // reader it reports nothing and leaves both literals, as the call at the root handles the
    // whole chain; there 3 ^ 5 = 6 becomes the only literal.
    ScInst* inner = program.root->GetOperandDef(1);
    const RewriteResult fromReader = inner->opInfo->RewriteHook(program.root, 1, *inner, program.p.compiler);
    EXPECT_FALSE(fromReader.callAgain || fromReader.progress || fromReader.allowFollowUps);
    EXPECT_EQ(program.LiteralOperands(), 2);
    const RewriteResult atRoot = program.root->opInfo->RewriteHook(nullptr, 0, *program.root, program.p.compiler);
    EXPECT_FALSE(atRoot.callAgain);
    program.ExpectSameResults();
    EXPECT_EQ(program.LiteralOperands(), 1);
}

// The literals of a chain of low-half products join; those of the high halves stay, since mulhi(mulhi(a, 3), 5) is
// not mulhi(a, mulhi(3, 5)).
TEST(ChainHook, JoinsTheLiteralsOfLowProductsButNotOfHighOnes) {
    for (const auto& [op, joined] : {std::pair{IrOp::MulLoU32, true}, {IrOp::MulHiU32, false}}) {
        SCOPED_TRACE(NameOf(op));
        // The constants make the halves differ: 0x30000 * 0x50000 is 15 times 2^32, so the low
        // half is 0 and the high half is 15. The joined literal of the low products is therefore
        // 0, and it still counts as one literal operand.
        ChainProgram program(op, {In(1), Const(0x30000), Const(0x50000), In(2)});
        program.p.compiler.SetEnabledFlag(Option::RebalanceChains);
        program.Prepare();
        program.root->opInfo->RewriteHook(nullptr, 0, *program.root, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_EQ(program.LiteralOperands(), joined ? 1 : 2);
    }
}

struct MadCase {
    const char* name;
    int extraUsesOfFirst;  // Further readers of the first multiply.
    bool secondIsMultiply;
    bool inexact;
    int fusedFactorsFrom;  // The multiply whose factors the multiply-add reads: 1, 2, or 0 for none.
    bool hooksOn = true;   // Without the option the add's hook tries no fusion at all.
};

// The add becomes a multiply-add when one of its operands is a multiply that nothing else reads.
// In the second case two more adds read the first multiply, so fusing that one would not remove
// it, and the second multiply, with a single reader, is taken instead. Strict arithmetic or a
// missing option leaves the add as it is.
TEST(AddToMad, FusesTheMultiplyThatFeedsTheAdd) {
    const MadCase cases[] = {
        {"add(mul(a, b), c)", 0, false, true, 1},
        {"first multiply read three times", 2, true, true, 2},
        {"strict", 0, false, false, 0},
        {"option off", 0, false, true, 0, false},
    };
    for (const MadCase& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        if (test.hooksOn) {
            program.p.compiler.SetEnabledFlag(Option::PushScalesDown);
        }
        for (int reg = 1; reg <= 4; ++reg) {
            program.Input(reg, true);
        }
        ScInst* first = program.Emit(IrOp::MulLegacyF32, 5, {{1}, {2, "yxwz"}});
        ScInst* second =
            test.secondIsMultiply ? program.Emit(IrOp::MulLegacyF32, 6, {{3}, {4}}) : program.Emit(IrOp::Mov, 6, {{3}});
        // The first product is read swizzled and negated, so a fusion has to apply both to the
        // factors for the results to agree.
        ScInst* add = program.Emit(IrOp::AddF32, 7, {{5, "wzyx", true}, {6}});
        ScInst* shown = add;
        // Every further add reads register 5 once more and also the sum so far, so that the last
        // one depends on all of them and can be shown in their place.
        for (int use = 0; use < test.extraUsesOfFirst; ++use) {
            shown = program.Emit(IrOp::AddF32, 8 + use, {{shown->DstNumber() - 1000}, {5}});
        }
        program.Prepare(shown);
        const int32_t before = program.p.cfg.expandStatistics.addsFusedToMad;
        add->opInfo->RewriteHook(nullptr, 0, *add, program.p.compiler);
        program.ExpectSameResults();
        ASSERT_EQ(add->Is(IrOp::MadLegacyF32), test.fusedFactorsFrom != 0) << PrintIr(program.p.cfg);
        EXPECT_EQ(program.p.cfg.expandStatistics.addsFusedToMad - before, test.fusedFactorsFrom != 0 ? 1 : 0);
        if (test.fusedFactorsFrom != 0) {
            const ScInst& fusedFrom = test.fusedFactorsFrom == 1 ? *first : *second;
            // The multiply-add reads the first factor straight from where the multiply read it,
            // and the multiply has gone. Its operands can still be looked at after it is unlinked.
            EXPECT_EQ(add->GetOperandDef(1), fusedFrom.GetOperandDef(1));
            EXPECT_FALSE(fusedFrom.IsLinked());
        }
    }
}

// 2a * (b * c) equals a * 2(b * c), so the scale can leave the move, which may then be forwarded,
// and settle on the multiply that computes the other factor. The strict run keeps both scales
// where they are.
TEST(PushScalesDown, MovesAScaleIntoWhatComputesAFactor) {
    for (const bool inexact : {true, false}) {
        SCOPED_TRACE(inexact);
        RewriteProgram program(inexact);
        for (int reg = 1; reg <= 3; ++reg) {
            program.Input(reg, true);
        }
        // mul(mov_x2(a), b * c) becomes mul(mov(a), (b * c)_x2).
        ScInst* doubled = program.Emit(IrOp::Mov, 4, {{1}});
        doubled->outShift = 1;
        ScInst* factor = program.Emit(IrOp::MulLegacyF32, 5, {{2}, {3}});
        ScInst* product = program.Emit(IrOp::MulLegacyF32, 6, {{4}, {5, "yxwz"}});
        program.Prepare(product);
        // False in both runs: the product has no scale of its own to hand down, and the scale that
        // moves between its factors does not count as one.
        EXPECT_FALSE(ScExpand::PushScalesDown(*product, program.p.cfg));
        program.ExpectSameResults();
        EXPECT_EQ(doubled->outShift, inexact ? 0 : 1);
        EXPECT_EQ(factor->outShift, inexact ? 1 : 0);
    }
}

// (p + s) * 2 = 2p + 2s, so the scale has to go to both operands or to neither. In the second case
// another add reads s as well and would see it doubled, so the scale stays on the add and p is not
// touched either.
TEST(PushScalesDown, AnAddGivesItsScaleToBothOperands) {
    struct Case {
        const char* name;
        bool operandReadTwice;
        bool pushed;
    };
    const Case cases[] = {{"single uses", false, true}, {"an operand read twice", true, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        for (int reg = 1; reg <= 3; ++reg) {
            program.Input(reg, true);
        }
        ScInst* product = program.Emit(IrOp::MulLegacyF32, 4, {{1}, {2}});
        ScInst* sum = program.Emit(IrOp::AddF32, 5, {{2}, {3, "zzzz"}});
        ScInst* add = program.Emit(IrOp::AddF32, 6, {{4}, {5}});
        add->outShift = 1;
        ScInst* shown = test.operandReadTwice ? program.Emit(IrOp::AddF32, 7, {{6}, {5}}) : add;
        program.Prepare(shown);
        const int32_t before = program.p.cfg.expandStatistics.scalesPushed;
        EXPECT_EQ(ScExpand::PushScalesDown(*add, program.p.cfg), test.pushed);
        program.ExpectSameResults();
        // Each of the two operands takes the scale, which already counts 2; the count may be
        // higher, so the test sets only a lower limit.
        EXPECT_EQ(add->outShift, test.pushed ? 0 : 1);
        // The scales go on down, through the operands' own operands, as far as single-use values reach.
        EXPECT_GE(program.p.cfg.expandStatistics.scalesPushed - before, test.pushed ? 2 : 0);
        if (!test.pushed) {
            EXPECT_EQ(product->outShift + sum->outShift, 0);
        }
    }
}

// Two writes of different channels of one register join when they apply one operation to the same
// values; the swizzles may differ, as each channel keeps the reads of its own write. Crossed
// operands are fine for an add but not for a subtraction, since a - b is not b - a. A second write
// of xy also writes the x of the first, and these two are left apart.
TEST(MergeTiedPartialWrite, JoinsWritesOfOneOperationOnTheSameValues) {
    struct Case {
        const char* name;
        IrOp op;
        bool crossed;
        WriteMask second;
        bool merges;
    };
    const Case cases[] = {
        {"r.x = a + b; r.y = a + b", IrOp::AddI32, false, "y", true},
        {"b + a in the second", IrOp::AddI32, true, "zw", true},
        {"a - b and b - a", IrOp::SubI32, true, "y", false},
        {"overlapping channels", IrOp::AddI32, false, "xy", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        for (int reg = 1; reg <= 3; ++reg) {
            program.Input(reg);
        }
        ScInst* earlier = program.Emit(test.op, 3, {{1, "yxwz"}, {2}}, "x");
        ScInst* later = test.crossed ? program.Emit(test.op, 3, {{2, "zzzz"}, {1, "wzyx"}}, test.second)
                                     : program.Emit(test.op, 3, {{1, "xyzw"}, {2, "wzyx"}}, test.second);
        program.Prepare(later);
        const bool merged = ScExpand::MergeTiedPartialWrite(*later, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_EQ(merged, test.merges);
        // The later instruction is the one that stays and takes over the channel x, so readers of
        // the register's final value need no change.
        EXPECT_EQ(earlier->IsLinked(), !test.merges) << PrintIr(program.p.cfg);
    }
}

TEST(MergeTiedPartialWrite, LeavesDotProductsOfOtherChannelsApart) {
    // r.x = a.xy . b.xy + c.z; r.y = a.zw . b.xy + c.z: the same values, but not one operation over two channels.
    RewriteProgram program(false);
    for (int reg = 1; reg <= 4; ++reg) {
        program.ChannelInput(reg);
    }
    // The channel inputs hold a different value in each channel, so a merge that made both dot
    // products read the same pair would change the results.
    ScInst* earlier = program.Emit(IrOp::Dot2AddF32, 4, {{1, "xy__"}, {2, "xy__"}, {3, "__z_"}}, "x");
    ScInst* later = program.Emit(IrOp::Dot2AddF32, 4, {{1, "zw__"}, {2, "xy__"}, {3, "__z_"}}, "y");
    program.Prepare(later);
    EXPECT_FALSE(ScExpand::MergeTiedPartialWrite(*later, program.p.cfg));
    program.ExpectSameResults();
    EXPECT_TRUE(earlier->IsLinked()) << PrintIr(program.p.cfg);
}

// The products match when both multiply-adds multiply the same two values, in either order. The
// third case reads register 1 after its y was overwritten, but through xxzz, which does not touch
// y, so the value is still the one the first product reads. Through xyzw it does read y, and the
// match fails.
TEST(MadProductsMatch, PairsTheFactorsDirectlyOrCrossed) {
    struct Case {
        const char* name;
        bool crossed;
        bool throughPartialWrite;  // The second reads a write of y over the first's factor.
        Swizzle secondRead;
        bool matches;
    };
    const Case cases[] = {
        {"same factors", false, false, kIdentitySwizzle, true},
        {"crossed", true, false, kIdentitySwizzle, true},
        {"through a write of other channels", false, true, "xxzz", true},
        {"reading the written channel", false, true, "xyzw", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        for (int reg = 1; reg <= 4; ++reg) {
            program.Input(reg, true);
        }
        ScInst* a = program.Emit(IrOp::MadLegacyF32, 5, {{1, test.secondRead}, {2}, {3}});
        // In SSA form the second reads the new value of register 1, which is tied to the one the first reads.
        ScInst* overwrite = test.throughPartialWrite ? program.Emit(IrOp::Mov, 1, {{4}}, "y") : nullptr;
        ScInst* b = test.crossed ? program.Emit(IrOp::MadLegacyF32, 6, {{2}, {1, test.secondRead}, {4}})
                                 : program.Emit(IrOp::MadLegacyF32, 6, {{1, test.secondRead}, {2}, {4}});
        ScInst* sum = program.Emit(IrOp::AddF32, 7, {{5}, {6}});
        program.Prepare(sum);
        // Set by the call when the products match: true if first pairs with first and second with
        // second, false if the factors are crossed.
        bool direct = false;
        EXPECT_EQ(ScExpand::MadProductsMatch(*a, *b, program.p.cfg, direct), test.matches);
        program.ExpectSameResults();
        if (test.matches) {
            EXPECT_EQ(direct, !test.crossed);
            // A match is more than an answer. The second instruction's factor is redirected to the
            // definition that the first one reads, and the write in between loses its last reader
            // and is removed, as the check below shows. The program still has to compute the same
            // after that.
            EXPECT_EQ(a->GetOperandDef(1), b->GetOperandDef(test.crossed ? 2 : 1));
        }
        if (overwrite && test.matches) {
            EXPECT_FALSE(overwrite->IsLinked()) << PrintIr(program.p.cfg);
        }
    }
}

// Both orders of minimum and maximum, and either source for the bound, describe the same clamp
// from 0 to 1. A lower bound of -0.0 compares equal to 0.0 but has other bits, so it must not be
// taken for the clamp that saturation performs.
TEST(ClampToSaturate, AClampToZeroAndOneBecomesASaturatedMove) {
    struct Case {
        const char* name;
        IrOp outer;
        float lower;
        bool boundFirst;  // The inner bound is the inner instruction's first source.
        bool inexact;
        bool saturates;
    };
    const Case cases[] = {
        {"max(min(x, 1), 0)", IrOp::MaxLegacyF32, 0.0f, false, true, true},
        {"min(max(0, x), 1)", IrOp::MinLegacyF32, 0.0f, true, true, true},
        {"a lower bound of -0", IrOp::MaxLegacyF32, -0.0f, false, true, false},
        {"strict", IrOp::MaxLegacyF32, 0.0f, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        program.p.compiler.SetEnabledFlag(Option::ClampToSaturate);
        program.Input(1, true);
        // Values from -1 to 2, so that both bounds matter.
        ScInst* shifted = program.Emit(IrOp::AddF32, 2, {{1}, {0}});
        shifted->SetSrcFloatLiteral(2, -1.0f);
        // The inner instruction is the opposite of the outer one and takes the other bound: with
        // an outer maximum against 0, the inner one is a minimum against 1.
        const bool isMax = test.outer == IrOp::MaxLegacyF32;
        const float innerBound = isMax ? 1.0f : test.lower;
        const float outerBound = isMax ? test.lower : 1.0f;
        // A braced list cannot be an operand of the conditional operator, so both arms name the
        // list's type. The bound's place holds register 0 until the literal is set below.
        ScInst* inner = program.Emit(isMax ? IrOp::MinLegacyF32 : IrOp::MaxLegacyF32, 3,
                                     test.boundFirst ? std::initializer_list<Program::Src>{{0}, {2, "yxwz"}}
                                                     : std::initializer_list<Program::Src>{{2, "yxwz"}, {0}});
        inner->SetSrcFloatLiteral(test.boundFirst ? 1 : 2, innerBound);
        ScInst* outer = program.Emit(test.outer, 4, {{3, "wzyx"}, {0}});
        outer->SetSrcFloatLiteral(2, outerBound);
        program.Prepare(outer);
        outer->opInfo->RewriteHook(nullptr, 0, *outer, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_EQ(outer->Is(IrOp::Mov) && outer->Saturates(), test.saturates) << PrintIr(program.p.cfg);
        EXPECT_EQ(inner->IsLinked(), !test.saturates);
    }
}

// A float holds integers of up to 24 bits exactly, so the round trip through it gives the integer
// back and can become a move. With 25 bits it may not: 0x1000001 becomes 0x1000000. The mask is
// what lets the hook know the size of the value.
TEST(ConvertOfConvertedInt, UndoesAConversionOfASmallInteger) {
    struct Case {
        const char* name;
        IrOp to;
        IrOp from;
        uint32_t mask;  // The integer is known to fit in it.
        bool undone;
    };
    const Case cases[] = {
        {"int(float(x))", IrOp::CvtF32ToI32, IrOp::CvtI32ToF32, 0xFFFF, true},
        {"floor of an unsigned", IrOp::CvtF32ToI32Floor, IrOp::CvtU32ToF32, 0xFFFF, true},
        {"24 unsigned bits", IrOp::CvtF32ToI32, IrOp::CvtU32ToF32, 0xFFFFFF, true},
        {"uint(ufloat(x))", IrOp::CvtF32ToU32, IrOp::CvtU32ToF32, 0xFFFF, true},
        // A negative integer gives 0 through the float.
        {"uint(float(x))", IrOp::CvtF32ToU32, IrOp::CvtI32ToF32, 0xFFFF, false},
        {"25 bits", IrOp::CvtF32ToI32, IrOp::CvtI32ToF32, 0x1FFFFFF, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program;
        // Registers 5 and 6 are filled first because later code writes only one channel of each,
        // and the remaining channels need a value to keep.
        for (const int reg : {1, 5, 6}) {
            program.Input(reg);
        }
        ScInst* small = program.Emit(IrOp::And, 4, {{1}, {0}});
        small->SetSrcIntLiteral(2, test.mask);
        program.Emit(test.from, 5, {{4, "yyyx"}}, "z");
        ScInst* inst = program.Emit(test.to, 6, {{5, "zzzz"}}, "y");
        program.Prepare(inst);
        inst->opInfo->RewriteHook(nullptr, 0, *inst, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_EQ(inst->Is(IrOp::Mov), test.undone) << PrintIr(program.p.cfg);
        if (test.undone) {
            // The move reads the masked integer itself. The conversion took its z from the
            // integer's y, and the second conversion reads z, so the rewrite has to follow both
            // swizzles to arrive at y.
            EXPECT_EQ(inst->GetOperandDef(1), small);
        }
    }
}

// The conversion looks back through at most four partial writes of other channels to the conversion it undoes.
TEST(ConvertOfConvertedInt, LooksBackThroughAtMostFourPartialWrites) {
    for (const auto& [writes, undone] : {std::pair{0, true}, {4, true}, {5, false}}) {
        SCOPED_TRACE(writes);
        RewriteProgram program;
        for (const int reg : {1, 5, 6}) {
            program.Input(reg);
        }
        ScInst* small = program.Emit(IrOp::And, 4, {{1}, {0}});
        small->SetSrcIntLiteral(2, 0xFFFF);
        program.Emit(IrOp::CvtI32ToF32, 5, {{4, "yyyx"}}, "z");
        // The writes alternate between x and yw and leave z alone, so the converted value in z
        // passes through all of them. Only their number decides whether the search gets to it.
        for (int k = 0; k < writes; ++k) {
            program.Emit(IrOp::Mov, 5, {{1}}, k % 2 == 0 ? WriteMask("x") : WriteMask("yw"));
        }
        ScInst* inst = program.Emit(IrOp::CvtF32ToI32, 6, {{5, "zzzz"}}, "y");
        program.Prepare(inst);
        inst->opInfo->RewriteHook(nullptr, 0, *inst, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_EQ(inst->Is(IrOp::Mov), undone) << PrintIr(program.p.cfg);
    }
}

// The table names only greater, greater-or-equal, equality and inequality compares, so an
// inversion of an ordering has to swap the operands as well: not(a > b) becomes b >= a, and not(a
// >= b) becomes b > a. For integers this holds without conditions; for floats the NaN decides, and
// the ordering is inverted only where inexact results are allowed.
TEST(InvertCompare, TheComplementOfACompareIsTheInverseCompare) {
    struct Case {
        const char* name;
        IrOp compare;
        bool inexact;
        IrOp after;  // Not: left alone.
    };
    const Case cases[] = {
        {"not(a == b)", IrOp::CmpEqF32, false, IrOp::CmpNeF32},
        {"not(a > b), inexact", IrOp::CmpGtF32, true, IrOp::CmpGeF32},
        // With a NaN both a > b and b >= a are false.
        {"not(a > b)", IrOp::CmpGtF32, false, IrOp::Not},
        {"signed", IrOp::CmpGeI32, false, IrOp::CmpGtI32},
        {"unsigned", IrOp::CmpGtU32, false, IrOp::CmpGeU32},
        // The complement of 1.0 is no 0.0.
        {"a set compare", IrOp::SetGtF32, true, IrOp::Not},
        {"not(not(x))", IrOp::Not, false, IrOp::MovBits},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        program.Input(1, true);
        program.Input(2, true);
        // Equal values in some channels, so that both outcomes occur.
        program.Emit(IrOp::Mov, 3, {{1, "xxzz"}});
        // The double complement has one source and a compare has two. The arms spell out the
        // list's type, as the conditional operator takes no bare braces.
        program.Emit(test.compare, 4,
                     test.compare == IrOp::Not ? std::initializer_list<Program::Src>{{3, "yxwz"}}
                                               : std::initializer_list<Program::Src>{{3, "yxwz"}, {2}});
        ScInst* inst = program.Emit(IrOp::Not, 5, {{4, "wzyx"}});
        program.Prepare(inst);
        inst->opInfo->RewriteHook(nullptr, 0, *inst, program.p.compiler);
        program.ExpectSameResults();
        EXPECT_TRUE(inst->Is(test.after)) << PrintIr(program.p.cfg);
    }
}

// The outer AND reads the inner one through wzyx, so the masks have to be paired in the same way:
// x gets 0x7 & 0x5 = 0x5, y gets 0x2 & 0x6 = 0x2 and z gets 0x1 & 0x3 = 0x1. Pairing them channel
// by channel without the swizzle would give 0x1, 0x0 and 0x2.
TEST(AndOfAnd, CombinesTheTwoMasks) {
    RewriteProgram program;
    program.p.compiler.SetEnabledFlag(Option::NarrowIntegerOperations);
    program.Input(1);
    program.Input(3);
    ScInst* inner = program.Emit(IrOp::And, 2, {{1}, {0}});
    inner->SetSrcIntLiteral(2, 0x3, 0x1, 0x2, 0x7);
    ScInst* outer = program.Emit(IrOp::And, 3, {{2, "wzyx"}, {0}}, "xyz");
    outer->SetSrcIntLiteral(2, 0x5, 0x6, 0x3, 0xF);
    program.Prepare(outer);
    const RewriteResult result = outer->opInfo->RewriteHook(nullptr, 0, *outer, program.p.compiler);
    EXPECT_TRUE(result.progress);
    program.ExpectSameResults();
    EXPECT_FALSE(inner->IsLinked()) << PrintIr(program.p.cfg);
    // The input is read directly, so the inner AND has no reader left and is gone.
    EXPECT_EQ(outer->GetOperandDef(1)->Opcode(), IrOp::ReadTimer);
}

// The move turns into the operation that computed its source, with its own modifiers on top, and
// the original operation goes. This needs the operation to have no other reader, and a negation
// can be taken up only with inexact arithmetic allowed.
TEST(FoldMoveChain, TheMoveTakesOverTheComputationOfItsValue) {
    struct Case {
        const char* name;
        IrOp op;
        bool saturate;
        bool negate;
        int16_t shift;
        // The swizzle with which the move reads the value, while valueSwizzle is the one with
        // which the operation reads its second source.
        Swizzle swizzle;
        Swizzle valueSwizzle;
        bool readTwice;
        bool inexact;
        // Mov means that the move was not replaced, though its saturation may still have gone to
        // the operation.
        IrOp moveBecomes;
        bool valueStays;
    };
    using enum IrOp;
    constexpr Swizzle xyzw = kIdentitySwizzle;
    const Case cases[] = {
        {"mov_sat of a product", MulLegacyF32, true, false, 0, xyzw, xyzw, false, false, MulLegacyF32, false},
        // The saturate moves; the move stays, as the product reads a swizzled source.
        {"mov_sat of a product of a swizzled value", MulLegacyF32, true, false, 0, xyzw, "zwxy", false, false, Mov,
         true},
        {"mov_sat of a negated product, strict", MulLegacyF32, true, true, 0, xyzw, xyzw, false, false, Mov, true},
        {"mov_sat of a negated product", MulLegacyF32, true, true, 0, xyzw, xyzw, false, true, MulLegacyF32, false},
        {"a doubling move of an add", AddF32, false, false, 1, xyzw, xyzw, false, false, AddF32, false},
        {"a negated add, strict", AddF32, false, true, 0, xyzw, xyzw, false, false, Mov, true},
        {"a negated add", AddF32, false, true, 0, xyzw, xyzw, false, true, AddF32, false},
        {"a swizzled move", AddF32, false, false, 0, "yxwz", xyzw, false, true, Mov, true},
        {"a value read twice", AddF32, true, false, 0, xyzw, xyzw, true, true, Mov, true},
        {"an integer add", AddI32, false, false, 0, xyzw, xyzw, false, false, AddI32, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        for (int reg = 1; reg <= 2; ++reg) {
            program.Input(reg, true);
        }
        ScInst* value = program.Emit(test.op, 3, {{1}, {2, test.valueSwizzle}});
        ScInst* move = program.Emit(Mov, 4, {{3, test.swizzle, test.negate}});
        move->SetFlag(InstFlag::Saturate, test.saturate);
        move->outShift = test.shift;
        // Another reader of register 3 besides the move: the value then has to stay, and turning
        // the move into a second copy of the operation would save nothing.
        ScInst* shown = test.readTwice ? program.Emit(AddF32, 5, {{4}, {3}}) : move;
        program.Prepare(shown);
        ScExpand::FoldMoveChain(*move, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_EQ(move->Opcode(), test.moveBecomes) << PrintIr(program.p.cfg);
        EXPECT_EQ(value->IsLinked(), test.valueStays);
        if (test.saturate && !test.readTwice) {
            // Exactly one of the two saturates. Once the operation is gone it has to be the former
            // move; if both remain, the clamp may have moved to the operation but must be neither
            // lost nor applied twice.
            EXPECT_NE(move->Saturates(), value->IsLinked() && value->Saturates()) << PrintIr(program.p.cfg);
        }
    }
}

// The move writes x, z and w and reads y in each of them, so it can compute that one channel
// itself. This happens even when the sum has another reader; the sum then simply stays for it.
TEST(FoldMoveChain, AReplicatedReadComputesTheOneChannel) {
    for (const bool readTwice : {false, true}) {
        SCOPED_TRACE(readTwice);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 2; ++reg) {
            program.Input(reg, true);
        }
        // Registers 3 and 4 are both written in part, so they need earlier values for the channels
        // left out.
        program.Input(3, true);
        program.Input(4, true);
        ScInst* sum = program.Emit(IrOp::AddF32, 3, {{1, "yzwx"}, {2}}, "xyz");
        ScInst* move = program.Emit(IrOp::Mov, 4, {{3, "yyyy"}}, "xzw");
        ScInst* shown = readTwice ? program.Emit(IrOp::AddF32, 5, {{4}, {3, "xyzx"}}) : move;
        program.Prepare(shown);
        EXPECT_TRUE(ScExpand::FoldMoveChain(*move, program.p.cfg));
        program.ExpectSameResults();
        EXPECT_TRUE(move->Is(IrOp::AddF32)) << PrintIr(program.p.cfg);
        // Every channel of the new add reads what channel y of the old one read.
        EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle("z_zz")) << PrintIr(program.p.cfg);
        EXPECT_EQ(sum->IsLinked(), readTwice);
    }
}

TEST(FoldMoveChain, ADotProductKeepsTheChannelsItReads) {
    // s1.xy . s2.xy + s3.z, whatever channels it writes: a move of it cannot recompute it in its own channels.
    struct Case {
        const char* name;
        WriteMask dotMask;
        WriteMask moveMask;
        Swizzle read;
    };
    const Case cases[] = {
        {"a move of the result into a partly written register", "x", "x", "xxxx"},
        {"a replicated read of one channel", "xy", "xzw", "yyyy"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 4; ++reg) {
            program.ChannelInput(reg);
        }
        ScInst* dot = program.Emit(IrOp::Dot2AddF32, 5, {{1, "wzyx"}, {2, "zwxy"}, {3, "yxwz"}}, test.dotMask);
        ScInst* move = program.Emit(IrOp::Mov, 4, {{5, test.read}}, test.moveMask);
        program.Prepare(move);
        ScExpand::FoldMoveChain(*move, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_TRUE(move->Is(IrOp::Mov)) << PrintIr(program.p.cfg);
        EXPECT_TRUE(dot->IsLinked());
    }
}

// The move's source is the partial write, but the channel it reads may come unchanged from the add
// before it. Reading z passes by the write of x, and so does reading x when that write merely
// copies x onto itself. The add can then be computed in the move, and both earlier instructions
// go, provided that nothing else reads the partial write.
TEST(FoldMoveChain, ATiedMoveReadsPastAPartialWriteOfOtherChannels) {
    // r3 = r1 + r2; r3.x = other (tied to the add); r4.y = r3.read (tied to r4's value).
    struct Case {
        const char* name;
        Swizzle read;
        bool partialIsCopy;  // r3.x = r3.x rather than r1.x * r1.x.
        bool partialReadTwice;
        bool folds;  // The move computes the add.
    };
    const Case cases[] = {
        {"a channel the partial write passes on", "zzzz", false, false, true},
        {"the channel the partial write computes", "xxxx", false, false, false},
        {"a channel that a partial copy copies in place", "xxxx", true, false, true},
        {"a partial write read twice", "zzzz", false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 2; ++reg) {
            program.ChannelInput(reg);
        }
        program.Input(4, true);
        ScInst* sum = program.Emit(IrOp::AddF32, 3, {{1}, {2}});
        ScInst* partial = test.partialIsCopy ? program.Emit(IrOp::Mov, 3, {{3}}, "x")
                                             : program.Emit(IrOp::MulF32, 3, {{1}, {1}}, "x");
        ScInst* move = program.Emit(IrOp::Mov, 4, {{3, test.read}}, "y");
        ScInst* shown = test.partialReadTwice ? program.Emit(IrOp::AddF32, 5, {{4}, {3}}) : move;
        program.Prepare(shown);
        // Both partial writes have to carry a tied source, the earlier value that supplies their
        // other channels, or the test would not exercise the path it is about.
        ASSERT_TRUE(move->HasTiedSrc() && partial->HasTiedSrc()) << PrintIr(program.p.cfg);
        ScExpand::FoldMoveChain(*move, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_EQ(move->Is(IrOp::AddF32), test.folds) << PrintIr(program.p.cfg);
        EXPECT_EQ(partial->IsLinked(), !test.folds);
        EXPECT_EQ(sum->IsLinked(), !test.folds);
    }
}

TEST(CompactFetchForUse, AMoveThatBecomesTheFetchReadsAllItsCoordinates) {
    RewriteProgram program(false);
    program.p.compiler.SetEnabledFlag(Option::CompactFetches);
    program.p.resource = [](const ScInst&) { return IrMachine::Vector{0x100, 0x101, 0x102, 0x103}; };
    program.Input(1);
    program.Input(4);
    ScInst* fetch = program.Emit(IrOp::Sample, 3, {{1, "zyx_"}});
    fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
    ScInst* move = program.Emit(IrOp::Mov, 4, {{3}}, "y");
    program.Prepare(move);
    ASSERT_TRUE(ScExpand::CompactFetchForUse(*move, 1, program.p.cfg));
    program.ExpectSameResults();
    ASSERT_TRUE(move->Is(IrOp::Sample)) << PrintIr(program.p.cfg);
    // The coordinates are read whatever channels the fetch writes.
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle("zyx_")) << PrintIr(program.p.cfg);
}

// An IF that tests one component of a fetch gets that component in the channel it reads in place.
TEST(CompactFetchForUse, AnIfTestOfAFetchReadsItInPlace) {
    Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark}, true, kVliwGeneration);
    p.compiler.SetEnabledFlag(Option::CompactFetches);
    // x is not zero and y is: the IF, which tests y, is taken.
    p.resource = [](const ScInst& access) {
        // Answers according to the component select, as the fetch under test will have its select
        // changed: channels that select y get 0 and the others get 5. Compacting has to put y's 0
        // into channel x for the IF to go the same way.
        IrMachine::Vector texel{};
        for (int c = 0; c < kNumChannels; ++c) {
            texel[c] = access.Payload().resource.componentSelect[c] == kChannelY ? 0 : 5;
        }
        return texel;
    };
    // Finds the instruction whose value decides the IF. The program has a single IF, and the loop
    // keeps the last match.
    ScInst* test = nullptr;
    for (ScBlock* block : p.cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            test = inst->HasOpFlag(OpFlag::IfValue) ? inst : test;
        }
    }
    ASSERT_NE(test, nullptr) << PrintIr(p.cfg);
    p.Emit(p.marks[0], IrOp::ReadTimer, 2, kWriteAll, {})->EditPayload().immediate = 2;
    // The fetch writes the very register that the test reads and stands directly before the test,
    // so it replaces the value that the test would have read.
    ScInst* fetch =
        ScInst::CreateWith1Src(IrOp::Sample, test->Src(1).value, kWriteAll, p.Reg(2), kIdentitySwizzle, &p.compiler);
    test->block->InsertInstBefore(test, fetch);
    fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
    test->SetSrcSwizzle(1, Swizzle("yyyy"));
    p.Show(p.marks[1], 2);
    p.Convert();
    KeepUserLists(p.cfg);
    ASSERT_EQ(test->GetOperandDef(1), fetch) << PrintIr(p.cfg);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        expected.push_back(p.Run(seed));
        // One shown vector means that the show inside the arm ran, so the IF was taken with this
        // seed.
        ASSERT_EQ(expected.back().size(), 1u);
    }
    EXPECT_TRUE(ScExpand::CompactFetchForUse(*test, 1, p.cfg));
    ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 8; ++seed) {
        ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
    }
    // The test now reads x from x, where it read y through yyyy before.
    EXPECT_EQ(test->GetSrcSwizzleComp(1, kChannelX), kChannelX) << PrintIr(p.cfg);
}

// A saturating or scaling move of a fetch keeps its modifiers, which the fetch has not, and a move that several
// instructions read stays a move.
TEST(CompactFetchForUse, AMoveWithOutputModifiersOrSeveralReadersStaysAMove) {
    // The texel holds values outside the range from 0 to 1, 2.5 and -0.5 among them, so a lost
    // saturation or a lost doubling shows in the results.
    const struct {
        const char* name;
        bool saturate;
        int16_t shift;
        bool readTwice;
    } cases[] = {{"saturating", true, 0, false}, {"doubling", false, 1, false}, {"read twice", false, 0, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        program.p.compiler.SetEnabledFlag(Option::CompactFetches);
        program.p.resource = [](const ScInst&) {
            return IrMachine::Vector{std::bit_cast<uint32_t>(2.5f), std::bit_cast<uint32_t>(-0.5f),
                                     std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(7.0f)};
        };
        program.Input(1);
        ScInst* fetch = program.Emit(IrOp::Sample, 3, {{1}});
        fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
        ScInst* move = program.Emit(IrOp::Mov, 4, {{3}});
        move->SetFlag(InstFlag::Saturate, test.saturate);
        move->outShift = test.shift;
        ScInst* shown = test.readTwice ? program.Emit(IrOp::AddF32, 5, {{4}, {4, "yxwz"}}) : move;
        if (test.readTwice) {
            program.p.Show(program.End(), 4);
        }
        program.Prepare(shown);
        EXPECT_FALSE(ScExpand::CompactFetchForUse(*move, 1, program.p.cfg));
        program.ExpectSameResults();
        EXPECT_TRUE(move->Is(IrOp::Mov)) << PrintIr(program.p.cfg);
        EXPECT_TRUE(fetch->IsLinked());
    }
}

// The reader skips the move and reads what the move reads, with the two swizzles composed. The
// move reads through yxwz and the reader through zzxy, so z leads to w, x to y and y to x, which
// gives wwyx. A saturation has no place on a source operand, so that move stays.
TEST(ForwardMoveIntoUse, TheReaderReadsTheMovesSource) {
    struct Case {
        const char* name;
        bool negate;
        bool readerAbs;
        bool saturate;
        WriteMask moveMask;
        bool budgetSpent;
        bool forwards;
        Swizzle read = "zzxy";
        Swizzle composed = "wwyx";
    };
    const Case cases[] = {
        {"a swizzled move", false, false, false, kWriteAll, false, true},
        // The move writes part of r4 and keeps the rest from the value before, which the reader does not read.
        {"a partial move whose channels alone are read", false, false, false, "xy", false, true, "xxyy", "yyxx"},
        {"a negated move", true, false, false, kWriteAll, false, true},
        // |-a| is |a|: the negation is lost under the reader's absolute value.
        {"a negated move under an absolute value", true, true, false, kWriteAll, false, true},
        {"a saturating move", false, false, true, kWriteAll, false, false},
        {"a partial move whose other channels are read", false, false, false, "xy", false, false},
        {"no forwards left", false, false, false, kWriteAll, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 2; ++reg) {
            program.Input(reg, true);
        }
        program.Input(4, true);
        // Shifts the input to a range with negative values, so that a lost negation or absolute
        // value changes the result.
        program.Emit(IrOp::AddF32, 3, {{1}, {0}})->SetSrcFloatLiteral(2, -1.5f);
        ScInst* move = program.Emit(IrOp::Mov, 4, {{3, "yxwz", test.negate}}, test.moveMask);
        move->SetFlag(InstFlag::Saturate, test.saturate);
        ScInst* user = program.Emit(IrOp::AddF32, 5, {{4, test.read}, {2}});
        user->SetSrcAbs(1, test.readerAbs);
        program.Prepare(user);
        if (test.budgetSpent) {
            // Sets the statistic to its limit, as if that many moves had been forwarded before;
            // the call then has to refuse a move it would otherwise take.
            program.p.cfg.expandStatistics.movesForwarded = program.p.compiler.Limits().moveForwards;
        }
        EXPECT_EQ(ScExpand::ForwardMoveIntoUse(*user, 1, *move, program.p.cfg), test.forwards);
        program.ExpectSameResults();
        EXPECT_EQ(move->IsLinked(), !test.forwards) << PrintIr(program.p.cfg);
        if (test.forwards) {
            EXPECT_EQ(user->GetSrcSwizzle(1), test.composed);
        }
    }
}

// A tied source supplies the channels that an instruction does not write, each from its own place,
// so it can have no swizzle, sign or literal. The move of z to z can therefore be skipped and the
// register of the multiply takes its place, while y to z or a negated copy cannot. Where the add
// also needs w from before the move, the multiply would supply the wrong w.
TEST(ForwardMoveIntoUse, ATiedSourceTakesOnlyAValueCopiedInPlace) {
    // r.z = v.?; r.xyw = a + b: the add's tied source is r, whose register supplies z as it is.
    struct Case {
        const char* name;
        Swizzle read;
        bool negate;
        bool literal;
        bool forwards;
        bool moveTied = false;  // The move keeps x, y and w of r4 from before.
        WriteMask userMask = "xyw";
        Swizzle kept = "__z_";  // What the add reads of its tied source.
    };
    const Case cases[] = {
        {"a copy of z", "zzzz", false, false, true},
        // w comes from the value before the move.
        {"a copy of z into part of a register, and the add writes x and y", "zzzz", false, false, false, true, "xy",
         "__zw"},
        {"a copy of y into z", "yyyy", false, false, false},
        {"a negated copy", "zzzz", true, false, false},
        {"a literal", "zzzz", false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= (test.moveTied ? 4 : 3); ++reg) {
            program.ChannelInput(reg);
        }
        ScInst* value = program.Emit(IrOp::MulLegacyF32, 5, {{1}, {2, "wzyx"}});
        ScInst* move = program.Emit(IrOp::Mov, 4, {{5, test.read, test.negate}}, "z");
        if (test.literal) {
            move->SetSrcFloatLiteral(1, 0.5f, 1.5f, 2.5f, 3.5f);
        }
        ScInst* user = program.Emit(IrOp::AddF32, 4, {{1}, {3}}, test.userMask);
        program.Prepare(user);
        ASSERT_EQ(user->GetTiedDef(), move) << PrintIr(program.p.cfg);
        // As translation leaves them: the move writes a register of its own, and the add reads from its tied source
        // the channel that it keeps.
        if (!test.moveTied) {
            ScInst* before = move->GetTiedDef();
            move->RemoveTiedSrc();
            before->RemoveIfUnused();
        }
        // The tied source is the last one, at index srcCount; the swizzle names the channels that
        // the add keeps of it.
        user->SetSrcSwizzle(user->srcCount, test.kept);
        EXPECT_EQ(ScExpand::ForwardMoveIntoUse(*user, user->srcCount, *move, program.p.cfg), test.forwards);
        program.ExpectSameResults();
        EXPECT_EQ(user->GetTiedDef() == value, test.forwards) << PrintIr(program.p.cfg);
        // Whichever way it went, the tied source still reads each kept channel in its own place.
        EXPECT_TRUE(user->SrcSwizzleIsXyz(user->srcCount)) << PrintIr(program.p.cfg);
    }
}

// r4 = a + b; r4.y = r4.y: the copy leaves r4 as it was, and a reader of all of it reads the add.
TEST(ForwardMoveIntoUse, ACopyOfItsOwnTiedSourceInPlaceStandsForThatSource) {
    const struct {
        const char* name;
        Swizzle read;
        bool negate;
        bool forwards;
    } cases[] = {
        {"in place", "yyyy", false, true}, {"x into y", "xxxx", false, false}, {"negated", "yyyy", true, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 2; ++reg) {
            program.ChannelInput(reg);
        }
        ScInst* sum = program.Emit(IrOp::AddF32, 4, {{1}, {2}});
        ScInst* move = program.Emit(IrOp::Mov, 4, {{4, test.read, test.negate}}, "y");
        ScInst* user = program.Emit(IrOp::MulLegacyF32, 5, {{4, "wzyx"}, {2}});
        program.Prepare(user);
        // The move has to read the add twice, as its source and as its tied value. Only then does
        // copying y onto y leave the register just as the add wrote it.
        ASSERT_EQ(move->GetTiedDef(), sum) << PrintIr(program.p.cfg);
        ASSERT_EQ(move->GetOperandDef(1), sum) << PrintIr(program.p.cfg);
        EXPECT_EQ(ScExpand::ForwardMoveIntoUse(*user, 1, *move, program.p.cfg), test.forwards);
        program.ExpectSameResults();
        EXPECT_EQ(user->GetOperandDef(1) == sum, test.forwards) << PrintIr(program.p.cfg);
        if (test.forwards) {
            EXPECT_EQ(user->GetSrcSwizzle(1), Swizzle("wzyx"));
        }
    }
}

TEST(ForwardMoveIntoUse, ATiedCopyOfWhatItsTiedWriteLeavesIsThatWrite) {
    RewriteProgram program(false);
    for (int reg = 1; reg <= 2; ++reg) {
        program.Input(reg, true);
    }
    // r = s; r.x = s + t; r.y = s.y: the last write leaves r as the add left it.
    ScInst* copy = program.Emit(IrOp::Mov, 3, {{1}});
    ScInst* sum = program.Emit(IrOp::AddF32, 3, {{1}, {2}}, "x");
    ScInst* move = program.Emit(IrOp::Mov, 3, {{1}}, "y");
    ScInst* user = program.Emit(IrOp::MulLegacyF32, 4, {{3}, {2}});
    program.Prepare(user);
    // The sum was tied to the full copy of s. It is now tied to s itself, after which the copy has
    // no reader and is removed; the order matters, since the copy is in use until the redirection.
    // The y that the sum passes on is then s.y, the same value that the last move writes.
    ScInst* s = copy->GetOperandDef(1);
    ASSERT_EQ(sum->GetTiedDef(), copy);
    sum->RedirectSrc(sum->srcCount, s);
    copy->RemoveIfUnused();
    ASSERT_EQ(move->GetOperandDef(1), s);
    EXPECT_TRUE(ScExpand::ForwardMoveIntoUse(*user, 1, *move, program.p.cfg));
    program.ExpectSameResults();
    EXPECT_EQ(user->GetOperandDef(1), sum);
    EXPECT_FALSE(move->IsLinked());
}

// r3 = a0 (loaded from r2), read by a buffer selection: where the load lies in another block than the selection, the
// selection reads a load of its own just before it.
TEST(ForwardMoveIntoUse, AnAddressRegisterLoadedInAnotherBlockIsLoadedAgainBeforeItsReader) {
    struct Case {
        const char* name;
        int loadAt;  // The mark that the load, and the move, come before: 0 before the IF, 1 inside it.
        int moveAt;
        bool reloads;
    };
    const Case cases[] = {
        {"load and move before the IF", 0, 0, true},
        {"the move in the reader's block", 0, 1, true},
        {"the load in the reader's block", 1, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark}, true, kVliwGeneration);
        p.Emit(p.marks[0], IrOp::ReadTimer, 2, kWriteAll, {})->EditPayload().immediate = 2;
        ScOperand* address = p.cfg.valueTable->GetOrCreate(OperandKind::AddressReg, 0);
        ScInst* load =
            ScInst::CreateWith1Src(IrOp::Project, address, WriteMask("x"), p.Reg(2), Swizzle("xxxx"), &p.compiler);
        // The load goes in first, so that it also precedes the move when both come before the same
        // mark.
        p.marks[test.loadAt]->block->InsertInstBefore(p.marks[test.loadAt], load);
        ScInst* move = ScInst::CreateWith1Src(IrOp::Mov, p.Reg(3), kWriteAll, address, Swizzle("xxxx"), &p.compiler);
        p.marks[test.moveAt]->block->InsertInstBefore(p.marks[test.moveAt], move);
        ScInst* select = p.Emit(p.marks[1], IrOp::SetBufferIndex, 4, "x", {{3, "xxxx"}});
        p.Show(p.marks[1], 4);
        p.Convert();
        KeepUserLists(p.cfg);
        std::vector<std::vector<IrMachine::Vector>> expected;
        for (uint32_t seed = 0; seed < 8; ++seed) {
            expected.push_back(p.Run(seed));
        }
        ASSERT_EQ(select->GetOperandDef(1), move) << PrintIr(p.cfg);
        ASSERT_EQ(move->GetOperandDef(1), load) << PrintIr(p.cfg);
        EXPECT_TRUE(ScExpand::ForwardMoveIntoUse(*select, 1, *move, p.cfg));
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < 8; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
        const ScInst* read = select->GetOperandDef(1);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->IsIndexMoveToAr()) << PrintIr(p.cfg);
        // An address register loaded in the reader's own block can be read directly. A load in
        // another block is repeated instead, next to the selection and from the same source as the
        // original.
        EXPECT_EQ(read == load, !test.reloads) << PrintIr(p.cfg);
        EXPECT_EQ(read->block, select->block);
        if (test.reloads) {
            EXPECT_EQ(read->next, select) << PrintIr(p.cfg);
            EXPECT_EQ(read->GetOperandDef(1), load->GetOperandDef(1));
        }
        EXPECT_FALSE(move->IsLinked());
    }
}

// r4 = copy of r3 in one arm of an IF, merged after it: the merge reads r3 in its place where r3 is itself a copy.
TEST(ForwardMoveIntoUse, ABlockTopMergeReadsThroughTheMoveOnlyToAnotherCopy) {
    // Mark 1 lies in the first arm and mark 2 in the other, and both arms write register 4, so the
    // value shown after the IF comes from a merge of the two. The move is one of its sources.
    for (const IrOp op : {IrOp::Mov, IrOp::AddI32}) {
        SCOPED_TRACE(op == IrOp::Mov ? "a copy" : "an add");
        Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark}, true, kVliwGeneration);
        p.Emit(p.marks[0], IrOp::ReadTimer, 2, kWriteAll, {})->EditPayload().immediate = 2;
        ScInst* value = op == IrOp::Mov ? p.Emit(p.marks[1], op, 3, kWriteAll, {{2, "yxwz"}})
                                        : p.Emit(p.marks[1], op, 3, kWriteAll, {{2}, {2, "yxwz"}});
        ScInst* move = p.Emit(p.marks[1], IrOp::Mov, 4, kWriteAll, {{3}});
        p.Emit(p.marks[2], IrOp::AddI32, 4, kWriteAll, {{2}, {2}});
        p.Show(p.marks[3], 4);
        p.Convert();
        KeepUserLists(p.cfg);
        std::vector<std::vector<IrMachine::Vector>> expected;
        for (uint32_t seed = 0; seed < 8; ++seed) {
            expected.push_back(p.Run(seed));
        }
        ScInst* phi = nullptr;
        int index = 0;
        // Looks for the merge that reads the move and remembers at which source, as the rewrite is
        // asked about that one operand.
        for (ScBlock* block : p.cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                for (int k = 1; inst->IsPhi() && k <= inst->srcCount; ++k) {
                    if (inst->GetOperandDef(k) == move) {
                        phi = inst;
                        index = k;
                    }
                }
            }
        }
        ASSERT_NE(phi, nullptr) << PrintIr(p.cfg);
        EXPECT_EQ(ScExpand::ForwardMoveIntoUse(*phi, index, *move, p.cfg), op == IrOp::Mov);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < 8; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
        EXPECT_EQ(phi->GetOperandDef(index) == value, op == IrOp::Mov) << PrintIr(p.cfg);
    }
}

// A merge gathers its sources into registers of its own, and the index of an indexed load is one channel of a
// register or a literal: a move into either stays.
TEST(ForwardMoveIntoUse, AMergeAndAnIndexFromTheConstantFileKeepTheirMoves) {
    struct Case {
        const char* name;
        IrOp reader;
        bool fromConstantFile;  // The move reads c5 rather than a literal.
        bool forwards;
    };
    const Case cases[] = {
        {"a literal index", IrOp::LoadIndexed, false, true},
        {"an index of the constant file", IrOp::LoadIndexed, true, false},
        {"a merge", IrOp::Merge, false, false},
    };
    for (const Case& test : cases) {
        // Only the operands are compared here: the program is converted but not run, so no value
        // needs to be shown.
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        program.Input(1);
        ScInst* move = program.Emit(IrOp::Mov, 2, {{0}});
        if (test.fromConstantFile) {
            move->SetOperand(1, program.ConstRegister(5));
        } else {
            move->SetSrcIntLiteral(1, 3);
        }
        ScInst* user = program.Emit(test.reader, 3, {{1}, {2, "xxxx"}});
        if (user->srcCount == 0) {
            // A merge counts its sources as it takes them.
            user->AppendSrc(program.p.Reg(1));
            user->AppendSrc(program.p.Reg(2));
        }
        program.p.Convert();
        KeepUserLists(program.p.cfg);
        ASSERT_EQ(user->GetOperandDef(2), move) << PrintIr(program.p.cfg);
        ASSERT_NE(move->GetOperandDef(1), nullptr) << PrintIr(program.p.cfg);
        EXPECT_EQ(ScExpand::ForwardMoveIntoUse(*user, 2, *move, program.p.cfg), test.forwards);
        EXPECT_EQ(user->GetOperandDef(2) != move, test.forwards) << PrintIr(program.p.cfg);
    }
}

// A load of a constant buffer that an index selects becomes the move that reads it, and the selection, where nothing
// else reads it, comes just before it again. A move of part of a register stays a move: the load writes a register of
// its own.
TEST(CompactFetchForUse, AMoveThatBecomesAConstantLoadTakesItsBufferSelectionAlong) {
    const struct {
        const char* name;
        bool shared;  // A second load reads the selection.
        bool partial;
    } cases[] = {{"a selection of the load alone", false, false},
                 {"a selection that another load reads", true, false},
                 {"a move of part of a register", false, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const bool shared = test.shared;
        RewriteProgram program(false);
        program.p.compiler.SetEnabledFlag(Option::CompactFetches);
        // Every part of the address has its own decimal place, so a load from the wrong buffer,
        // element or channel gives another number: buffer 1, element 7 and channel 2 give 1072
        // with seed 0.
        program.p.constants = [](int32_t buffer, uint32_t element, int channel, uint32_t seed) {
            return static_cast<uint32_t>(buffer) * 1000 + element * 10 + static_cast<uint32_t>(channel) + seed;
        };
        program.Input(1);
        program.Input(5);
        ScInst* select = program.Emit(IrOp::SetBufferIndex, 2, {{1, "xxxx"}}, "x");
        ScInst* load = program.Emit(IrOp::LoadConstant, 3, {{2}, {0}});
        load->SetSrcIntLiteral(2, 7);
        load->EditPayload().resource.number = 1;
        // Another buffer is selected and read between the load and the move.
        ScInst* other = program.Emit(IrOp::SetBufferIndex, 6, {{5, "xxxx"}}, "x");
        program.Emit(IrOp::LoadConstant, 7, {{6}, {0}})->SetSrcIntLiteral(2, 2);
        program.p.Show(program.End(), 7);
        if (shared) {
            program.Emit(IrOp::LoadConstant, 8, {{2}, {0}})->SetSrcIntLiteral(2, 4);
            program.p.Show(program.End(), 8);
        }
        if (test.partial) {
            // Gives register 9 an earlier value, so that the move of x and z becomes a write tied
            // to it.
            program.Input(9);
        }
        ScInst* move = program.Emit(IrOp::Mov, 9, {{3}}, test.partial ? WriteMask("xz") : kWriteAll);
        program.Prepare(move);
        ASSERT_EQ(move->HasTiedSrc(), test.partial);
        ASSERT_EQ(ScExpand::CompactFetchForUse(*move, 1, program.p.cfg), !test.partial);
        program.ExpectSameResults();
        if (test.partial) {
            EXPECT_TRUE(move->Is(IrOp::Mov));
            EXPECT_TRUE(load->IsLinked());
            continue;
        }
        ASSERT_TRUE(move->Is(IrOp::LoadConstant)) << PrintIr(program.p.cfg);
        EXPECT_FALSE(load->IsLinked());
        // The new load reads the same selection instruction as the old one did. What differs
        // between the cases is only where that instruction stands.
        EXPECT_EQ(move->GetOperandDef(1), select);
        if (shared) {
            // The other load still reads it where it stands.
            EXPECT_EQ(select->next, other) << PrintIr(program.p.cfg);
        } else {
            EXPECT_EQ(select->next, move) << PrintIr(program.p.cfg);
        }
        EXPECT_EQ(other->block, move->block);
    }
}

// The fetch is told to deliver the components in the order in which they are read, and the reader
// then reads them in place: an add that read yxzw gets a fetch that selects y, x, z, w. A move has
// nothing left to do after that and becomes the fetch, unless a store lies between them.
TEST(CompactFetchForUse, TheFetchWritesWhatItsReaderReads) {
    struct Case {
        const char* name;
        IrOp reader;
        Swizzle swizzle;
        bool storeBetween;
        bool readerBecomesFetch;
    };
    const Case cases[] = {
        {"an add reading .yxzw", IrOp::AddF32, "yxzw", false, false},
        {"a move reading .zx", IrOp::Mov, "zxzx", false, true},
        {"a move reading in place", IrOp::Mov, kIdentitySwizzle, false, true},
        // The read stays before the store: it is not moved to where the move stands.
        {"a move after a store", IrOp::Mov, kIdentitySwizzle, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        program.p.compiler.SetEnabledFlag(Option::CompactFetches);
        // Component k of the texel is 0x100 + k; each channel takes the component that its select names.
        program.p.resource = [](const ScInst& access) {
            IrMachine::Vector texel{};
            for (int c = 0; c < kNumChannels; ++c) {
                texel[c] = 0x100 + access.Payload().resource.componentSelect[c];
            }
            return texel;
        };
        program.Input(1);
        program.Input(2);
        program.Input(4);
        ScInst* fetch = program.Emit(IrOp::Sample, 3, {{1}});
        fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
        if (test.storeBetween) {
            program.Emit(IrOp::StoreIndexed, 9, {{2}, {1}});
        }
        ScInst* reader = test.reader == IrOp::Mov ? program.Emit(IrOp::Mov, 4, {{3, test.swizzle}}, "xy")
                                                  : program.Emit(IrOp::AddI32, 4, {{3, test.swizzle}, {2}});
        program.Prepare(reader);
        ASSERT_EQ(program.p.Count(IrOp::StoreIndexed), test.storeBetween ? 1 : 0);
        // True when anything changed, be it only the order of the components. A move that reads in
        // place after a store gives the rewrite nothing to do, so there the answer is false.
        EXPECT_EQ(ScExpand::CompactFetchForUse(*reader, 1, program.p.cfg),
                  test.readerBecomesFetch || !SwizzleIsXyz(test.swizzle));
        program.ExpectSameResults();
        EXPECT_EQ(reader->Is(IrOp::Sample), test.readerBecomesFetch) << PrintIr(program.p.cfg);
        EXPECT_EQ(fetch->IsLinked(), !test.readerBecomesFetch);
        if (!test.readerBecomesFetch) {
            EXPECT_TRUE(SwizzleIsXyz(reader->GetSrcSwizzle(1)));
        }
    }
}

// A fetch read by a move in another block becomes that move where the two blocks run together, the fetch's first,
// and nothing between them writes memory: it reads the same, in the same lanes, as often as before.
TEST(CompactFetchForUse, AFetchMovesToItsMoveInABlockThatRunsWithItsOwn) {
    // The marks count from the top. In the IF, 0 comes before it, 1 and 2 lie in its arms and 3
    // follows it; in the loop, 0 comes before it, 1 lies inside and 2 follows.
    const IlLines kIfElse = {kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark};
    const IlLines kLoop = {kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark};
    struct Case {
        const char* name;
        const IlLines* lines;
        IrOp op;
        int fetchAt;  // The marks that the fetch and its move come before.
        int moveAt;
        int storeAt;  // -1: no store.
        bool moves;
    };
    const Case cases[] = {
        {"a fetch before an IF and its move after it", &kIfElse, IrOp::SampleLodZero, 0, 3, -1, true},
        {"an image load before a loop and its move after it", &kLoop, IrOp::ImageLoad, 0, 2, -1, true},
        {"a store in an arm between them", &kIfElse, IrOp::SampleLodZero, 0, 3, 2, false},
        {"a store after the move", &kIfElse, IrOp::SampleLodZero, 0, 3, 3, true},
        // It would run only in the lanes that take the arm, or once for each trip.
        {"the move in an arm", &kIfElse, IrOp::SampleLodZero, 0, 1, -1, false},
        {"the move in the loop", &kLoop, IrOp::SampleLodZero, 0, 1, -1, false},
        // The derivatives of a sample come from the other lanes of its quad, which must run it with it.
        {"a sample with derivatives", &kIfElse, IrOp::Sample, 0, 3, -1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Program p(*test.lines, true, kVliwGeneration);
        p.compiler.SetEnabledFlag(Option::CompactFetches);
        p.resource = [](const ScInst& access) {
            IrMachine::Vector texel{};
            for (int c = 0; c < kNumChannels; ++c) {
                texel[c] = 0x100 + access.Payload().resource.componentSelect[c];
            }
            return texel;
        };
        // The IF or the loop's way out is taken on a count down from an input read first: a timer read between the
        // fetch and its move would keep it in place.
        p.Emit(p.marks[0], IrOp::ReadTimer, 5, kWriteAll, {})->EditPayload().immediate = 5;
        // Replaces the timer read with immediate 1, which drives the branch, by a copy of register
        // 5 that is then lowered by one, since adding ~0u is adding -1. If register 5 starts at 3,
        // the loop's test sees 3, 2, 1 and 0 on successive trips and leaves. The walk goes over a
        // snapshot because instructions are added to the block and removed from it on the way.
        for (ScBlock* block : p.cfg.Blocks()) {
            for (ScInst* timer : block->Snapshot(p.compiler.GetPassArena())) {
                if (timer->Is(IrOp::ReadTimer) && timer->Payload().immediate == 1) {
                    ScInst* count = ScInst::CreateWith1Src(IrOp::Mov, timer->Dst().value, kWriteAll, p.Reg(5),
                                                           kIdentitySwizzle, &p.compiler);
                    block->InsertInstBefore(timer, count);
                    p.Emit(timer, IrOp::AddI32, 5, kWriteAll, {{5}, {5}})->SetSrcIntLiteral(2, ~0u);
                    timer->Unlink(false, false);
                }
            }
        }
        ScInst* at = p.marks[test.fetchAt];
        p.Emit(at, IrOp::ReadTimer, 2, kWriteAll, {})->EditPayload().immediate = 2;
        ScInst* fetch = p.Emit(at, test.op, 3, kWriteAll, {{2}});
        fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
        ScInst* move = p.Emit(p.marks[test.moveAt], IrOp::Mov, 4, kWriteAll, {{3}});
        p.Show(p.marks[test.moveAt], 4);
        if (test.storeAt >= 0) {
            p.Emit(p.marks[test.storeAt], IrOp::StoreIndexed, 9, kWriteAll, {{2}, {2}});
        }
        // Noted so that the end of the test can show that the fetch came to the move, and not the
        // move to the fetch.
        ScBlock* moveBlock = move->block;
        p.Convert();
        KeepUserLists(p.cfg);
        ASSERT_EQ(move->GetOperandDef(1), fetch) << PrintIr(p.cfg);
        // The case is about two different blocks, so this has to hold before the rewrite.
        ASSERT_NE(fetch->block, move->block);
        std::vector<std::vector<IrMachine::Vector>> expected;
        for (uint32_t seed = 0; seed < 8; ++seed) {
            expected.push_back(p.Run(seed));
        }
        EXPECT_EQ(ScExpand::CompactFetchForUse(*move, 1, p.cfg), test.moves) << PrintIr(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        for (uint32_t seed = 0; seed < 8; ++seed) {
            ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
        }
        EXPECT_EQ(move->Is(test.op), test.moves) << PrintIr(p.cfg);
        EXPECT_EQ(fetch->IsLinked(), !test.moves);
        EXPECT_EQ(move->block, moveBlock);
    }
}

// r4.xy from one fetch, r4.zw a move of another: the move becomes the second fetch even where several instructions
// read it. A move that negates, or saturates, keeps its fetch: the fetch alone would write the texel as it is.
TEST(CompactFetchForUse, AMoveThatCompletesARegisterOfFetchesBecomesTheFetch) {
    const struct {
        const char* name;
        bool restFromAdd;  // r4.xy comes from an add.
        bool negate;
        bool saturate;
        bool compacts;
    } cases[] = {{"the rest from a fetch", false, false, false, true},
                 {"negated", false, true, false, false},
                 {"saturating", false, false, true, false},
                 {"the rest from an add", true, false, false, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        program.p.compiler.SetEnabledFlag(Option::CompactFetches);
        // Component k of a texel is 2 + k, as a float; each channel takes the component that its select names.
        program.p.resource = [](const ScInst& access) {
            IrMachine::Vector texel{};
            for (int c = 0; c < kNumChannels; ++c) {
                texel[c] = std::bit_cast<uint32_t>(2.0f + access.Payload().resource.componentSelect[c]);
            }
            return texel;
        };
        program.Input(1);
        program.Input(4);
        ScInst* first = test.restFromAdd ? program.Emit(IrOp::AddF32, 4, {{1}, {1}}, "xy")
                                         : program.Emit(IrOp::SampleLodZero, 4, {{1}}, "xy");
        first->EditPayload().resource.componentSelect = kIdentitySwizzle;
        ScInst* fetch = program.Emit(IrOp::SampleLodZero, 3, {{1, "yxzw"}});
        fetch->EditPayload().resource.componentSelect = kIdentitySwizzle;
        // Only z and w are written, and they read x and y of the texel, so the fetch that replaces
        // the move has to select x for z and y for w.
        ScInst* move = program.Emit(IrOp::Mov, 4, {{3, "xyxy", test.negate}}, "zw");
        move->SetFlag(InstFlag::Saturate, test.saturate);
        program.p.Show(program.End(), 4);
        ScInst* shown = program.Emit(IrOp::AddF32, 5, {{4}, {4, "wzyx"}});
        program.Prepare(shown);
        ASSERT_EQ(move->GetTiedDef(), first) << PrintIr(program.p.cfg);
        // More than one reader is what keeps an ordinary move of a fetch as a move. Here only the
        // fetch that wrote the other half of the register lets the rewrite go ahead.
        ASSERT_GT(move->UseCount(), 1);
        if (test.negate) {
            // What the literal rewrite would show in z: the texel's x, which the negation makes -2.
            ASSERT_EQ(program.expected[0][0][kChannelZ], std::bit_cast<uint32_t>(-2.0f));
        }
        ScExpand::CompactFetchForUse(*move, 1, program.p.cfg);
        program.ExpectSameResults();
        EXPECT_EQ(move->Is(IrOp::SampleLodZero), test.compacts) << PrintIr(program.p.cfg);
        EXPECT_EQ(fetch->IsLinked(), !test.compacts);
        EXPECT_EQ(move->GetTiedDef(), first);
    }
}

// (a + b) + c can be computed as (a + c) + b, which saves an add if a + c exists already: the
// outer add reads that one, and a + b loses its only reader. For floats this changes the rounding,
// so strict arithmetic rules it out.
TEST(RegroupOperations, ReusesAnAddOfTwoOfTheThreeValues) {
    struct Case {
        const char* name;
        IrOp op;
        bool inexact;
        bool existing;  // a op c is computed before.
        bool regroups;
    };
    const Case cases[] = {
        {"(a + b) + c with a + c computed", IrOp::AddF32, true, true, true},
        {"(a * b) * c with a * c computed", IrOp::MulLegacyF32, true, true, true},
        {"strict", IrOp::AddF32, false, true, false},
        {"nothing to reuse", IrOp::AddF32, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        program.p.compiler.SetEnabledFlag(Option::RegroupOperations);
        for (int reg = 1; reg <= 3; ++reg) {
            program.Input(reg, true);
        }
        // a + c, read again later, or a + a.
        ScInst* other = program.Emit(test.op, 4, {{1, "yxwz"}, {3}});
        if (!test.existing) {
            // Makes the earlier operation read its second operand through wzyx, so that it no
            // longer computes the a op c that the regrouping needs.
            other->Src(2).CopyModsAndSwizzle({.swizzle = "wzyx"});
        }
        ScInst* inner = program.Emit(test.op, 5, {{1, "yxwz"}, {2, "zzzz"}});
        ScInst* outer = program.Emit(test.op, 6, {{5}, {3}});
        ScInst* shown = program.Emit(IrOp::AddF32, 7, {{6}, {4}});
        program.Prepare(shown);
        EXPECT_EQ(ScExpand::RegroupOperations(*outer, program.p.cfg), test.regroups);
        program.ExpectSameResults();
        EXPECT_EQ(inner->IsLinked(), !test.regroups) << PrintIr(program.p.cfg);
        EXPECT_EQ(outer->GetOperandDef(1) == other, test.regroups);
    }
}

// The later operation goes and its readers take the value of the earlier one. The order of an
// add's operands does not matter for its result, so this works with strict arithmetic too, but a
// different swizzle on one operand makes it a different value.
TEST(ReuseCommonOperation, AnEqualEarlierOperationStandsForTheLaterOne) {
    struct Case {
        const char* name;
        bool crossed;
        Swizzle secondSwizzle;
        bool reused;
    };
    const Case cases[] = {
        {"a + b twice", false, kIdentitySwizzle, true},
        {"a + b and b + a", true, kIdentitySwizzle, true},
        {"other channels of b", false, "yxwz", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(false);
        for (int reg = 1; reg <= 2; ++reg) {
            program.Input(reg, true);
        }
        ScInst* first = program.Emit(IrOp::AddF32, 3, {{1}, {2}});
        ScInst* second = test.crossed ? program.Emit(IrOp::AddF32, 4, {{2}, {1}})
                                      : program.Emit(IrOp::AddF32, 4, {{1}, {2, test.secondSwizzle}});
        ScInst* shown = program.Emit(IrOp::MulLegacyF32, 5, {{3}, {4, "wzyx"}});
        program.Prepare(shown);
        EXPECT_EQ(ScExpand::ReuseCommonOperation(*second, program.p.cfg), test.reused);
        program.ExpectSameResults();
        EXPECT_EQ(second->IsLinked(), !test.reused) << PrintIr(program.p.cfg);
        EXPECT_TRUE(first->IsLinked());
    }
}

// 0.5 - x >= 0 says the same as x <= 0.5, the opposite of x > 0.5, so the new select has to
// exchange its two arms. At x = 0.5 the old test is 0 >= 0 and takes the first arm, while 0.5 >
// 0.5 is false. The form -(x - 0.5) leads to the same test; x + 0.5 and 0.25 - x do not, and are
// left alone.
TEST(FoldHalfOffsetSelect, ASelectOnHalfMinusXTestsXAgainstAHalf) {
    enum class Value { Register, ConstRegister, Literal };
    struct Case {
        const char* name;
        Value x;
        bool negateX;  // The sum is -x + h, else x + h.
        float half;    // h, read negated when `negateHalf`.
        bool negateHalf;
        bool negateTest;  // The select reads -(sum).
        bool inexact;
        bool optionOn;
        bool folds;
        bool defLinked = true;  // The container names each source's definition.
    };
    const Case cases[] = {
        {"0.5 - x >= 0", Value::Register, true, 0.5f, false, false, true, true, true},
        {"-(x - 0.5) >= 0", Value::Register, false, 0.5f, true, true, true, true, true},
        {"0.5 - c >= 0", Value::ConstRegister, true, 0.5f, false, false, true, true, true},
        {"-(c - 0.5) >= 0", Value::ConstRegister, false, 0.5f, true, true, true, true, true},
        {"0.5 - a literal >= 0", Value::Literal, true, 0.5f, false, false, true, true, false},
        {"x + 0.5 >= 0", Value::Register, false, 0.5f, false, false, true, true, false},
        {"0.25 - x >= 0", Value::Register, true, 0.25f, false, false, true, true, false},
        {"strict", Value::Register, true, 0.5f, false, false, false, true, false},
        {"option off", Value::ConstRegister, true, 0.5f, false, false, true, false, false},
        {"not def-linked", Value::Register, true, 0.5f, false, false, true, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RewriteProgram program(test.inexact);
        if (test.optionOn) {
            // No chip asks for it: the test stands in for one that does.
            program.p.compiler.SetSupportedFlag(Option::FoldHalfOffsetSelects);
            program.p.compiler.SetEnabledFlag(Option::FoldHalfOffsetSelects);
        }
        for (int reg = 1; reg <= 3; ++reg) {
            program.Input(reg, true);
        }
        // x from 0 to 1.5 in halves, so that the test meets 0.5 itself.
        program.Emit(IrOp::MulLegacyF32, 4, {{1}, {0}})->SetSrcFloatLiteral(2, 0.5f);
        ScInst* sum = program.Emit(IrOp::AddF32, 5, {{4, "yxwz", test.negateX}, {0}});
        // The other kinds of x replace the register in the first source and keep the same sign, so
        // that the kind of operand is what differs between the cases.
        if (test.x == Value::ConstRegister) {
            sum->SetOperand(1, program.ConstRegister(2));
            sum->Src(1).CopyModsAndSwizzle({.swizzle = "yxwz", .negate = test.negateX});
        } else if (test.x == Value::Literal) {
            sum->SetSrcFloatLiteral(1, 1.5f, 0.0f, 0.5f, 1.0f);
            sum->SetSrcNegate(1, test.negateX);
        }
        sum->SetSrcFloatLiteral(2, test.half);
        sum->SetSrcNegate(2, test.negateHalf);
        ScInst* select = program.Emit(IrOp::SelectGeF32, 6, {{5, "wzyx", test.negateTest}, {2}, {3, "zzzz"}});
        program.Prepare(select);
        if (!test.defLinked) {
            // The links stay in the operands; only the container's word says they may be trusted.
            program.p.cfg.flags.Clear(CfgFlag::DefLinked);
        }
        const RewriteResult result = select->opInfo->RewriteHook(nullptr, 0, *select, program.p.compiler);
        // Put back before the program is verified and run, so that only the hook sees the flag
        // cleared.
        program.p.cfg.flags.Set(CfgFlag::DefLinked);
        EXPECT_EQ(result.callAgain, test.folds);
        program.ExpectSameResults();
        EXPECT_EQ(select->Is(IrOp::SelectGtHalfF32), test.folds) << PrintIr(program.p.cfg);
        EXPECT_EQ(sum->IsLinked(), !test.folds);
        if (test.folds && test.x == Value::ConstRegister) {
            // The select reads the constant register directly, with no move in between.
            EXPECT_EQ(select->GetOperandDef(1)->DstKind(), OperandKind::FloatConst) << PrintIr(program.p.cfg);
        }
    }
}

}  // namespace
}  // namespace yub::test
