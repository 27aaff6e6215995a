// Copies after allocation: parallel moves checked by running what is emitted, and the lowering of merges and phi
// copies on hand-allocated code.

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <set>
#include <tuple>

#include "compiler/core/debug_info_tracker.h"
#include "compiler/mcpasses/regalloc/lower/parallel_moves.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

// Runs the moves of a block on a register state of one value per register; a vector register stands for every lane.
class MoveRunner {
public:
    using Reg = std::pair<RegFile, int32_t>;

    // A register that is absent here has never been written, which is how Read tells a missing
    // value from a zero.
    std::map<Reg, uint32_t> regs;
    // Empty as long as nothing went wrong. A later fault replaces an earlier one, and the run goes
    // on in either case, so the text has to be checked after Run.
    std::string fault;

    // An immediate gives its low 32 bits. A register operand gives the value of the one dword that
    // the source slice points at.
    uint32_t Read(const McInst& inst, uint32_t src) {
        const McOperand& operand = *inst.GetSrc(src);
        if (operand.IsImmediate()) {
            return static_cast<uint32_t>(operand.bits);
        }
        // The byte offset picks the dword inside a wider operand: a source at offset 4 of an
        // operand that starts at v2 reads v3.
        const Reg reg{FileOf(operand.kind), operand.number + inst.GetSrcByteOffset(src) / 4};
        if (!regs.contains(reg)) {
            fault = "reads an unwritten register";
        }
        // After a fault the lookup inserts a zero for the register, so a second read of it is not
        // reported, but the fault text stays.
        return regs[reg];
    }

    // The dword counts from the first register of destination 0, so dword 1 of a pair at v0 goes
    // to v1.
    void Write(const McInst& inst, uint32_t dword, uint32_t value) {
        regs[{FileOf(inst.GetDstKind()), inst.GetDst()->number + static_cast<int32_t>(dword)}] = value;
    }

    // Runs the instructions strictly one after the other on the same map, so a move placed too
    // early destroys a value that a later one still needs, and the wrong result shows up in regs.
    // Identity copies get no special treatment: one left in the block is run as a plain move and
    // must therefore leave its register unchanged.
    void Run(const McBlock& block) {
        for (const McInst* inst : block.Insts()) {
            switch (inst->Opcode()) {
            case McOp::SMovB32:
            case McOp::VMovB32: Write(*inst, 0, Read(*inst, 0)); break;
            case McOp::VMovB64:
                Write(*inst, 0, Read(*inst, 0));
                // The high half is taken from a 64-bit immediate, so this case covers pairs of
                // constants only, not a register pair as the source.
                Write(*inst, 1, static_cast<uint32_t>(inst->SrcImm64(0) >> 32));
                break;
            // The two sources are read before the destination is written, so an XOR whose
            // destination is also its first source works as one step of an exchange.
            case McOp::VXorB32:
                if (inst->SrcKind(0) != Kind::VectorReg || inst->SrcKind(1) != Kind::VectorReg) {
                    fault = "an exchange reaches outside the vector file";
                }
                Write(*inst, 0, Read(*inst, 0) ^ Read(*inst, 1));
                break;
            // With one value per vector register, a lane write saves a scalar as the value of the
            // whole register and a lane read brings it back. Which lane is used is not compared,
            // only that it is an immediate.
            case McOp::VWritelaneB32:
            case McOp::VReadlaneB32:
                if (!inst->SrcIsImm(1)) {
                    fault = "a lane access without a lane";
                }
                Write(*inst, 0, Read(*inst, 0));
                break;
            // The terminator touches no register. It is listed so that it does not end up as an
            // unexpected opcode.
            case McOp::SBranch: break;
            default: fault = std::string("unexpected ") + inst->Row().mnemonic;
            }
        }
    }
};

// Hand-allocated registers and the moves between them.
class MoveBench : public McProgram {
public:
    MoveBench() { allocator.emplace(func); }

    // Register r of a file, with a known value.
    McOperand* Register(RegFile file, int32_t r) {
        // The register is defined once, on first use. Later calls return the same operand, so all
        // moves that read the register share one definition.
        if (!defs.contains({file, r})) {
            McInst* def = McBuilder::AtEnd(entry).EmitInst(McOp::InitOpnd, {McDst::Fixed(PhysicalKind(file), r)});
            defs[{file, r}] = def->GetDst();
            // The values differ between registers and between files: s3 starts as 0x1003 and v3 as
            // 0x2003. A move that reads the wrong number or the wrong file therefore gives a
            // visibly wrong result.
            start.regs[{file, r}] = 0x1000u * (file == RegFile::Vector ? 2 : 1) + static_cast<uint32_t>(r);
        }
        return defs[{file, r}];
    }

    // The same, but defined by a move of a constant, which a cycle may read in place of the register.
    McOperand* ConstantRegister(RegFile file, int32_t r, uint32_t value) {
        McInst* def = McBuilder::AtEnd(entry).EmitInst(file == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32,
                                                       {McDst::Fixed(PhysicalKind(file), r)}, {value});
        // Unlike Register, this replaces whatever definition the register had. Call it before
        // Register for the same number, or operands handed out earlier keep pointing at the old
        // definition.
        defs[{file, r}] = def->GetDst();
        start.regs[{file, r}] = value;
        return def->GetDst();
    }

