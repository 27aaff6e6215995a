/*
 * Checks single machine instructions: their operand records, source slices and modifiers, cloning,
 * phi analysis, encoding size, pattern matching and visitor dispatch. The tests make instructions
 * in a small program, either detached by opcode or placed in a block through the builder, then
 * change them and often compare the printed text. An operand record is shared by the instruction
 * that defines it and those that read it, so several tests alter one side and look at the other.
 * Where a rewrite touches a whole block, the verifier is run as well.
 */
#include <gtest/gtest.h>

#include "compiler/mc/inst/pattern_leeway.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mc/visitor.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;
using Kind = McOperandKind;

// GoogleTest builds a new fixture, and with it a new program, for each test. Register numbers
// therefore start again from zero, which lets the tests compare printed text exactly.
class McInstTest : public testing::Test, public test::McProgram {};

TEST_F(McInstTest, EveryOpcodeButTheUnknownOneCanBeMadeClonedAndPrinted) {
    // The unknown opcode has no class, but its attempt uses up an id all the same.
    const uint32_t before = Create(VNop)->Id();
    EXPECT_EQ(Create(ScOpUnknown), nullptr);
    EXPECT_EQ(Create(VNop)->Id(), before + 2);

    for (const McOpInfo& row : McOpcodeTable) {
        McInst* inst = Create(row.opcode);
        ASSERT_EQ(inst == nullptr, row.opcode == ScOpUnknown) << row.mnemonic;
        if (!inst || inst->Is(ScOpndTable)) {
            continue;
        }
        McInst* clone = inst->CloneWithFreshRegs(compiler);
        EXPECT_NE(clone->Id(), inst->Id());
        // These instructions were made without operands, so there are no register numbers in which
        // a clone could differ.
        EXPECT_EQ(PrintMc(*clone), PrintMc(*inst));
        EXPECT_TRUE(inst->FitsPatternNode(*clone, {}, isa)) << row.mnemonic;
        EXPECT_EQ(inst->IsVectorAlu(), std::string_view(row.mnemonic).starts_with("v_")) << row.mnemonic;
        // The two units exclude each other, but an instruction may belong to neither.
        EXPECT_FALSE(inst->IsVectorUnit() && inst->IsScalarUnit()) << row.mnemonic;
    }
}

TEST_F(McInstTest, ReadersFollowTheirOperandWhenItIsRenamedOrTakenOver) {
    McValue x = b.Move(1);
    McInst* first = b.Last();
    b.Not(x);
    McInst* reader = b.Last();
    // The operand record is rewritten in place, so the reader, which holds the same record, shows
    // v7 without being touched.
    first->SetDst(0, Kind::VectorReg, 7, 4);
    EXPECT_EQ(PrintMc(*reader), "%v1 = v_not_b32 v7");

    McInst* second = Create(VMovB32);
    // Taking over the record makes second its definition and removes it from first, so a value
    // keeps a single definition and its readers need no update.
    second->SetDstOperand(0, x.operand);
    EXPECT_EQ(reader->SrcDef(0), second);
    EXPECT_EQ(first->NumDsts(), 0u);

    // An index past the single result gives that result. Setting result 2 then leaves result 1 as
    // a gap, which prints as null and counts towards the three.
    EXPECT_EQ(second->GetDst(3), x.operand);
    second->SetDst(2, Kind::Vcc, 0, 8);
    EXPECT_EQ(PrintMc(*second), "v7, null, vcc = v_mov_b32");
    EXPECT_EQ(second->NumDsts(), 3u);
}