    // The move is created but put in no block; placing it is the work of SequenceMoves. It copies
    // one dword, from offset 0 of the source operand.
    McInst* Move(RegFile file, int32_t to, McOperand* from) {
        McInst* move = CreateMcInst(compiler, file == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32);
        move->SetDst(0, PhysicalKind(file), to, 4);
        move->SetSrcSlice(0, from, 0, 4);
        return move;
    }

    // Hands the moves to SequenceMoves for the end of the body block and returns the status of the
    // guarded run, so that a test can expect a failure as well as a success. With atTerminator the
    // block already ends in a branch, and the moves have to land in front of it.
    ScStatus Sequence(const std::vector<McInst*>& list, bool atTerminator) {
        McRegAllocator& ra = *allocator;
        if (atTerminator) {
            McBuilder::AtEnd(body).Branch(McOp::SBranch, exit);
        }
        ArenaVector<McInst*> moves(ra.arena);
        // Each move's source is counted here before sequencing starts, since a register may be
        // overwritten only when no pending move still reads it.
        RaMoveReaders readers(ra.arena, ra.budget.physical);
        for (McInst* move : list) {
            moves.PushBack(move);
            readers.AddSourceOf(*move);
        }
        return compiler.RunGuarded([&] { SequenceMoves(ra, {.block = body}, moves, readers); });
    }

    // The operand that defines each register, keyed by file and number. Tests that pick registers
    // at random look their sources up here.
    std::map<MoveRunner::Reg, McOperand*> defs;
    // The register state before the moves run, kept in step with defs. The random test copies it
    // both as the input of the run and as the base of the expected result.
    MoveRunner start;
    std::optional<McRegAllocator> allocator;
};

// The bench is kept apart from the test fixture so that a test can also build several of its own,
// one per loop round, each with empty blocks and a new allocator.
class ParallelMoves : public testing::Test, public MoveBench {};

TEST_F(ParallelMoves, AChainIsPlacedFromItsEnd) {
    McInst* bFromA = Move(RegFile::Vector, 1, Register(RegFile::Vector, 0));
    McInst* cFromB = Move(RegFile::Vector, 2, Register(RegFile::Vector, 1));
    ASSERT_EQ(Sequence({bFromA, cFromB}, true), ScStatus::Ok);
    // v2 must read v1 before v1 is overwritten. Starting from v0 = 0x2000 and v1 = 0x2001, the
    // listed order would leave 0x2000 in v2 instead of 0x2001.
    EXPECT_EQ(body->FirstInst(), cFromB);
    EXPECT_EQ(cFromB->Next(), bFromA);
    EXPECT_TRUE(bFromA->Next()->Is(McOp::SBranch));
}

TEST_F(ParallelMoves, ATwoCycleGoesThroughTheScratchRegister) {
    // The pair is scalar first, then vector, and -1 means that the file has no spare. Here v9 is
    // free for the cycle.
    allocator->copyScratchRegister = {-1, 9};
    McInst* aFromB = Move(RegFile::Vector, 0, Register(RegFile::Vector, 1));
    McInst* bFromA = Move(RegFile::Vector, 1, Register(RegFile::Vector, 0));
    ASSERT_EQ(Sequence({aFromB, bFromA}, false), ScStatus::Ok);
    // The expected sequence is v9 from v1, v1 from v0, v0 from v9. The save frees v1 to be
    // written, and the move that used to read v1 is redirected to the saved copy.
    const McInst* save = body->FirstInst();
    EXPECT_EQ(save->GetDst()->number, 9);
    EXPECT_EQ(save->GetSrcReg(0), 1);
    EXPECT_EQ(save->Next(), bFromA);
    EXPECT_EQ(bFromA->Next(), aFromB);
    EXPECT_EQ(aFromB->GetSrc(0), save->GetDst());
    // The spare becomes a written register like any other, so it has to appear in the used set.
    EXPECT_TRUE(allocator->used.vector->TestBit(9));
}

TEST_F(ParallelMoves, WithoutScratchACycleReadsTheConstantThatDefinesASource) {
    allocator->copyScratchRegister = {-1, -1};
    // v1 is known to hold 5, so the move into v0 does not need the register. Once it reads the
    // constant instead, nothing reads v1 any more and the cycle is a plain chain: v1 from v0, then
    // v0 from 5.
    McInst* aFromB = Move(RegFile::Vector, 0, ConstantRegister(RegFile::Vector, 1, 5));
    McInst* bFromA = Move(RegFile::Vector, 1, Register(RegFile::Vector, 0));
    ASSERT_EQ(Sequence({aFromB, bFromA}, false), ScStatus::Ok);
    EXPECT_EQ(body->FirstInst(), bFromA);
    EXPECT_EQ(bFromA->Next(), aFromB);
    EXPECT_TRUE(aFromB->Src(0).IsImmediate(5));
}

TEST_F(ParallelMoves, WithoutScratchVectorsAreExchangedAndScalarsFail) {
    allocator->copyScratchRegister = {-1, -1};
    McInst* aFromB = Move(RegFile::Vector, 0, Register(RegFile::Vector, 1));
    McInst* bFromA = Move(RegFile::Vector, 1, Register(RegFile::Vector, 0));
    ASSERT_EQ(Sequence({aFromB, bFromA}, false), ScStatus::Ok);
    // Three XORs swap two registers without a third. With a = 0x2000 and b = 0x2001, a becomes 1,
    // b becomes 0x2000, and a becomes 0x2001.
    uint32_t exchanges = 0;
    for (const McInst* inst : body->Insts()) {
        exchanges += inst->Is(McOp::VXorB32);
        EXPECT_FALSE(inst->Is(McOp::SXorB32));
    }
    EXPECT_EQ(exchanges, 3u);
    // The exchange has done the work of both moves. They stay as instructions, marked as identity
    // copies, since each destination already holds its value.
    EXPECT_TRUE(aFromB->Has(McFlag::IdentityCopy));
    EXPECT_TRUE(bFromA->Has(McFlag::IdentityCopy));

    // The same cycle in the scalar file has no such way out: without a spare in either file and
    // without a constant source, sequencing reports that it ran out of registers.
    McInst* sa = Move(RegFile::Scalar, 0, Register(RegFile::Scalar, 1));
    McInst* sb = Move(RegFile::Scalar, 1, Register(RegFile::Scalar, 0));
    EXPECT_EQ(Sequence({sa, sb}, false), ScStatus::OutOfRegisters);
}

// The destination's virtual kind names the register that the source reads.
TEST_F(ParallelMoves, AMoveOntoItselfGoesThroughTheScratchRegisterOrStaysAsAnIdentityCopy) {
    for (const int32_t scratch : {5, -1}) {
        MoveBench f;
        f.allocator->copyScratchRegister = {scratch, -1};
        McInst* self = CreateMcInst(f.compiler, McOp::SMovB32);
        // The kinds differ, virtual against physical, but both name scalar register 3, so the move
        // is a cycle of length one.
        self->SetDst(0, Kind::VirtualScalar, 3, 4);
        self->SetSrcSlice(0, f.Register(RegFile::Scalar, 3), 0, 4);
        ASSERT_EQ(f.Sequence({self}, false), ScStatus::Ok);
        if (scratch < 0) {
            EXPECT_EQ(f.body->FirstInst(), self);
            EXPECT_TRUE(self->Has(McFlag::IdentityCopy));
            continue;
        }
        // With a spare the value makes a round trip: s5 from s3, then s3 from s5.
        const McInst* save = f.body->FirstInst();
        EXPECT_EQ(save->GetDst()->number, 5);
        EXPECT_EQ(save->GetSrcReg(0), 3);
        EXPECT_EQ(save->Next(), self);
        EXPECT_EQ(self->GetSrc(0), save->GetDst());
        EXPECT_TRUE(f.allocator->used.scalar->TestBit(5));
    }
}

TEST_F(ParallelMoves, AScalarCycleBorrowsALaneOfTheFreeVectorRegister) {
    // There is no scalar spare, but v7 is free. One scalar of the cycle is written to a lane of
    // it, the other is moved, and the lane read at the end completes the cycle.
    allocator->copyScratchRegister = {-1, 7};
    McInst* sa = Move(RegFile::Scalar, 0, Register(RegFile::Scalar, 1));
    McInst* sb = Move(RegFile::Scalar, 1, Register(RegFile::Scalar, 0));
    ASSERT_EQ(Sequence({sa, sb}, false), ScStatus::Ok);
    EXPECT_TRUE(body->FirstInst()->Is(McOp::VWritelaneB32));
    EXPECT_TRUE(body->LastInst()->Is(McOp::VReadlaneB32));
    // Borrowing a single lane still marks the whole vector register as used.
    EXPECT_TRUE(allocator->used.vector->TestBit(7));
}

// What the moves of a parallel copy compute: each destination gets what its source held before any of them ran.
struct RandomCopyCase {
    const char* name;
    bool scalars;
    bool vectors;
    // Scalar spare first, then vector spare, -1 for none. The spares are numbered 30 and 31, above
    // the ten registers that the moves work on, so they never clash with a source or a
    // destination.
    PerFile<int32_t> scratch;
};

constexpr RandomCopyCase kRandomCopyCases[] = {
    {"vectors with a spare", false, true, {-1, 30}},           {"vectors without a spare", false, true, {-1, -1}},
    {"scalars with a spare", true, false, {30, -1}},           {"scalars with a vector spare", true, false, {-1, 30}},
    {"scalars without any spare", true, false, {-1, -1}},      {"both files with spares", true, true, {30, 31}},
    {"both files, a vector spare only", true, true, {-1, 31}}, {"both files without any spare", true, true, {-1, -1}},
};

// Whether the scalar moves hold a cycle that neither a spare nor a constant can break.
bool HasStuckScalarCycle(const std::map<int32_t, int32_t>& scalarMoves, const std::set<int32_t>& constants) {
    for (const auto& [start, from] : scalarMoves) {
        int32_t at = start;
        // The step limit is needed because a walk can enter a cycle that does not contain its
        // start. With 2 from 0, 0 from 1 and 1 from 0, a walk from 2 alternates between 0 and 1
        // and never returns to 2. The cycle is found when the walk starts at 0.
        for (size_t steps = 0; steps <= scalarMoves.size(); ++steps) {
            const auto next = scalarMoves.find(at);
            // The walk ends where no register move writes the register, where the source is a
            // known constant that can replace the read, and at a move onto itself, which is
            // harmless when left as an identity copy.
            if (next == scalarMoves.end() || constants.contains(next->second) || next->second == at) {
                break;
            }
            at = next->second;
            if (at == start) {
                return true;
            }
        }
    }
    return false;
}