TEST_F(McInstTest, InternedOperandsAreSharedAndNeverRewritten) {
    auto* table = Create(ScOpndTable)->As<McOperandTableInst>();
    McOperand* operand = table->InternOperand(Kind::VectorReg, 3, 4);
    // The key is the kind and the number, not the size: asking for register 3 with 8 bytes returns
    // the record made with 4, while a scalar register 3 gets a record of its own.
    EXPECT_EQ(table->InternOperand(Kind::VectorReg, 3, 8), operand);
    EXPECT_NE(table->InternOperand(Kind::ScalarReg, 3, 4), operand);

    McInst* inst = Create(VMovB32);
    inst->SetDstOperand(0, operand);
    // Other instructions may hold the interned record, so setting the result has to give this
    // instruction a new one instead of rewriting it. The definition also stays with the table,
    // unlike that of an ordinary operand that is taken over.
    EXPECT_NE(inst->SetDst(0, Kind::VectorReg, 9, 4), operand);
    EXPECT_EQ(operand->number, 3);
    EXPECT_EQ(operand->def, table);
}

TEST_F(McInstTest, ConstantsArePrivateAndTheirSlicesAreConstants) {
    McInst* source = Create(VMovB64);
    source->SetSrcImm64(0, 0x11228344'55667788);
    // Offsets count bytes from the low end. Offset 4 with size 2 picks 0x8344; its top bit is set,
    // so sign extension gives 0xFFFF8344, filled to 32 bits and not to 64. Offset 1 with size 1
    // picks 0x77, whose top bit is clear, so the sign changes nothing.
    const struct {
        uint32_t offset, size;
        McExtension extension;
        uint64_t bits;
    } cases[] = {{0, 8, McExtension::None, 0x11228344'55667788},
                 {4, 4, McExtension::None, 0x11228344},
                 {4, 2, McExtension::Zero, 0x8344},
                 {4, 2, McExtension::Sign, 0xFFFF8344},
                 {1, 1, McExtension::Sign, 0x77}};
    for (const auto& c : cases) {
        McInst* inst = Create(VMovB32);
        inst->SetSrcSlice(0, source->GetSrc(0), c.offset, c.size, c.extension);
        EXPECT_NE(inst->GetSrc(0), source->GetSrc(0));
        EXPECT_EQ(inst->SrcImm64(0), c.bits);
        // The slice has already been worked into the value, so no offset may remain, or it would
        // be applied twice.
        EXPECT_EQ(inst->GetSrcByteOffset(0), 0);
    }

    // A constant copied over a constant goes into the record that the source has, which its holders see.
    McInst* inst = Create(VMovB32);
    inst->SetSrcImm(0, 1);
    const McOperand* held = inst->GetSrc(0);
    inst->SetSrc(0, source->GetSrc(0));
    EXPECT_EQ(inst->GetSrc(0), held);
    EXPECT_EQ(held->bits, 0x11228344'55667788u);
    EXPECT_EQ(inst->GetSrcAccessSize(0), 8);
}

TEST_F(McInstTest, ModifiersTravelWithTheirSources) {
    McValue x = Input(McDst::Vector(8));
    b.Emit(VMadI32I24, x.Lo().Neg(), x.Hi().Abs(), x.Hi().Byte(1, McExtension::Sign));
    McInst* mad = b.Last();
    EXPECT_EQ(PrintMc(*mad), "%v1 = v_mad_i32_i24 -%v0:8[0:4], |%v0:8[4:4]|, sext(%v0:8[5:1])");

    McInst* copy = Create(VAddU32);
    // Source 2 of the multiply-add goes to place 0 and source 0 to place 1. The slice, the
    // extension and the sign modifiers come along, both here and in the swap.
    copy->CopySrcFrom(0, *mad, 2);
    copy->CopySrcFrom(1, *mad, 0);
    EXPECT_EQ(PrintMc(*copy), "v_add_u32 sext(%v0:8[5:1]), -%v0:8[0:4]");
    copy->SwapSrcs(0, 1);
    EXPECT_EQ(PrintMc(*copy), "v_add_u32 -%v0:8[0:4], sext(%v0:8[5:1])");

    // Removing the middle source moves the last one down to index 1 with its modifiers, and the
    // steps below work on it there.
    mad->RemoveSrc(1);
    EXPECT_EQ(PrintMc(*mad), "%v1 = v_mad_i32_i24 -%v0:8[0:4], sext(%v0:8[5:1])");

    McInst* constant = Create(VMovB32);
    constant->SetSrcImm(0, 0x8000);
    // Offset 5 lay in the upper half of the eight-byte register, so it is set to 1 to fall inside
    // the constant. Byte 1 of 0x8000 is 0x80, and the sign extension that the source kept turns it
    // into 0xffffff80.
    mad->SetSrcByteOffset(1, 1);
    mad->ReplaceSrcKeepSlice(1, constant->GetSrc(0));
    EXPECT_EQ(PrintMc(*mad), "%v1 = v_mad_i32_i24 -%v0:8[0:4], 0xffffff80");
}

// A slice of an immediate is extended as its reader asks, and a sign modifier on an immediate acts on the top bit of
// the width the source is read at, then leaves the source.
TEST_F(McInstTest, ModifiersOfAnImmediateGoIntoItsValue) {
    EXPECT_EQ(ExtractSubDwordValue(0x80ff, McExtension::Sign, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ExtractSubDwordValue(0x80ff, McExtension::Zero, 1, 1), 0x80u);
    EXPECT_EQ(ExtractSubDwordValue(0x8000, McExtension::Sign, 0, 2), 0xFFFF8000u);
    EXPECT_EQ(ExtractSubDwordValue(0x8000, McExtension::Zero, 0, 2), 0x8000u);

    struct Case {
        McOp op;
        uint64_t value;
        bool negate;
        bool abs;
        uint64_t folded;
    };
    // The absolute value is taken first and the negation second: 0xbf800000 with both becomes
    // 0x3f800000 and then 0xbf800000 again. The width decides which bit is the sign. For the
    // 16-bit add that is bit 15, so 0x1234bc00 becomes 0x12343c00 and its upper half stays.
    const Case cases[] = {
        {VAddF16, 0x3c00, true, false, 0xbc00},         {VAddF16, 0x3c00, true, true, 0xbc00},
        {VAddF16, 0x1234bc00, false, true, 0x12343c00}, {VAddF32, 0xbf800000, true, true, 0xbf800000},
        {VAddF32, 0xbf800000, false, true, 0x3f800000}, {VAddF64, 0x3ff0000000000001, true, false, 0xbff0000000000001},
    };
    for (const Case& c : cases) {
        McInst* add = Create(c.op);
        if (c.op == VAddF64) {
            add->SetSrcImm64(0, c.value);
        } else {
            add->SetSrcImm(0, static_cast<uint32_t>(c.value));
        }
        add->SetSrcNegated(0, c.negate);
        add->SetSrcAbs(0, c.abs);
        add->FoldSrcModifiersToConst(0);
        const uint64_t got = c.op == VAddF64 ? add->SrcImm64(0) : add->SrcImm(0);
        EXPECT_EQ(got, c.folded) << PrintMc(*add);
        EXPECT_FALSE(add->SrcNegated(0) || add->SrcAbs(0)) << PrintMc(*add);
    }
}

// A phi carries one value when every entry that is present and not its own result reads the same operand at the same
// bytes, or immediates of one value; the answer is the first such entry.
TEST_F(McInstTest, APhiCarriesOneValueOnlyWhenEveryOtherEntryAgrees) {
    const McValue x = Input();
    const McValue y = Input();
    const McValue pair = Input(McDst::Vector(8));
    McBlock* join = func.BuildIfElseSkeleton(body, nullptr)->end;
    McBuilder at = McBuilder::AtEnd(join);
    struct Case {
        std::vector<McValue> srcs;
        int self;  // An entry set to the phi's own result, or -1.
        int unique;
    };
    // Two immediates of 5 agree although each is an entry of its own, while the two halves of one
    // register do not, because their bytes differ. In the sixth case entry 0 is the phi itself and
    // is passed over, so the answer is 1. In the seventh nothing else is left, so it is -1.
    const Case cases[] = {
        {{}, -1, -1},
        {{x, y}, -1, -1},
        {{pair.Lo(), pair.Hi()}, -1, -1},
        {{McValue(5), McValue(5)}, -1, 0},
        {{McValue(5), McValue(6)}, -1, -1},
        {{x, x}, 0, 1},
        {{x}, 0, -1},
        {{x, x}, -1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        McInst* phi = c.srcs.empty()       ? at.Phi(McDst::Vector())
                      : c.srcs.size() == 1 ? at.Phi(McDst::Vector(), {c.srcs[0]})
                                           : at.Phi(McDst::Vector(), {c.srcs[0], c.srcs[1]});
        if (c.self >= 0) {
            // The phi can only be made to read itself once it exists, so this entry is overwritten
            // after the phi has been built with an ordinary value.
            phi->SetSrcSlice(static_cast<uint32_t>(c.self), phi->GetDst(), 0, 4);
        }
        EXPECT_EQ(phi->UniquePhiSource(), c.unique) << i << ": " << PrintMc(*phi);
    }
    // Absent entries count for nothing: the answer is the first entry that is present.
    McInst* gaps = at.Phi(McDst::Vector(), {x, x});
    gaps->SetSrc(0, nullptr);
    EXPECT_EQ(gaps->UniquePhiSource(), 1);
    gaps->SetSrc(1, nullptr);
    EXPECT_EQ(gaps->UniquePhiSource(), -1);
}

TEST_F(McInstTest, ClonesKeepFieldsAndGetTheirOwnRegisters) {
    auto* load =
        b.EmitAs<McTbufferInst>(TbufferLoadFormatXy, {McDst::Vector()}, {Input(), 0, Input(McDst::Scalar(16))});
    load->offset = 12;
    load->format = HwDataFormat::X32Y32;
    // The first kind of clone keeps the result register and prints the same. The second takes a
    // new result register, %v2, but goes on reading the same sources, and both keep the offset and
    // the format.
    EXPECT_EQ(PrintMc(*load->CloneWithOperands(compiler)), PrintMc(*load));
    EXPECT_EQ(PrintMc(*load->CloneWithFreshRegs(compiler)),
              "%v2:8 = tbuffer_load_format_xy %v0, 0, %s0:16 offset:12 offen format:11");

    func.NewStackObject()->size = 24;
    McInst* object = b.EmitInst(InitOpnd, {McDst::Fixed(Kind::StackObject, 0, 24)});
    // For a result that is a stack object, fresh means a new object: the clone names stack1 with
    // the same size of 24.
    EXPECT_EQ(PrintMc(*object->CloneWithFreshRegs(compiler)), "stack1:24 = init_opnd");
}

TEST_F(McInstTest, FloatModesFollowTheOptions) {
    compiler.ClearEnabledFlag(Option::KeepF32Denormals);
    compiler.SetEnabledFlag(Option::KeepF64Denormals);
    // Flushing is on for f32 and off for f64, so a conversion takes its two halves from different
    // options. From f64 to f32 the input is kept and the output flushed; the other way round it is
    // the reverse.
    const std::pair<McOp, DenormMode> cases[] = {{VAddU32, DenormMode::FlushBoth},
                                                 {VAddF32, DenormMode::FlushBoth},
                                                 {VAddF64, DenormMode::AllowBoth},
                                                 {VCvtF32F64, DenormMode::FlushOutputOnly},
                                                 {VCvtF64F32, DenormMode::FlushInputOnly}};
    for (auto [opcode, mode] : cases) {
        EXPECT_EQ(Create(opcode)->AsVectorAlu()->denormMode, mode) << Mnemonic(opcode);
    }
    EXPECT_EQ(test::McProgram(13).Create(VAddF16)->AsVectorAlu()->denormMode, DenormMode::Any);
}

TEST(DenormModeTest, MatchingAndCombiningGiveTheKnownTables) {
    // The row is the first mode and the column the second. Row 4, for example, is satisfied by
    // modes 4, 5, 7 and 9. Mode 5 satisfies each row except row 0, while row 5 is satisfied by
    // mode 5 alone.
    const char* const satisfies[] = {"1000000000", "0100011010", "0010011001", "0001010110", "0000110101",
                                     "0000010000", "0000011000", "0000010100", "0000010010", "0000010001"};
    const char* const anyInput = "5100056080";
    const char* const flushInput = "8100081080";
    const char* const never = "0000000000";
    // Each digit is the number of the resulting mode. The order of the arguments matters:
    // combining 0 with 1 gives 1, but 1 with 0 gives 8.
    const char* const combined[] = {anyInput, flushInput, never,    flushInput, never,
                                    anyInput, anyInput,   anyInput, flushInput, never};
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            EXPECT_EQ(SatisfiesDenormMode(DenormMode(a), DenormMode(b)), satisfies[a][b] == '1') << a << " " << b;
            EXPECT_EQ(int(CombineFloatModes(DenormMode(a), DenormMode(b))), combined[a][b] - '0') << a << " " << b;
        }
    }
}

TEST_F(McInstTest, TheCompactEncodingIsChosenOnlyWhereItFits) {
    McValue v = Input(), s = Input(McDst::Scalar());
    McDst vcc = McDst::Fixed(Kind::Vcc);
    // The argument is there only to be evaluated: it emits the instruction before the body of the
    // lambda asks for the last one.
    auto needsFull = [&](auto) { return b.LastVop()->NeedsFullForm(isa); };
    auto compare = [&](const McDst& dst, const McValue& left, const McValue& right) {
        b.EmitInst(VCmpF32, {dst}, {left, right})->SetConditionCode(McCond::Less);
        return b.LastVop()->NeedsFullForm(isa);
    };
    EXPECT_FALSE(needsFull(b.AddF32(s, v)));
    // Only the first source of the compact add may be scalar, so swapping the operands of the line
    // above costs the full form.
    EXPECT_TRUE(needsFull(b.AddF32(v, s)));
    EXPECT_TRUE(needsFull(b.AddF32(v, v.Neg())));
    // The half-register read is encoded in an extension word behind the compact form, and that
    // word can also hold the negation, which on its own needed the full form in the line above.
    EXPECT_FALSE(needsFull(b.AddF32(v.Neg(), v.Half(1))));
    EXPECT_TRUE(needsFull(b.AddCarry(v, v)));
    EXPECT_FALSE(needsFull(b.EmitInst(VAddCoU32, {McDst::Vector(), vcc}, {v, v})));
    EXPECT_TRUE(needsFull(b.MadF32(v, v, v)));
    // A scalar second source is no obstacle here, since a comparison can be turned round to put it
    // first. Two scalars leave no vector register for the second place, and a result outside vcc
    // has no field in the compact form.
    EXPECT_FALSE(compare(vcc, v, s));
    EXPECT_TRUE(compare(vcc, s, s));
    EXPECT_TRUE(compare(McDst::LaneMask(), v, v));
    // A class test has no form with its sources the other way round, so only its first source may be scalar.
    EXPECT_FALSE(needsFull(b.EmitInst(VCmpClassF32, {vcc}, {s, v})));
    EXPECT_TRUE(needsFull(b.EmitInst(VCmpClassF32, {vcc}, {v, s})));
}

TEST_F(McInstTest, PatternsMatchUpToTheirLeeway) {
    McValue x = Input();
    b.AddF32(x, x);
    McVopInst* pattern = b.LastVop();
    b.AddF32(x, x.Neg());
    McVopInst* candidate = b.LastVop();
    candidate->clamp = true;

    McPatternLeeway leeway;
    EXPECT_FALSE(pattern->FitsPatternNode(*candidate, leeway, isa));
    // This compares source 0 of the pattern with source 1 of the candidate, as a matcher does when
    // it tries the operands the other way round. Source 1 carries the negation, so it fails until
    // a leeway allows it.
    EXPECT_FALSE(pattern->SrcModifiersMatch(0, *candidate, 1, leeway));
    leeway.fields.Set(McField::Clamp);
    // The leeway names the pattern's source, which the candidate holds at its other one.
    leeway.Allow(1, McSrcField::Negate);
    EXPECT_TRUE(pattern->FitsPatternNode(*candidate, leeway, isa));
    EXPECT_FALSE(pattern->SrcModifiersMatch(0, *candidate, 1, leeway));
    leeway.Allow(0, McSrcField::Negate);
    EXPECT_TRUE(pattern->SrcModifiersMatch(0, *candidate, 1, leeway));
    // The flag on the candidate stops the fit, although the leeway is the same that let the pair
    // through a moment ago.
    candidate->flags.Set(McFlag::Required);
    EXPECT_FALSE(pattern->FitsPatternNode(*candidate, leeway, isa));
}

TEST_F(McInstTest, APatternFitsOnlyCandidatesThatAdmitEveryFloatModeItAdmits) {
    McValue x = Input();
    b.AddF32(x, x);
    McVopInst* pattern = b.LastVop();
    b.AddF32(x, x);
    McVopInst* candidate = b.LastVop();
    // Columns are the candidate's mode, 0 to 9.
    const std::pair<DenormMode, const char*> cases[] = {{DenormMode::FlushBoth, "0100011010"},
                                                        {DenormMode::Any, "0000010000"},
                                                        {DenormMode::FlushOutput, "0000011000"},
                                                        {DenormMode::AllowBoth, "0000110101"},
                                                        {DenormMode::Unset, "1000000000"}};
    for (auto [mode, fits] : cases) {
        pattern->denormMode = mode;
        for (int m = 0; m < 10; ++m) {
            candidate->denormMode = DenormMode(m);
            EXPECT_EQ(pattern->FitsPatternNode(*candidate, {}, isa), fits[m] == '1') << int(mode) << " " << m;
        }
    }
    // An opcode that ignores the mode fits whatever the two modes are.
    b.Emit(VAddU32, x, x);
    McVopInst* integer = b.LastVop();
    integer->denormMode = DenormMode::FlushBoth;
    b.Emit(VAddU32, x, x);
    b.LastVop()->denormMode = DenormMode::AllowBoth;
    EXPECT_TRUE(integer->FitsPatternNode(*b.LastVop(), {}, isa));
}

TEST_F(McInstTest, VisitorsCatchWholeFamilies) {
    // Each override only notes its family and does not call its base, so forwarding from the
    // method of a single opcode ends at the first override it reaches. An empty string means that
    // none was reached.
    struct Recorder : McInstVisitor {
        void VisitVectorAlu(McVopInst&) override { seen = "valu"; }
        void VisitVop3(McVopInst&) override { seen = "vop3"; }
        void VisitSopp(McInst&) override { seen = "sopp"; }
        void VisitVectorMemoryFamily(McOrderedInst&) override { seen = "vmem"; }
        void VisitBufferFamily(McBufferInst&) override { seen = "buffer"; }
        void VisitPseudo(McInst&) override { seen = "pseudo"; }
        std::string seen;
    };
    const std::pair<McOp, const char*> cases[] = {
        {VReadlaneB32, "valu"}, {VReceivelaneB32, "vop3"}, {SCbranchScc0, "sopp"},          {SNop, "sopp"},
        {Fence, "vmem"},        {GlobalLoadDword, "vmem"}, {TbufferStoreFormatX, "buffer"}, {StackAlloc, "pseudo"},
        {ImageLoad, ""},        {ScOpndTable, ""}};
    for (auto [opcode, family] : cases) {
        // A new recorder for each opcode keeps a name left by the opcode before from hiding one
        // that reaches no override.
        Recorder recorder;
        Create(opcode)->Accept(recorder);
        EXPECT_EQ(recorder.seen, family) << Mnemonic(opcode);
    }
}

TEST_F(McInstTest, AReceiveBecomesAMaskedSelect) {
    McValue received = b.Emit(VReceivelaneB32, Input(), 5, 9, Input(McDst::LaneMask()));
    auto* receive = b.Last()->As<McReceiveLaneInst>();
    b.Not(received);
    // The activity test comes first because the mask is computed from it: %m2 holds the lanes that
    // are in %m0 or not in %m1. The select then takes over the old result %v1 and the receive
    // moves to the new %v4, so the v_not_b32 that follows needs no change.
    McInst* active = receive->BuildLaneActiveBefore();
    receive->BuildCndMaskAfter(active, receive->BuildMaskOrNotBefore(active));
    EXPECT_EQ(PrintMc(*body), R"(B1  preds: B0  succs: B2
  %m1, %v3:8 = lane_active 5
  %m2 = s_orn2_b64 %m0, %m1
  %v4 = v_receivelane_b32 %v0, 5, 9, %m0
  %v1 = v_cndmask_b32 %m2, %v4, 9
  %v2 = v_not_b32 %v1
)");
    EXPECT_EQ(VerifyMc(func), "");
}

TEST_F(McInstTest, ReplacingKeepsReadersAndMarks) {
    McValue x = Input();
    McValue quotient = b.Emit(VDivU32, x, 4);
    McInst* divide = b.Last();
    McValue rest = b.Emit(VModU32, x, 1);
    McInst* modulo = b.Last();
    b.AddU32(quotient, rest);
    func.MarkInst(divide);

    McBuilder at = McBuilder::Before(divide);
    // Dividing by 4 equals a shift right by 2. The shift takes over %v1, so the add keeps its
    // operand, and the mark moves from the divide to the shift.
    EXPECT_TRUE(func.IsMarked(at.Replace(divide, at.Shr(x, 2))));
    // A remainder of division by 1 is 0 for any input. Given a constant instead of an instruction,
    // the replacement makes a move that defines %v2.
    McBuilder::Before(modulo).Replace(modulo, 0);
    EXPECT_EQ(PrintMc(*body), R"(B1  preds: B0  succs: B2
  %v1 = v_lshr_b32 %v0, 2
  %v2 = v_mov_b32 0
  %v3 = v_add_u32 %v1, %v2
)");
    EXPECT_EQ(VerifyMc(func), "");
}

// The debug lines name only the instructions that stand for a place in the source.
TEST_F(McInstTest, RealInstructionsArePlacedAndNotPseudoOps) {
    const std::pair<McOp, bool> kCases[] = {
        {VAddU32, true},   {Phi, false},       {InitArgs, false}, {InitRetAddr, false}, {SysInput, false},
        {TermOpnd, false}, {RetValues, false}, {SWaitcnt, false}, {Undefined, false},   {Ret, true},
    };
    for (const auto& [opcode, real] : kCases) {
        EXPECT_EQ(Create(opcode)->IsRealInst(), real) << OpInfo(opcode).mnemonic;
    }
    McInst* added = Create(VAddU32);
    // The place counts as well as the opcode: the same add that was real above is not real once
    // its position says that it was generated.
    added->sourcePos = McSourcePos::Generated();
    EXPECT_FALSE(added->IsRealInst());
}

// The last init_args and init_ret_addr of the entry block, and the last ret_values of the exit block.
TEST_F(McInstTest, ThePrologueIsFoundInTheEntryAndExitBlocks) {
    McBuilder top = McBuilder::AtEnd(entry);
    top.EmitInst(InitArgs, {});
    McInst* args = top.EmitInst(InitArgs, {});
    McInst* returnAddress = top.EmitInst(InitRetAddr, {McDst::Scalar(8)});
    McPrologueInsts found = McFunc::FindPrologueInsts(*main);
    EXPECT_EQ(found.initArgs, args);
    EXPECT_EQ(found.initRetAddr, returnAddress);
    // The exit block holds no ret_values yet, and the missing part is reported as null.
    EXPECT_EQ(found.retValues, nullptr);

    McBuilder bottom = McBuilder::AtEnd(exit);
    bottom.EmitInst(RetValues, {});
    McInst* values = bottom.EmitInst(RetValues, {});
    EXPECT_EQ(McFunc::FindPrologueInsts(*main).retValues, values);
}

}  // namespace
}  // namespace yub::sc