TEST(ParallelMovesRandom, EqualSimultaneousAssignment) {
    for (const RandomCopyCase& config : kRandomCopyCases) {
        // The seed is fixed and set anew for each configuration, so adding or changing one
        // configuration does not alter the trials of the others.
        std::mt19937 random(1234);
        for (int trial = 0; trial < 300; ++trial) {
            MoveBench f;
            f.allocator->copyScratchRegister = config.scratch;
            constexpr int32_t kRegs = 10;
            std::vector<RegFile> files;
            if (config.scalars)
                files.push_back(RegFile::Scalar);
            if (config.vectors)
                files.push_back(RegFile::Vector);

            std::set<int32_t> scalarConstants;
            for (RegFile file : files) {
                for (int32_t r = 0; r < kRegs; ++r) {
                    // About one register in eight is defined by a constant, so that some cycles
                    // can be broken by reading the constant. The scalar ones are noted because
                    // they decide whether a failure is expected.
                    if (random() % 8 == 0) {
                        f.ConstantRegister(file, r, 0x500u + static_cast<uint32_t>(r));
                        if (file == RegFile::Scalar)
                            scalarConstants.insert(r);
                    } else {
                        f.Register(file, r);
                    }
                }
            }
            // Permutations, with fan-outs and constants mixed in.
            std::vector<McInst*> moves;
            // It begins as the whole start state, so a register that no move writes is checked for
            // keeping its value.
            std::map<MoveRunner::Reg, uint32_t> expected = f.start.regs;
            std::map<int32_t, int32_t> scalarMoves;
            for (RegFile file : files) {
                std::vector<int32_t> perm(kRegs);
                std::iota(perm.begin(), perm.end(), 0);
                std::shuffle(perm.begin(), perm.end(), random);
                for (int32_t to = 0; to < kRegs; ++to) {
                    // Of ten picks, 0 leaves the register without a move, 1 moves a constant, 2
                    // makes a vector read a scalar when both files take part, 3 reads a random
                    // register, and the rest follow the permutation, which is what produces the
                    // cycles.
                    const uint32_t pick = random() % 10;
                    if (pick == 0) {
                        continue;
                    }
                    McInst* move;
                    uint32_t value;
                    if (pick == 1) {
                        value = 0x7700u + static_cast<uint32_t>(to);
                        // Move needs some operand as its source. Any existing one will do, because
                        // the immediate replaces it on the next line.
                        move = f.Move(file, to, f.defs.begin()->second);
                        move->SetSrcImm(0, value);
                    } else {
                        RegFile fromFile = file;
                        if (file == RegFile::Vector && config.scalars && pick == 2) {
                            fromFile = RegFile::Scalar;
                        }
                        // A random entry instead of the destination's own lets two destinations
                        // share a source, which gives fan-outs and chains that hang off a cycle.
                        const int32_t from = pick == 3 ? perm[static_cast<size_t>(random() % kRegs)] : perm[to];
                        move = f.Move(file, to, f.defs[{fromFile, from}]);
                        // The value comes from the start state, not from expected, which already
                        // contains results of earlier moves. This is what makes the assignment
                        // simultaneous.
                        value = f.start.regs[{fromFile, from}];
                        if (file == RegFile::Scalar)
                            scalarMoves[to] = from;
                    }
                    expected[{file, to}] = value;
                    moves.push_back(move);
                }
            }
            // The list order must not matter, so the moves are not handed over in the order of
            // their destinations.
            std::shuffle(moves.begin(), moves.end(), random);
            const ScStatus status = f.Sequence(moves, trial % 2 == 0);
            const bool anySpareForScalars = config.scratch.scalar >= 0 || config.scratch.vector >= 0;
            // Only scalars can get stuck, since vectors can always be exchanged. A vector spare is
            // enough to save the scalars too, through one of its lanes.
            const bool mustFail = !anySpareForScalars && HasStuckScalarCycle(scalarMoves, scalarConstants);
            SCOPED_TRACE(testing::Message() << config.name << ", trial " << trial);
            ASSERT_EQ(status, mustFail ? ScStatus::OutOfRegisters : ScStatus::Ok);
            // After an expected failure the block holds no complete sequence, so there is nothing
            // to run.
            if (mustFail) {
                continue;
            }
            MoveRunner run;
            run.regs = f.start.regs;
            run.Run(*f.body);
            ASSERT_EQ(run.fault, "");
            for (const auto& [reg, value] : expected) {
                EXPECT_EQ(run.regs[reg], value) << "register " << reg.second << " of file " << int(reg.first);
            }
            // Nothing else changes but the spare registers.
            for (const auto& [reg, value] : run.regs) {
                if (!expected.contains(reg)) {
                    // Expected already holds all ten registers of each file in play, so a further
                    // one can only be the spare of its file. Where the spare is -1 no register
                    // number matches, and any extra write fails the test.
                    EXPECT_EQ(reg.second, config.scratch[reg.first]);
                }
            }
            uint32_t placed = 0;
            for (const McInst* inst : f.body->Insts()) {
                // Counts the writes to the ten working registers. Saves go to a spare numbered 30
                // or above and are left out, while a lane read that ends a scalar cycle counts as
                // the move it completes.
                placed += inst->Is(McOp::SMovB32, McOp::VMovB32, McOp::VReadlaneB32) && inst->GetDst()->number < kRegs;
                EXPECT_FALSE(inst->Is(McOp::SXorB32));
            }
            // No move is lost or doubled, even when XORs did the work, because the moves they
            // replace stay in the block as identity copies.
            EXPECT_EQ(placed, moves.size());
            if (trial % 2 == 0) {
                EXPECT_TRUE(f.body->LastInst()->Is(McOp::SBranch));
            }
        }
    }
}

// Merges and phi copies as the allocation leaves them, in physical registers.
class CopyLowering : public testing::Test, public MoveBench {
protected:
    CopyLowering() {
        for (McBlock* block : func.Blocks()) {
            block->SetInfo(allocator->arena.New<McRaBlockInfo>(allocator->arena));
        }
        allocator->unit = allocator->arena.New<McRaUnitInfo>(allocator->arena, *main);
        // Scalar count first, then vector. The next new vector value is therefore number 40, which
        // the test of the phi copies' merge relies on.
        allocator->unit->valueCount = allocator->unit->livenessCount = {30, 40};
    }

    // Each call emits a new definition, even for a register that was asked for before. Vector(2,
    // 2) defines v2 and v3 as one operand of 8 bytes.
    McOperand* Vector(int32_t r, uint32_t dwords = 1) {
        McInst* def = McBuilder::AtEnd(entry).EmitInst(McOp::InitOpnd, {McDst::Fixed(Kind::VectorReg, r, 4 * dwords)});
        NewInstInfo(compiler, *def);
        return def->GetDst();
    }

    McInst* MergeInto(McDst to, std::initializer_list<McValue> parts) {
        McInst* merge = b.EmitInst(McOp::Merge, {to}, parts);
        NewInstInfo(compiler, *merge);
        ListMerge(*merge);
        return merge;
    }

    // The assertion requires a function that returns void, and when it fails it ends this helper
    // only, not the test that called it.
    void Lower() {
        ASSERT_EQ(compiler.RunGuarded([&] { LowerCopies(*allocator); }), ScStatus::Ok);
    }

    // A phi of `to` in the exit block, fed over the edge from the body by a copy of `from`.
    McInst* PhiFedFromBody(McDst to, McOperand* from) {
        McInst* phi = McBuilder::AtTop(exit).Phi(to);
        NewInstInfo(compiler, *phi);
        // The body must already have its terminator, so tests add the branch before they call
        // this. The copy starts out as a merge with a destination like the phi's own.
        McInst* copy =
            McBuilder::BeforeTerminator(body).EmitInst(McOp::Merge, {McDst::Like(*phi->GetDst())}, {McValue(from)});
        // The copy and the phi are tied together in three places: the link to the phi, the body's
        // list of phi copies, and the phi's source for this edge.
        NewInstInfo(compiler, *copy).linkedPhi = phi;
        RaInfo(*body).phiCopies.PushBack(copy);
        phi->AppendSrc(copy->GetDst());
        return phi;
    }
};

TEST_F(CopyLowering, AMergeGathersItsPartsBeforeItAndReadsThemThere) {
    // The merge builds v4 and v5 from v7 and v4. Its first part overwrites v4, which its second
    // part reads, so v5 has to be written before v4.
    McInst* merge = MergeInto(McDst::Fixed(Kind::VectorReg, 4, 8), {Vector(7), Vector(4)});
    Lower();
    const McInst* first = body->FirstInst();
    ASSERT_TRUE(first->Is(McOp::VMovB32));
    EXPECT_EQ(first->GetDst()->number, 5);
    EXPECT_EQ(first->GetSrcReg(0), 4);
    const McInst* second = first->Next();
    EXPECT_EQ(second->GetDst()->number, 4);
    EXPECT_EQ(second->GetSrcReg(0), 7);
    EXPECT_EQ(second->Next(), merge);
    // The merge keeps one source for each part, but both now name the moves' results, which lie in
    // the merge's own registers.
    ASSERT_EQ(merge->NumSrcs(), 2u);
    EXPECT_EQ(merge->GetSrc(0), second->GetDst());
    EXPECT_EQ(merge->GetSrc(1), first->GetDst());
    EXPECT_EQ(merge->sourcePos, (McSourcePos{-1, 0}));
}

TEST_F(CopyLowering, ZerosAreWrittenInPairs) {
    McInst* merge = MergeInto(McDst::Fixed(Kind::VectorReg, 0, 12), {0, 0, 0});
    Lower();
    // Of the three zeros, v0 and v1 are written by one 64-bit move and v2 is left for a single
    // one.
    const McInst* pair = body->FirstInst();
    ASSERT_TRUE(pair->Is(McOp::VMovB64));
    EXPECT_EQ(pair->GetDst()->size, 8);
    ASSERT_TRUE(pair->Next()->Is(McOp::VMovB32));
    EXPECT_EQ(pair->Next()->GetDst()->number, 2);
    EXPECT_EQ(merge->GetSrc(0), pair->GetDst());
    // The pair serves two sources of the merge: the first reads it at offset 0, the second at
    // offset 4.
    EXPECT_EQ(merge->GetSrcByteOffset(1), 4);
    EXPECT_EQ(merge->GetSrc(1), pair->GetDst());
    EXPECT_EQ(merge->GetSrc(2), pair->Next()->GetDst());
}

TEST_F(CopyLowering, DwordsInPlaceOrDeadGetNoMove) {
    McOperand* wide = Vector(0, 2);
    McInst* inPlace = MergeInto(McDst::Fixed(Kind::VectorReg, 0, 8), {McValue(wide).Dword(0), McValue(wide).Dword(1)});
    // The destination is v6 and v7, but v7 is marked dead below, so only v6 needs a move from v0.
    // The dead part goes on reading the old operand at offset 4.
    McInst* halfDead = MergeInto(McDst::Fixed(Kind::VectorReg, 6, 8), {McValue(wide).Dword(0), McValue(wide).Dword(1)});
    RaInfo(*halfDead).MarkDeadDstDword(0, 1);
    Lower();
    EXPECT_EQ(body->FirstInst(), inPlace);
    EXPECT_EQ(inPlace->GetSrc(0), wide);
    const McInst* move = inPlace->Next();
    ASSERT_TRUE(move->Is(McOp::VMovB32));
    EXPECT_EQ(move->GetDst()->number, 6);
    EXPECT_EQ(move->Next(), halfDead);
    EXPECT_EQ(halfDead->GetSrc(1), wide);
    EXPECT_EQ(halfDead->GetSrcByteOffset(1), 4);
}

TEST_F(CopyLowering, PhiCopiesBecomeMovesIntoThePhisRegisters) {
    // The branch comes first because the copies below are inserted in front of the terminator.
    const McInst* branch = b.Branch(McOp::SBranch, exit);
    McInst* wide = McBuilder::AtTop(exit).Phi(McDst::Fixed(Kind::VectorReg, 8, 8));
    McInst* settled = McBuilder::AtTop(exit).Phi(McDst::Fixed(Kind::ScalarReg, 4));
    NewInstInfo(compiler, *wide);
    NewInstInfo(compiler, *settled);
    McOperand* scalar = McBuilder::AtEnd(entry).EmitInst(McOp::InitOpnd, {McDst::Fixed(Kind::ScalarReg, 4)})->GetDst();
    // The wide phi is to get v8 and v9 from v2 and v3 through a merge. The settled one has s4 as
    // both its register and its source, so its copy has nothing to move.
    for (auto [phi, from] : {std::pair{wide, Vector(2, 2)}, std::pair{settled, scalar}}) {
        McInst* copy = McBuilder::BeforeTerminator(body).EmitInst(phi == wide ? McOp::Merge : McOp::SMovB32,
                                                                  {McDst::Like(*phi->GetDst())}, {McValue(from)});
        NewInstInfo(compiler, *copy).linkedPhi = phi;
        RaInfo(*body).phiCopies.PushBack(copy);
        phi->AppendSrc(copy->GetDst());
    }
    Lower();
    const McInst* low = body->FirstInst();
    ASSERT_TRUE(low->Is(McOp::VMovB32));
    EXPECT_EQ(low->GetDst()->number, 8);
    EXPECT_EQ(low->GetSrcReg(0), 2);
    const McInst* high = low->Next();
    EXPECT_EQ(high->GetDst()->number, 9);
    EXPECT_EQ(high->GetSrcByteOffset(0), 4);
    // A phi takes a single value per edge, so the two moves are gathered into one by a merge whose
    // destination is of the virtual kind.
    const McInst* merge = high->Next();
    ASSERT_TRUE(merge->Is(McOp::Merge));
    EXPECT_EQ(merge->GetDstKind(), Kind::VirtualVector);
    EXPECT_EQ(merge->GetSrc(0), low->GetDst());
    EXPECT_EQ(merge->GetSrc(1), high->GetDst());
    // No move for s4 stands between the merge and the branch; the settled phi reads the scalar's
    // definition directly.
    EXPECT_EQ(merge->Next(), branch);
    EXPECT_EQ(wide->GetSrc(0), merge->GetDst());
    EXPECT_EQ(settled->GetSrc(0), scalar);
    EXPECT_TRUE(RaInfo(*body).phiCopies.Empty());
}

TEST_F(CopyLowering, MovesTakeTheKindOfTheFirstDestination) {
    // Destination 1 is of the virtual kind: its dword 1 already holds v6 as the first destination's kind sees it.
    McInst* inPlace = MergeInto(McDst::Fixed(Kind::VectorReg, 4, 4), {Vector(7), Vector(6)});
    inPlace->SetDst(1, Kind::VirtualVector, 6, 4);
    // Here nothing is in place: v10 comes from v7 and v11 from v8. Both moves must have the
    // physical kind, although destination 1 is declared with the virtual one.
    McInst* moved = MergeInto(McDst::Fixed(Kind::VectorReg, 10, 4), {Vector(7), Vector(8)});
    moved->SetDst(1, Kind::VirtualVector, 11, 4);
    Lower();
    std::vector<std::pair<int32_t, Kind>> moves;
    for (const McInst* inst : body->Insts()) {
        if (inst->Is(McOp::VMovB32)) {
            moves.emplace_back(inst->GetDst()->number, inst->GetDstKind());
        }
    }
    // The first merge contributes v4 alone, since its v6 is already where it belongs.
    EXPECT_EQ(moves, (std::vector<std::pair<int32_t, Kind>>{
                         {4, Kind::VectorReg}, {10, Kind::VectorReg}, {11, Kind::VectorReg}}));
    EXPECT_EQ(inPlace->GetSrcReg(1), 6);
}

// A later destination of the other file keeps its own kind: its dword is moved by a vector move into a vector
// register, not written as the scalar register of that number.
TEST_F(CopyLowering, ADestinationOfTheOtherFileKeepsItsOwnKind) {
    McInst* input = McBuilder::AtEnd(entry).EmitInst(McOp::InitOpnd, {McDst::Fixed(Kind::ScalarReg, 7, 4)});
    NewInstInfo(compiler, *input);
    McInst* merge = MergeInto(McDst::Fixed(Kind::ScalarReg, 4, 4), {McValue(input->GetDst()), Vector(8)});
    merge->SetDst(1, Kind::VectorReg, 11, 4);
    Lower();
    std::vector<std::tuple<McOp, int32_t, Kind>> moves;
    for (const McInst* inst : body->Insts()) {
        if (inst->Is(McOp::SMovB32, McOp::VMovB32)) {
            moves.emplace_back(inst->Opcode(), inst->GetDst()->number, inst->GetDstKind());
        }
    }
    EXPECT_EQ(moves, (std::vector<std::tuple<McOp, int32_t, Kind>>{{McOp::SMovB32, 4, Kind::ScalarReg},
                                                                   {McOp::VMovB32, 11, Kind::VectorReg}}));
}

TEST_F(CopyLowering, OnlyPhysicalVectorZerosArePaired) {
    // Two zeros side by side would share one 64-bit move in a physical vector register, as
    // ZerosAreWrittenInPairs shows; the virtual kind rules that out.
    MergeInto(McDst::Fixed(Kind::VirtualVector, 0, 8), {0, 0});
    Lower();
    for (const McInst* inst : body->Insts()) {
        EXPECT_FALSE(inst->Is(McOp::VMovB64));
    }
}

TEST_F(CopyLowering, TheRemovalSetsAreTakenOutWhereverTheyStand) {
    McInst* elsewhere = McBuilder::AtEnd(exit).EmitInst(McOp::VMovB32, {McDst::Fixed(Kind::VectorReg, 3)}, {1});
    // The set belongs to the body, while the instruction stands in the exit block, so the removal
    // has to go by the instruction's own block.
    RaInfo(*body).removals.emplace(elsewhere->Id(), elsewhere);
    Lower();
    EXPECT_FALSE(elsewhere->IsLive());
    EXPECT_EQ(elsewhere->Block(), nullptr);
    EXPECT_EQ(exit->FirstInst(), nullptr);
}

TEST_F(CopyLowering, ABranchThatFeedsAPhiWritesThePhisRegister) {
    McInst* join = McBuilder::AtTop(exit).Phi(McDst::Fixed(Kind::ScalarReg, 6, 8));
    McInst* branch = b.Branch(McOp::SBranch, exit);
    branch->SetDst(0, Kind::VirtualScalar, 40, 8);
    // The branch is not in the body's list of phi copies. Its link to the phi is all that leads
    // from virtual register 40 to s6.
    NewInstInfo(compiler, *branch).linkedPhi = join;
    Lower();
    EXPECT_EQ(branch->GetDstKind(), Kind::ScalarReg);
    EXPECT_EQ(branch->GetDst()->number, 6);
    EXPECT_EQ(branch->GetDst()->size, 8);
}

TEST_F(CopyLowering, PhiCopiesOfRemovedOrPartlyDeadPhisAndTheMergesNumber) {
    b.Branch(McOp::SBranch, exit);
    McInst* gone = PhiFedFromBody(McDst::Fixed(Kind::VectorReg, 20, 4), Vector(2));
    // The phi is marked dead only after its copy is in place, as when a phi is removed while the
    // copies that feed it are still listed.
    gone->flags.Set(McFlag::Dead);
    // Fetched before lowering, to check afterwards what became of it.
    McInst* goneCopy = gone->SrcDef(0);
    McOperand* from = Vector(4, 2);
    McInst* halfDead = PhiFedFromBody(McDst::Fixed(Kind::VectorReg, 8, 8), from);
    RaInfo(*halfDead).MarkDeadDstDword(0, 1);
    Lower();
    // The block opens with the move into v8, so nothing was emitted for v20.
    const McInst* low = body->FirstInst();
    ASSERT_TRUE(low->Is(McOp::VMovB32));
    EXPECT_EQ(low->GetDst()->number, 8);
    const McInst* merge = low->Next();
    ASSERT_TRUE(merge->Is(McOp::Merge));
    EXPECT_EQ(merge->GetSrc(0), low->GetDst());
    // Dword 1 of the phi is dead, so v9 gets no move and the merge reads that half from the
    // original operand, at v5.
    EXPECT_EQ(merge->GetSrc(1), from);
    EXPECT_EQ(merge->GetSrcByteOffset(1), 4);
    EXPECT_TRUE(merge->Next()->Is(McOp::SBranch));
    // The merge is a new value of the last unit, two dwords wide.
    EXPECT_EQ(merge->GetDst()->number, 40);
    // Both counts go up by the two dwords of the merge, from 40 to 42, so the next value cannot
    // share a number with its second half.
    EXPECT_EQ(allocator->unit->valueCount.vector, 42u);
    EXPECT_EQ(allocator->unit->livenessCount.vector, 42u);
    EXPECT_EQ(halfDead->GetSrc(0), merge->GetDst());
    // The removed phi's copy goes without a trace.
    EXPECT_FALSE(goneCopy->IsLive());
    EXPECT_EQ(goneCopy->Block(), nullptr);
    // The dead phi is not rewritten: its source is still the result of the removed copy.
    EXPECT_EQ(gone->GetSrc(0), goneCopy->GetDst());
}

TEST_F(CopyLowering, APhiCopyOffTheEdgesOfItsPhiFailsTheCompile) {
    // The phi stands in the entry block and its copy in the body. The link, the list and the
    // source are set as in PhiFedFromBody, so it is the position alone that makes the lowering
    // fail.
    McInst* phi = McBuilder::AtTop(entry).Phi(McDst::Fixed(Kind::VectorReg, 8));
    NewInstInfo(compiler, *phi);
    McInst* copy = McBuilder::AtEnd(body).EmitInst(McOp::Merge, {McDst::Like(*phi->GetDst())}, {McValue(Vector(2))});
    NewInstInfo(compiler, *copy).linkedPhi = phi;
    RaInfo(*body).phiCopies.PushBack(copy);
    phi->AppendSrc(copy->GetDst());
    EXPECT_EQ(compiler.RunGuarded([&] { LowerCopies(*allocator); }), ScStatus::VerificationFailed);
}

// The records of a merge's dwords go to the moves that write them and to the instructions that define its sources,
// down through merges; constants take no part.
TEST_F(CopyLowering, TheRecordsOfAMergesPartsFollowItsDwords) {
    hwInfo.flags.Set(ShaderFlag::DebugInfo);
    compiler.backEnd.layout = ShaderRegLayout::Create(compiler);
    ScDebugInfoTracker& tracker = compiler.GetLayout().debugTracker;
    ASSERT_TRUE(tracker.IsEnabled());
    McOperand* low = Vector(1);
    McInst* pair = MergeInto(McDst::Fixed(Kind::VectorReg, 10, 8), {low, Vector(2)});
    // The triple covers v4 to v6: the constant 9 goes to v4, and the two dwords of the pair, v10
    // and v11, go to v5 and v6.
    McInst* triple = MergeInto(McDst::Fixed(Kind::VectorReg, 4, 12), {9, pair->GetDst()});
    const auto id = [](const McInst* inst) { return static_cast<int32_t>(inst->Id()); };
    using Record = ScDebugRecord;
    tracker.Record(id(triple), {.kind = Record::Kind::TwoWords, .ilRegister = 2});
    tracker.Record(id(triple), {.kind = Record::Kind::FourWords, .ilRegister = 4});
    tracker.Record(id(triple), 7, 0, 0);
    Lower();
    // The moves of the triple follow the pair in the order v4, v5, v6, so the constant comes first
    // and the move into v6 is two instructions further on.
    const McInst* constant = pair->Next();
    ASSERT_TRUE(constant->Is(McOp::VMovB32) && constant->SrcIsImm(0));
    EXPECT_EQ(tracker.EraseRecords(id(constant)), 2u);
    const McInst* third = constant->Next()->Next();
    ASSERT_EQ(third->GetDst()->number, 6);
    ASSERT_TRUE(tracker.FindFirst(id(third)));
    // Dword 2 lies beyond a two-word record, so only the four-word one reaches v6, as its part 2.
    // It is looked up before the next line erases it.
    EXPECT_EQ(*tracker.FindFirst(id(third)), (Record{.kind = Record::Kind::FourWords, .ilRegister = 4, .part = 2}));
    EXPECT_EQ(tracker.EraseRecords(id(third)), 1u);
    // The pair takes two records of each of its dwords, and hands them on to what writes its sources.
    EXPECT_EQ(tracker.EraseRecords(id(pair)), 4u);
    EXPECT_EQ(tracker.EraseRecords(id(pair->SrcDef(0))), 4u);
    // After lowering, the pair's first source is the move into v10. The records stop there and do
    // not go on to the definition of v1, which that move reads.
    EXPECT_EQ(tracker.EraseRecords(id(low->def)), 0u);
}

TEST_F(CopyLowering, TheScratchRegisterIsTheLowestFreeOne) {
    // The used scalars end just below s5, so s5 is the lowest free one. With every vector taken,
    // that file gets -1.
    allocator->used.scalar->SetRange(0, 5);
    allocator->used.vector->SetAll();
    Lower();
    EXPECT_EQ(allocator->copyScratchRegister.scalar, 5);
    EXPECT_EQ(allocator->copyScratchRegister.vector, -1);

    allocator->used.scalar->ClearAll();
    // The first lowering left its results in these fields, so both are set again before the second
    // one. The scalar file gets no spare this time even though all its registers are free, while
    // the undecided vector file gets its only free register, v3.
    allocator->copyScratchRegister = {McRegAllocator::kCopyScratchAfterCoalescing,
                                      McRegAllocator::kCopyScratchUndecided};
    allocator->used.vector->ClearBit(3);
    Lower();
    EXPECT_EQ(allocator->copyScratchRegister.scalar, -1);
    EXPECT_EQ(allocator->copyScratchRegister.vector, 3);
}

// The used set is the last unit's; a register that another routine keeps a value in does not serve a copy cycle.
TEST_F(CopyLowering, TheScratchRegisterIsNoneThatARoutineUses) {
    allocator->used.scalar->SetRange(0, 5);
    // The program may not have given main a signature yet, and an existing one is kept.
    if (!main->signature) {
        main->signature = func.NewSignature();
    }
    // s5 is free in the allocator's own used set, which alone would make it the choice. The
    // signature's set rules it out, so the answer moves on to s6.
    main->signature->usedRegs.scalar.SetBit(5);
    Lower();
    EXPECT_EQ(allocator->copyScratchRegister.scalar, 6);
}

}  // namespace
}  // namespace yub::test
