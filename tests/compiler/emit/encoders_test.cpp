/*
 * Checks what words the compiler's encoders write, mostly for one instruction at a time and
 * without the rest of the assemble pass. A test emits instructions into a block of a
 * hand-allocated program, encodes that block and compares the words with fixed numbers, with what
 * the low-level encoder writes when told the exact form, or with what the simulator's decoder
 * makes of them. Each encoding uses a new assembler, but the register layout and the compiler
 * options are those of the program, so a test sets them before it encodes and reads reports from
 * the layout afterwards.
 */
#include "compiler/emit/steps.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/region.h"
#include "compiler/mcpasses/loops/counted_loops.h"
#include "sim/gpu/isa/decoder.h"
#include "sim/gpu/isa/disassembler.h"
#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {
namespace {

using Words = std::vector<uint32_t>;

McDst Fixed(McOperandKind kind, int32_t number = 0, uint32_t size = 0) {
    return McDst::Fixed(kind, number, size);
}

// Rounds up and gives at least 1: 0 and 2 bytes take one register, 8 take two and 16 take four.
uint32_t Dwords(uint32_t bytes) {
    return std::max(1u, (bytes + 3) / 4);
}

// Encodes instructions by themselves, each in a block of its own, without the rest of the assemble pass.
class SingleInsts {
public:
    explicit SingleInsts(uint32_t generation = 15, ShaderStage stage = ShaderStage::Compute) : p(generation, stage) {}

    // The sizes here are in bytes, unlike those of Vgpr and Sgpr: V(2, 8) is v2 and v3.
    McValue V(int32_t reg, uint32_t bytes = 4) { return p.Input(Vgpr(reg, Dwords(bytes))); }
    McValue S(int32_t reg, uint32_t bytes = 4) { return p.Input(Sgpr(reg, Dwords(bytes))); }
    McValue Vcc() { return p.Input(Fixed(McOperandKind::Vcc)); }

    // Blocks go in before the exit in the order of the calls, so of two new blocks the later one
    // directly follows the earlier.
    McBuilder NewBlock() {
        McBlock* block = p.func.NewBlockBefore(p.exit);
        block->region = p.main;
        return McBuilder::AtEnd(block);
    }

    // The words of the block, and whether they were encoded without error.
    std::pair<Words, bool> Encode(McBlock* block) {
        // The assembler is new on each call, so register counts and failures start afresh. Its
        // layout is the one that tests reach through p.assembler, which lets them add scratch
        // before encoding and read colour patches after it.
        McAssembler assembler(p.compiler);
        McInstEncoder encoders(assembler);
        Arena& arena = p.compiler.GetPassArena();
        // The block needs its code record before the visits, because the words are written into
        // it.
        block->SetInfo(arena.New<McBlockCode>(arena, p.isa));
        assembler.BeginBlock(block);
        for (McInst* inst : block->Insts()) {
            inst->Accept(encoders);
        }
        const ArenaVector<uint32_t>& words = McBlockCode::Of(block).words;
        // Kept here because the assembler ends with this method.
        vgprCount = assembler.vgprCount;
        return {Words(words.begin(), words.end()), !assembler.Failed()};
    }
    Words WordsOf(McInst* inst) {
        // Encodes the whole block that holds the instruction, so the words of those before it are
        // included.
        auto [words, encoded] = Encode(inst->Block());
        EXPECT_TRUE(encoded) << PrintMc(*inst->Block());
        return words;
    }

    // Every instruction of the words.
    std::vector<sim::DecodedInst> Decode(std::span<const uint32_t> words) const {
        std::vector<sim::DecodedInst> insts;
        // Each step goes on by the length of the instruction just decoded. On an error that length
        // is unknown, so the loop stops and returns what it has.
        for (uint32_t at = 0; at < words.size();) {
            auto [inst, error] = sim::Decode(p.isa.Generation(), words.subspan(at));
            if (!inst) {
                ADD_FAILURE() << error << " at word " << at << ":\n"
                              << sim::DisassembleProgram(p.isa.Generation(), words);
                break;
            }
            at += inst->wordCount;
            insts.push_back(*inst);
        }
        return insts;
    }

    AllocatedProgram p;
    uint32_t vgprCount = 0;  // Of the last encoding.
};

// Emits `op` with operands that suit its kind; null for opcodes that stand for other instructions.
McInst* EmitSample(SingleInsts& s, McBuilder b, McOp op) {
    using K = McKind;
    const McOpInfo& info = OpInfo(op);
    // Opcodes without a destination size, and those below a dword, still get one whole register.
    const uint32_t dstBytes = std::max<uint32_t>(info.dstSize, 4);
    // Gives 8 bytes for a source of 8 and 4 bytes for any other width.
    const auto width = [&](uint32_t i) { return std::max(info.SrcWidth(i), 4u) == 8 ? 8u : 4u; };
    // Sources are four registers apart, v2, v6, v10 for vectors and s12, s16, s20 for scalars, so
    // that wide ones do not overlap each other.
    const auto vector = [&](uint32_t i) { return s.V(int32_t(2 + 4 * i), width(i)); };
    const auto scalar = [&](uint32_t i) { return s.S(int32_t(12 + 4 * i), width(i)); };
    const McDst vdst = Vgpr(16, Dwords(dstBytes));
    const McDst sdst = Sgpr(8, Dwords(dstBytes));
    McInst* inst = nullptr;
    const auto emit = [&](std::initializer_list<McDst> dsts) { return inst = b.EmitInst(op, dsts); };
    // Fills from the first source that is not there yet up to the fixed count, so sources beyond
    // the count are left to the case.
    const auto fill = [&](auto&& value) {
        for (uint32_t i = inst->NumSrcs(); i < inst->FixedSrcCount(); ++i) {
            inst->AssignSrc(i, value(i));
        }
    };
    switch (info.kind) {
    case K::Vop1:
        // Reading the first lane gives a scalar. The second source, where there is one, is the
        // scalar index of a relative move.
        emit({op == VReadfirstlaneB32 ? Sgpr(8) : vdst});
        fill([&](uint32_t i) { return i == 1 ? s.S(4) : vector(i); });
        break;
    case K::Vop2:
    case K::Vop3:
    case K::Vop3Binary:
        // A second destination goes to vcc, which the short form implies.
        info.flags.Has(McOpFlag::SecondDst) ? emit({vdst, Fixed(McOperandKind::Vcc)}) : emit({vdst});
        fill(vector);
        break;
    case K::VCarry:
        emit({vdst, Fixed(McOperandKind::Vcc)});
        fill([&](uint32_t i) { return i == 2 ? s.Vcc() : vector(i); });
        break;
    case K::VCndMask:
        emit({vdst});
        // The condition is the first source here, whereas a carry is the last one.
        fill([&](uint32_t i) { return i == 0 ? s.Vcc() : vector(i); });
        break;
    case K::VMadK: {
        // The constant is the third source of the madak opcodes and the second of the others.
        const uint32_t constant = op == VMadakF16 || op == VMadakF32 ? 2 : 1;
        emit({vdst});
        fill([&](uint32_t i) { return i == constant ? McValue(1.0f) : vector(i); });
        break;
    }
    case K::ReadLane:
        emit({Sgpr(8)});
        fill([&](uint32_t i) { return i == 1 ? s.S(4) : vector(i); });
        break;
    case K::WriteLane:
        emit({vdst});
        fill([&](uint32_t i) { return s.S(int32_t(4 + i)); });
        break;
    case K::DivFmas:
        emit({vdst});
        fill(vector);
        inst->AssignSrc(3, s.Vcc());
        break;
    case K::Vop3Wide:
        emit({vdst, Sgpr(20, 2)});
        fill(vector);
        break;
    case K::Vopx:
        emit({Fixed(McOperandKind::Vcc)});
        fill(vector);
        inst->As<McVopxInst>()->cond = McCond::Equal;
        break;
    case K::Interp:
        emit({vdst});
        // The last source is v16, the destination, since the second interpolation step adds to the
        // value already there; a sum in another register is an error, as a later test shows.
        fill([&](uint32_t i) {
            return i == 0 ? s.p.Input(Fixed(McOperandKind::Attribute, 4)) : i == 3 ? s.V(16) : vector(i);
        });
        if (op == VInterpMovF32) {
            inst->AssignSrc(1, 0);
        } else if (op == VInterpP2F32) {
            inst->AssignSrc(3, s.V(16));
        }
        break;
    case K::LaneOther:
        if (!s.p.isa.HasFeature(McFeature::LaneShuffle)) {
            return nullptr;
        }
        inst = b.EmitInst(op, {vdst}, {vector(0), 0xF, 0xF, 0});
        break;
    case K::Sop1:
    case K::ScalarPc:
        // A null result sends the opcode to EncodedAlone, which writes it with operands of 0.
        if (op == SCbranchFork) {
            return nullptr;
        }
        // These opcodes jump or set the index and have no scalar result.
        IsOneOf(op, SSetpcB64, SRfeB64, SCbranchJoin, SSetGprIdxIdx) ? emit({}) : emit({sdst});
        fill(scalar);
        break;
    case K::Sop2:
        emit({sdst});
        fill(scalar);
        break;
    case K::Sopc:
        IsOneOf(op, SCmpselI32, SCmpselU32, SCmpselI32B64, SCmpselU32B64) ? emit({sdst}) : emit({});
        // Turning the index mode on takes an immediate as its second source, not a register.
        fill([&](uint32_t i) { return op == SSetGprIdxOn && i == 1 ? McValue(1) : scalar(i); });
        if (IsOneOf(op, SCmpI32, SCmpU32, SCmpselI32, SCmpselU32, SCmpselI32B64, SCmpselU32B64)) {
            inst->SetConditionCode(McCond::Equal);
        }
        break;
    case K::Sopk:
        // Reading gives a scalar register; the others here name the hardware register as their
        // destination and take the value from s12 or as a constant.
        op == SGetregB32 ? emit({Sgpr(8)}) : emit({Fixed(McOperandKind::HwReg, 1)});
        inst->AssignSrc(0, McIsa::ModeRegFieldCode(8, 0));
        if (op != SGetregB32) {
            inst->AssignSrc(1, op == SSetregB32 ? s.S(12) : McValue(0x1234));
        }
        break;
    case K::Sopp:
        if (op == SBranch) {
            return nullptr;
        }
        emit({});
        break;
    case K::SoppMisc:
        // The index mode is switched only around the moves that need it.
        if (op == SSetGprIdxMode || op == SSetGprIdxOff) {
            return nullptr;
        }
        emit({});
        if (op == SWaitcnt) {
            fill([](uint32_t) { return McValue(kNoWait); });
        } else if (op != SSendmsg && op != SWakeup) {
            inst->AssignSrc(0, 0);
        }
        inst->As<McSoppMiscInst>()->message = McMessage::Interrupt;
        break;
    case K::SmemLoad: {
        // s_load takes a 64-bit address and loads 8 bytes here; the buffer form takes a 16-byte
        // descriptor and loads 4.
        const uint32_t bytes = op == SLoadDwordx ? 8 : 4;
        inst = b.EmitInst(op, {Sgpr(16, Dwords(bytes))}, {s.S(4, op == SLoadDwordx ? 8 : 16), 0});
        break;
    }
    case K::SmemStore: inst = b.EmitInst(op, {}, {s.S(4, 16), 0, 0, s.S(16)}); break;
    case K::SmemCache: emit({}); break;
    case K::DsRead:
    case K::DsWrite:
    case K::DsAtomic:
    case K::DsWriteSrc2:
    case K::DsGws:
        info.kind == K::DsWrite || info.kind == K::DsWriteSrc2 || info.kind == K::DsGws ? emit({}) : emit({vdst});
        fill(vector);
        inst->As<McDsInst>()->atomicOp = info.kind == K::DsAtomic ? McAtomicOp::Add : McAtomicOp::None;
        inst->As<McDsInst>()->offset1 = 1;
        break;
    case K::BufferLoad:
    case K::TbufferLoad: inst = b.EmitInst(op, {vdst}, {vector(0), 0, s.S(4, 16)}); break;
    case K::BufferStore:
    case K::TbufferStore:
        inst = b.EmitInst(op, {}, {vector(0), 0, s.V(16, std::max<uint32_t>(info.storeBytes, 4)), s.S(4, 16)});
        break;
    case K::BufferAtomic:
        inst = b.EmitInst(op, {vdst}, {vector(0), 0, s.V(16, info.storeBytes), s.S(4, 16)});
        inst->As<McBufferInst>()->atomicOp = McAtomicOp::Add;
        break;
    case K::CacheInv: emit({}); break;
    case K::ImageSample:
    case K::ImageGather:
        inst = b.EmitInst(op, {Vgpr(16, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)});
        // A gather returns one channel from four texels, so its mask has a single bit; two bits
        // are an error.
        inst->As<McImageInst>()->channelMask = info.kind == K::ImageGather ? 1 : 0xF;
        break;
    case K::ImageLoad:
    case K::ImageResInfo:
        inst = b.EmitInst(op, {Vgpr(16, 4)}, {s.V(2, 8), 0, s.S(4, 32)});
        inst->As<McImageInst>()->channelMask = 0xF;
        break;
    case K::ImageStore:
    case K::ImageAtomic:
        // The 8 bytes of data for an atomic are enough for a 32-bit compare-and-swap, which takes
        // a new value and one to compare with.
        inst = info.kind == K::ImageStore ? b.EmitInst(op, {}, {s.V(2, 8), 0, s.V(16, 16), s.S(4, 32)})
                                          : b.EmitInst(op, {vdst}, {s.V(2, 8), 0, s.V(16, 8), s.S(4, 32)});
        inst->As<McImageInst>()->channelMask = info.kind == K::ImageStore ? 0xF : 1;
        inst->As<McImageInst>()->atomicOp = info.kind == K::ImageAtomic ? McAtomicOp::Add : McAtomicOp::None;
        break;
    case K::FlatLoad: inst = b.EmitInst(op, {vdst}, {s.V(2, 8)}); break;
    case K::FlatStore: inst = b.EmitInst(op, {}, {s.V(2, 8), 0, s.V(16, info.storeBytes)}); break;
    case K::FlatAtomic:
        inst = b.EmitInst(op, {vdst}, {s.V(2, 8), 0, s.V(16, info.storeBytes)});
        inst->As<McFlatInst>()->atomicOp = McAtomicOp::Add;
        break;
    case K::Export:
        inst = b.EmitInst(op, {Fixed(McOperandKind::PositionTarget, 0, 16)}, {s.V(2), s.V(3), s.V(4), s.V(5)});
        inst->As<McExportInst>()->channelMask = 0xF;
        break;
    case K::Fence:
        if (op == SMemtime || op == SMemrealtime) {
            emit({Sgpr(8, 2)});
        } else if (op == Fence) {
            // Without the barrier a fence takes no words, and there would be nothing to decode.
            emit({})->As<McFenceInst>()->barrier = true;
        }
        break;
    default: break;
    }
    return inst;
}

// The operation that the machine instruction of `inst` decodes to.
sim::Operation ExpectedOperation(const McInst& inst) {
    sim::Operation expected{.op = HwOpcodeOwner(inst.Opcode()), .cond = inst.ConditionCode()};
    if (inst.Kind() == McKind::LaneOther) {
        // A read from another lane decodes as the ALU operation that it carries.
        expected.op = inst.As<McLaneOtherInst>()->aluOpcode;
    }
    // A class compare tests against a mask of number classes and has no condition, so Never is
    // expected whatever the instruction says.
    if (inst.IsCompare() && std::string_view(inst.Row().mnemonic).find("class") != std::string_view::npos) {
        expected.cond = McCond::Never;
    }
    // The scalar loads are told apart by their width in bytes, which the opcode fixes.
    if (inst.Kind() == McKind::SmemLoad) {
        expected.smemBytes = inst.GetDst()->size;
    }
    return expected;
}

// The words of an instruction that the assemble pass writes itself, without an encoder of its kind: the branches and
// the switches of the index mode.
Words EncodedAlone(McGeneration generation, McOp op) {
    Words words;
    McEncoder e{generation};
    e.SetCode(words);
    // The operands are 0 because only the opcode is compared afterwards. An encoding that is not
    // listed fails the test and leaves the words empty.
    switch (HomeEncoding(LayoutOf(generation), op)) {
    case McEncoding::Sopp: e.EncodeSopp(op, 0); break;
    case McEncoding::Sopk: e.EncodeSopk(op, 0, 0); break;
    case McEncoding::Sop2: e.EncodeSop2(op, 0, 0, 0); break;
    default: ADD_FAILURE() << OpInfo(op).mnemonic << " has no encoder";
    }
    EXPECT_EQ(e.Error(), McEncodeError::None) << OpInfo(op).mnemonic;
    return words;
}

class EveryGeneration : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Encoders, EveryGeneration, testing::Values(13, 14, 15, 16));

// The instructions that the hardware has, each given operands that its form can hold.
TEST_P(EveryGeneration, EveryNativeOpcodeDecodesToItself) {
    SingleInsts s(GetParam());
    const auto generation = McGeneration(GetParam());
    uint32_t tested = 0;
    for (const McOpInfo& info : McOpcodeTable) {
        // An opcode must be both native to the generation and available on it; the others are
        // passed over.
        if (!info.nativeOn.Contains(generation) || !info.availableOn.Contains(generation)) {
            continue;
        }
        SCOPED_TRACE(info.mnemonic);
        McInst* inst = EmitSample(s, s.NewBlock(), info.opcode);
        if (!inst) {
            const Words words = EncodedAlone(generation, info.opcode);
            const std::vector<sim::DecodedInst> decoded = s.Decode(words);
            ASSERT_EQ(decoded.size(), 1u) << sim::DisassembleProgram(generation, words);
            EXPECT_EQ(decoded[0].op, info.opcode) << sim::DisassembleProgram(generation, words);
            ++tested;
            continue;
        }
        const Words words = s.WordsOf(inst);
        const std::vector<sim::DecodedInst> decoded = s.Decode(words);
        ASSERT_FALSE(decoded.empty());
        const sim::Operation expected = ExpectedOperation(*inst);
        const auto same = [&](const sim::DecodedInst& d) {
            // An atomic is matched by its operation, Add, since one opcode such as DsAtomicU32
            // stands for many hardware opcodes. When the decoder gives no operation, an atomic
            // outside the data share is matched by its opcode like the rest.
            const bool byAtomicOp = (inst->IsAtomic() && d.atomicOp != McAtomicOp::None) ||
                                    (inst->IsDs() && inst->As<McDsInst>()->atomicOp != McAtomicOp::None);
            return byAtomicOp ? d.atomicOp == McAtomicOp::Add
                              : d.op == expected.op && d.cond == expected.cond && d.smemBytes == expected.smemBytes;
        };
        // One match among the decoded instructions is enough, since an instruction may be encoded
        // with others around it.
        EXPECT_TRUE(std::ranges::any_of(decoded, same)) << sim::DisassembleProgram(generation, words);
        ++tested;
    }
    // Guards against a filter that passes over nearly the whole table and leaves the test with
    // little to check.
    EXPECT_GT(tested, 300u);
}

using Build = std::function<void(SingleInsts&, McBuilder&)>;

// Writes the expected words with the low-level encoder, which is told the form and does not choose
// it.
Words Encoded(uint32_t generation, const std::function<void(McEncoder&)>& write) {
    Words words;
    McEncoder e{McGeneration(generation)};
    e.SetCode(words);
    write(e);
    EXPECT_EQ(e.Error(), McEncodeError::None);
    return words;
}

Words EncodedBy(SingleInsts& s, const Build& build) {
    McBuilder b = s.NewBlock();
    build(s, b);
    SCOPED_TRACE(PrintMc(*b.Block()));
    // The block is found through its last instruction but encoded whole, so a build may emit
    // several instructions.
    return s.WordsOf(b.Last());
}

// Words whose numbers are all fixed.
TEST(Encoders, WriteTheGivenWords) {
    // Word 0x80020502 reads, from the top byte down: scalar offset 0x80, which is the inline 0;
    // descriptor quad 2, since s8 / 4 = 2; data v5; address v2. The offset of 16 is the 0x010 at
    // the end of the first word.
    const Build bufferLoad = [](SingleInsts& s, McBuilder& b) {
        auto* load = b.EmitAs<McBufferInst>(BufferLoadDword, {Vgpr(5)}, {s.V(2), 0, s.S(8, 16)});
        load->offset = 16;
        load->glc = load->slc = true;
    };
    const Build flatLoad = [](SingleInsts& s, McBuilder& b) { b.EmitInst(FlatLoadDword, {Vgpr(5)}, {s.V(2, 8)}); };
    const Build positionExport = [](SingleInsts& s, McBuilder& b) {
        auto* exp = b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::PositionTarget, 0, 16)},
                                           {s.V(1), s.V(2), s.V(3), s.V(4)});
        exp->channelMask = 0xF;
    };
    const Build wideMove = [](SingleInsts&, McBuilder& b) {
        // 1 << 40 is an inline constant shifted, so one 64-bit shift writes both halves. Its
        // second word holds 0x81 for 1 and 0xA8 for 40, in one order on generation 15 and in the
        // reverse on 13.
        b.EmitTo(Vgpr(2, 2), VMovB64, McValue::Imm64(uint64_t{1} << 40));
    };
    const Build cmpsel = [](SingleInsts& s, McBuilder& b) {
        // When the condition is false, s4 keeps its own value, so after the compare a conditional
        // move of 7 into s4 is enough and no select is needed.
        b.EmitTo(Sgpr(4), SCmpselI32, s.S(1), s.S(2), 7, s.S(4));
        b.Last()->SetConditionCode(McCond::Less);
    };
    // The moves show the limits of the signed 16-bit immediate: 100 and -32768 fit in one word,
    // 32768 needs a literal in a second. The adds show that the short form works on its
    // destination: s4 + -5 into s4 holds 0xFFFB, while s5 + -5 into s4 takes the inline code 0xC5.
    const struct {
        uint32_t generation;
        Build build;
        Words words;
    } cases[] = {
        // clang-format off
        {15, bufferLoad, {0xE0525010, 0x80020502}},
        {13, bufferLoad, {0xE0305010, 0x80420502}},
        {13, [](SingleInsts&, McBuilder& b) { b.EmitInst(BufferWbinvl1, {}); }, {0xE1C40000, 0}},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(BufferWbinvl1, {}); }, {0xE0F80000, 0}},
        {14, [](SingleInsts&, McBuilder& b) { b.EmitInst(BufferWbinvl1Vol, {}); }, {0xE1C00000, 0}},
        {16, [](SingleInsts&, McBuilder& b) { b.EmitInst(BufferWbinvl1Vol, {}); }, {0xE0FC0000, 0}},
        {15, flatLoad, {0xDC500000, 0x05000002}},
        {14, flatLoad, {0xDC300000, 0x05000002}},
        {16, positionExport, {0xC40000CF, 0x04030201}},
        {13, positionExport, {0xF80000CF, 0x04030201}},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitTo(Sgpr(5), SMovB32, 100); }, {0xB0050064}},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitTo(Sgpr(5), SMovB32, 32768); }, {0xBE8500FF, 32768}},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitTo(Sgpr(5), SMovB32, -32768); }, {0xB0058000}},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Sgpr(4), SAddI32, s.S(4), -5); }, {0xB704FFFB}},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Sgpr(4), SAddI32, s.S(5), -5); }, {0x8104C505}},
        {15, cmpsel, {0xBF040201, 0xB0840007}},
        {15, wideMove, {0xD28F0002, 0x000102A8}},
        {13, wideMove, {0xD2C20002, 0x00015081}},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitTo(Vgpr(2, 2), VMovB64, McValue::Imm64(0x123456789)); },
         {0x7E0402FF, 0x23456789, 0x7E060281}},
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VAddF32, s.V(2), s.V(3)); }, {0x06020702}},
        // The scalar loads by width: 8 bytes is opcode 1, a 4-byte buffer load opcode 8. Layout A's offset counts dwords.
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SLoadDwordx, {Sgpr(4, 2)}, {s.S(2, 8), 1023}); },
         {0xC04203FF}},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SBufferLoadDwordx, {Sgpr(4)}, {s.S(8, 16), 16}); },
         {0xC0220104, 16}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(c.generation);
        EXPECT_EQ(EncodedBy(s, c.build), c.words) << sim::DisassembleProgram(s.p.isa.Generation(), c.words);
    }
}

// The form that each instruction takes, as the encoder writes it when asked for that form.
TEST(Encoders, ChooseTheFormThatHoldsTheInstruction) {
    using E = McEncoder;
    // Bit 1 is the second source: the mask has one bit for each source, from the first up.
    const VopModifiers absOfSecond{.absMask = 2};
    // Writes the upper 16 bits of the destination and keeps the lower ones.
    const SubDwordControl highHalf{.dstSelect = SubDwordSelect::HighHalf, .dstUnused = SubDwordUnused::Preserve};
    // Each build is paired with calls that name the form outright. In the operand codes, 128 is
    // the inline constant 0 and 128 + n is a small n, so 133 is 5; a scalar register is its own
    // number, and a vector register needs VgprCode where the field can hold either kind.
    const struct {
        uint32_t generation;
        Build build;
        std::function<void(E&)> expected;
    } cases[] = {
        // clang-format off
        {15, [](SingleInsts&, McBuilder& b) {
             // Emit on stream 1 gives 0x122, where the stream is bit 8.
             b.EmitAs<McSoppMiscInst>(SSendmsg, {})->message = McMessage::Emit;
             static_cast<McSoppMiscInst*>(b.Last())->stream = 1; },
         [](E& e) { e.EncodeSopp(SSendmsg, 0x122); }},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(SWaitcnt, {}, {0, -1, -1}); },
         [](E& e) { e.EncodeSopp(SWaitcnt, 0x0F70); }},
        {13, [](SingleInsts&, McBuilder& b) { b.EmitInst(SWaitcnt, {}, {-1, 0, -1}); },
         [](E& e) { e.EncodeSopp(SWaitcnt, 0x007F); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // Each half of the constant becomes an operand: 5 is code 133 for the low add, and 1
             // is code 129 for the high add. The low add comes first because its carry passes to
             // the high one through scc.
             b.EmitTo(Sgpr(0, 2), SAddU64, s.S(2, 8), McValue::Imm64((uint64_t{1} << 32) + 5)); },
         [](E& e) { e.EncodeSop2(SAddU32, 0, 2, 133); e.EncodeSop2(SAddcU32, 1, 3, 129); }},
        {14, [](SingleInsts& s, McBuilder& b) {
             // The low half is 0 and inline; the high half, 0x12345, is beyond the inline
             // constants and becomes a literal.
             b.EmitTo(Sgpr(0, 2), SSubU64, s.S(2, 8), McValue::Imm64(0x1234500000000)); },
         [](E& e) { e.EncodeSop2(SSubU32, 0, 2, 128); e.EncodeSop2(SSubbU32, 1, 3, e.Literal(0x12345)); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The false value s4 is not the destination s5 here, so the short conditional move
             // will not do and a select follows the compare.
             b.EmitTo(Sgpr(5), SCmpselI32, s.S(1), s.S(2), 7, s.S(4));
             b.Last()->SetConditionCode(McCond::Less); },
         [](E& e) { e.EncodeSopc(4, 1, 2); e.EncodeSop2(SCselectB32, 5, 135, 4); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VMadakF32, s.V(2), s.V(3), 1.0f); },
         [](E& e) { e.Literal(0x3F800000); e.EncodeVop2(VMadakF32, 1, VgprCode(2), 3); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VAddF32, s.V(2), s.V(3).Abs()); },
         [&](E& e) { e.EncodeVop3(VAddF32, 1, VgprCode(2), VgprCode(3), 0, absOfSecond); }},
        {16, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VAddF32, s.V(2), s.S(3)); },
         [](E& e) { e.EncodeVop3(VAddF32, 1, VgprCode(2), 3); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The short form has its carry in vcc, so a carry into s[4:5] needs the long one. The
             // next case asks for no carry, but s3 as second source forces the long form too, and
             // the carry then goes to vcc.
             b.EmitInst(VAddCoU32, {Vgpr(1), Sgpr(4, 2)}, {s.V(2), s.V(3)}); },
         [](E& e) { e.EncodeVop3Sdst(VAddCoU32, 1, 4, VgprCode(2), VgprCode(3)); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VAddCoU32, s.V(2), s.S(3)); },
         [](E& e) { e.EncodeVop3Sdst(VAddCoU32, 1, kVccCode, VgprCode(2), 3); }},
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VCndmaskB32, s.S(2, 8), s.V(3), s.V(4)); },
         [](E& e) { e.EncodeVop3(VCndmaskB32, 1, VgprCode(3), VgprCode(4), 2); }},
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VCndmaskB32, s.Vcc(), s.V(3), s.V(4)); },
         [](E& e) { e.EncodeVop2(VCndmaskB32, 1, VgprCode(3), 4); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The short compare takes a scalar register only as its first source. The operands
             // are exchanged and with them the condition, so v2 < s3 is encoded as s3 > v2.
             b.EmitTo(Fixed(McOperandKind::Vcc), VCmpF32, s.V(2), s.S(3));
             b.Last()->SetConditionCode(McCond::Less); },
         [](E& e) {
             e.EncodeVopc(e.Isa().SwappedVopcHwOpcode(VCmpF32, McCond::Less), 3, 2); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The value and the class mask cannot be exchanged, so the scalar second source calls
             // for the long form.
             b.EmitTo(Fixed(McOperandKind::Vcc), VCmpClassF32, s.V(2), s.S(3)); },
         [](E& e) {
             e.EncodeVop3(e.Isa().VopcHwOpcode(VCmpClassF32, McCond::Never), kVccCode, VgprCode(2), 3); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // A mask anywhere but in vcc needs the long form.
             b.EmitTo(Sgpr(6, 2), VCmpU32, s.V(2), s.V(3));
             b.Last()->SetConditionCode(McCond::Equal); },
         [](E& e) { e.EncodeVop3(e.Isa().VopcHwOpcode(VCmpU32, McCond::Equal), 6, VgprCode(2), VgprCode(3)); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VMovB16, s.V(2)); },
         [](E& e) { e.EncodeVop2(VLshlrevB16, 1, 128, 2); }},
        // A 64-bit constant that is an inline constant shifted is one shift; any other is a move of each half.
        {15, [](SingleInsts&, McBuilder& b) { b.EmitTo(Vgpr(2, 8), VMovB64, McValue::Imm64(uint64_t{1} << 40)); },
         [](E& e) {
             // The two shift opcodes differ in operand order: one takes the value 1 and then the
             // count 40, the other the count first. Both move the 1 into bit 8 of the high dword.
             if (e.Isa().HasHwOpcode(VLshlB64)) {
                 e.EncodeVop3(VLshlB64, 2, 129, e.Constant(40));
             } else {
                 e.EncodeVop3(VLshlrevB64, 2, e.Constant(40), 129);
             } }},
        {13, [](SingleInsts&, McBuilder& b) { b.EmitTo(Vgpr(2, 8), VMovB64, McValue::Imm64(0x123456789)); },
         [](E& e) {
             // The halves are moved apart: 0x23456789 as a literal, 1 as the inline code 129.
             e.EncodeVop1(VMovB32, 2, e.Literal(0x23456789));
             e.EncodeVop1(VMovB32, 3, 129); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The bytes to keep are in v7 and the destination is v5. The conversion therefore
             // writes the high half of v7, which keeps its low half, and a move copies the whole
             // register to v5. v7 does not keep its old value.
             McVopInst* cvt = b.EmitTo(Vgpr(5), VCvtF16F32, s.V(3)).Def()->AsVectorAlu();
             cvt->dstWidth = 2;
             cvt->dstByteOffset = 2;
             cvt->AppendSrc(s.V(7)); },
         [&](E& e) {
             e.EncodeVop1(VCvtF16F32, 7, e.SubDwordSource(3, highHalf));
             e.EncodeVop1(VMovB32, 5, VgprCode(7)); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             auto* read = b.EmitAs<McDsInst>(DsRead2B32, {Vgpr(4, 2)}, {s.V(2)});
             // The two offsets share one 16-bit field, the first in the low byte: 1 and 2 make
             // 0x201.
             read->offset0 = 1;
             read->offset1 = 2; },
         [](E& e) { e.EncodeDs(DsRead2B32, {.dst = 4, .address = 2, .offset = 0x201}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitInst(DsWrite2st64B64, {}, {s.V(2), s.V(4, 8), s.V(6, 8)}); },
         [](E& e) { e.EncodeDs(DsWrite2st64B64, {.address = 2, .data0 = 4, .data1 = 6}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The destination makes this the returning opcode, which the final true asks for.
             b.EmitAs<McDsInst>(DsAtomicU32, {Vgpr(1)}, {s.V(2), s.V(3)})->atomicOp = McAtomicOp::Add; },
         [](E& e) {
             e.EncodeDs(AtomicHwOpcode(e.Isa().Generation(), DsAtomicU32, McAtomicOp::Add, true),
                        {.dst = 1, .address = 2, .data0 = 3}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // v3 is given as a source but does not appear in the words.
             b.EmitAs<McDsInst>(DsAtomicSrc2U32, {}, {s.V(2), s.V(3)})->atomicOp = McAtomicOp::Add; },
         [](E& e) {
             e.EncodeDs(AtomicHwOpcode(e.Isa().Generation(), DsAtomicSrc2U32, McAtomicOp::Add), {.address = 2}); }},
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SLoadDwordx, {Sgpr(4, 2)}, {s.S(2, 8), 16}); },
         [](E& e) { e.EncodeSmem(SmemHwOpcode(e.Isa().Generation(), SLoadDwordx, 8), {4, 1, true, 16}); }},
        {13, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SLoadDwordx, {Sgpr(4, 2)}, {s.S(2, 8), 1024}); },
         [](E& e) {
             // The offset counts dwords on this layout: 1024 / 4 = 256 is one more than the 8-bit
             // field holds, so it becomes a literal and the field takes 255, the code of a
             // literal. The 16 bytes of the case above still fit. The base s2 is given in pairs,
             // as 1.
             e.Literal(256);
             e.EncodeSmem(SmemHwOpcode(e.Isa().Generation(), SLoadDwordx, 8), {4, 1, false, 255}); }},
        {14, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SLoadDwordx, {Sgpr(4, 2)}, {s.S(2, 8), -4}); },
         [](E& e) {
             // -4 / 4 is -1, written as a full literal; the field cannot hold a negative offset.
             e.Literal(0xFFFFFFFF);
             e.EncodeSmem(SmemHwOpcode(e.Isa().Generation(), SLoadDwordx, 8), {4, 1, false, 255}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The offset may be one half of a wider value: the second dword of s[6:7] is s7.
             b.EmitInst(SBufferLoadDwordx, {Sgpr(4)}, {s.S(8, 16), s.S(6, 8).Dword(1)}); },
         [](E& e) { e.EncodeSmem(SmemHwOpcode(e.Isa().Generation(), SBufferLoadDwordx, 4), {4, 4, false, 7}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitInst(SBufferLoadDwordx, {Sgpr(4)}, {s.S(8, 16), s.p.Input(Fixed(McOperandKind::M0))}); },
         [](E& e) {
             e.EncodeSmem(SmemHwOpcode(e.Isa().Generation(), SBufferLoadDwordx, 4), {4, 4, false, kM0Code}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The opcode comes from the variant, and the array dimension sets da. The descriptor
             // at s4 and the sampler at s12 are counted in fours, as 1 and 3.
             auto* sample = b.EmitAs<McImageInst>(ImageSample, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)});
             sample->channelMask = 0xF;
             sample->variant = {.compare = true, .clamp = true};
             sample->dim = IlDimension::Texture2DArray; },
         [](E& e) {
             e.EncodeMimg(SampleHwOpcode(e.Isa().Generation(), ImageSample, {.compare = true, .clamp = true}),
                          {.data = 8, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0xF,
                           .da = true}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // No format is set here, so the encoder takes one that suits the opcode; for the
             // three channels it writes 13 and 7.
             b.EmitInst(TbufferLoadFormatXyz, {Vgpr(8, 3)}, {s.V(2), 0, s.S(4, 16)}); },
         [](E& e) {
             e.EncodeMtbuf(TbufferLoadFormatXyz, {.data = 8, .address = 2, .resourceQuad = 1, .offen = true,
                                                 .dataFormat = 13, .numFormat = 7}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // Without a destination the old value is not wanted, so glc stays off and v3 is only
             // read.
             b.EmitAs<McBufferInst>(BufferAtomicU32, {}, {s.V(2), 0, s.V(3), s.S(4, 16)})->atomicOp =
                 McAtomicOp::Max; },
         [](E& e) {
             e.EncodeMubuf(AtomicHwOpcode(e.Isa().Generation(), BufferAtomicU32, McAtomicOp::Max),
                           {.data = 3, .address = 2, .resourceQuad = 1, .offen = true}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitAs<McFlatInst>(FlatAtomicU64, {}, {s.V(2, 8), 0, s.V(4, 8)})->atomicOp = McAtomicOp::Add; },
         [](E& e) {
             e.EncodeFlat(AtomicHwOpcode(e.Isa().Generation(), FlatAtomicU64, McAtomicOp::Add),
                          {.address = 2, .data = 4}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // Only the low 8 bits of this offset are used: 0x1FF becomes 0xFF.
             b.EmitAs<McDsInst>(DsGwsSemaV, {}, {s.V(2)})->offset0 = 0x1FF; },
         [](E& e) { e.EncodeDs(DsGwsSemaV, {.offset = 0xFF}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The 10 dwords of scratch are 40 bytes, rounded up to 48. The size goes to s102 and
             // s4 shifted right by 8 to s103; code 136 is 8. 48 fits the short move's 16-bit
             // immediate, while the 36000 bytes of the 9000-dword case below do not and need a
             // literal.
             s.p.assembler.layout.AddScratchRegion(10, 1);
             b.EmitInst(InitFlatScratch, {}, {s.S(4)}); },
         [](E& e) { e.EncodeSopk(SMovB32, 102, 48); e.EncodeSop2(SLshrB32, 103, 4, 136); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The signedness of the opcode and the condition together choose the number: unsigned
             // greater-or-equal is 9, signed not-equal is 1.
             b.EmitInst(SCmpU32, {}, {s.S(1), s.S(2)});
             b.Last()->SetConditionCode(McCond::GreaterEqual); },
         [](E& e) { e.EncodeSopc(9, 1, 2); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitInst(SCmpI32, {}, {s.S(1), s.S(2)});
             b.Last()->SetConditionCode(McCond::NotEqual); },
         [](E& e) { e.EncodeSopc(1, 1, 2); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // The register with the value takes the place of the destination in this form.
             b.EmitInst(SSetregB32, {Fixed(McOperandKind::HwReg, 1)}, {McIsa::ModeRegFieldCode(8, 0), s.S(12)}); },
         [](E& e) { e.EncodeSopk(SSetregB32, 12, McIsa::ModeRegFieldCode(8, 0)); }},
        {15, [](SingleInsts&, McBuilder& b) {
             b.EmitInst(SSetregImm32B32, {Fixed(McOperandKind::HwReg, 1)}, {McIsa::ModeRegFieldCode(8, 0), 0x1234}); },
         [](E& e) {
             // Set before the instruction that it belongs to. No operand names it, because this
             // opcode has a literal by definition.
             e.Literal(0x1234);
             e.EncodeSopk(SSetregImm32B32, 0, McIsa::ModeRegFieldCode(8, 0)); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitAs<McDsInst>(DsReadB32, {Vgpr(4)}, {s.V(2)})->offset0 = 65535; },
         [](E& e) { e.EncodeDs(DsReadB32, {.dst = 4, .address = 2, .offset = 65535}); }},
        {14, [](SingleInsts& s, McBuilder& b) {
             // On generation 14 the pair is s[104:105], not s[102:103].
             s.p.assembler.layout.AddScratchRegion(9000, 1);
             b.EmitInst(InitFlatScratch, {}, {s.S(4)}); },
         [](E& e) { e.EncodeSop1(SMovB32, 104, e.Literal(36000)); e.EncodeSop2(SLshrB32, 105, 4, 136); }},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(c.generation);
        const Words expected = Encoded(c.generation, c.expected);
        EXPECT_EQ(EncodedBy(s, c.build), expected) << sim::DisassembleProgram(s.p.isa.Generation(), expected);
    }
}

// The wait states that an instruction keeps from the one before it, where its generation or an option asks for them.
TEST(Encoders, KeepTheirDistanceFromTheWriteBefore) {
    using enum McOperandKind;
    // No option is set: the distance then depends on the generation alone.
    constexpr std::optional<Option> none;
    constexpr Option readLane = Option::InterpolationReadLaneWorkaround;
    constexpr Option scalarLoad = Option::ReadLaneScalarLoadWorkaround;
    constexpr Option forwarding = Option::ScalarForwardingWorkaround;
    // Interpolates into v5 and reads the first lane of `read`: 5 meets the fresh write and 6 does
    // not.
    const auto readAfterInterp = [](int32_t read) {
        return [read](SingleInsts& s, McBuilder& b) {
            b.EmitInst(VInterpP1F32, {Vgpr(5)}, {s.p.Input(Fixed(Attribute, 4)), s.V(2)});
            b.EmitInst(VReadfirstlaneB32, {Sgpr(8)}, {s.V(read)});
        };
    };
    // s4, just written from a vector register, is the low half of the address that the load reads.
    const auto loadAfterReadLane = [](SingleInsts& s, McBuilder& b) {
        b.EmitInst(VReadfirstlaneB32, {Sgpr(4)}, {s.V(1)});
        b.EmitInst(SLoadDwordx, {Sgpr(8, 2)}, {s.S(4, 8), 0});
    };
    // The and writes s4, so reading 4 depends on it and reading 5 does not.
    const auto orAfterAnd = [](int32_t read) {
        return [read](SingleInsts& s, McBuilder& b) {
            b.EmitInst(SAndB32, {Sgpr(4)}, {s.S(1), s.S(2)});
            b.EmitInst(SOrB32, {Sgpr(6)}, {s.S(3), s.S(read)});
        };
    };
    // Two readers of m0, each with its own rule: the message is kept apart on generation 15 and
    // not on 13, the GDS access on 16 and not on 14.
    const auto afterM0Write = [](bool gds) {
        return [gds](SingleInsts& s, McBuilder& b) {
            const McValue m0 = b.EmitTo(Fixed(M0), SMovB32, s.S(1));
            if (gds) {
                b.EmitAs<McDsInst>(DsReadB32, {Vgpr(4)}, {s.V(2), m0})->gds = true;
            } else {
                b.EmitAs<McSoppMiscInst>(SSendmsg, {}, {m0})->message = McMessage::Interrupt;
            }
        };
    };
    // A data-share access of its own group reads no window from m0.
    const auto ldsAfterM0Write = [](SingleInsts& s, McBuilder& b) {
        const McValue m0 = b.EmitTo(Fixed(M0), SMovB32, s.S(1));
        // m0 is among the sources, yet without gds no wait is added.
        b.EmitInst(DsReadB32, {Vgpr(4)}, {s.V(2), m0});
    };
    // The array access puts back the m0 that it kept, which is a write of m0 like any other.
    const auto sendAfterArrayRead = [](SingleInsts& s, McBuilder& b) {
        const McValue m0 = s.p.Input(Fixed(M0));
        // s20 keeps m0 during the access. The last step of the sequence moves it back, and that
        // move is what the message must wait for, though the block holds no separate instruction
        // that writes m0.
        b.EmitInst(ReadArrayUniformIndex, {Vgpr(2), Sgpr(20)}, {s.S(0), s.V(10, 4)});
        b.EmitAs<McSoppMiscInst>(SSendmsg, {}, {m0})->message = McMessage::Interrupt;
    };
    const auto compareThenLoad = [](SingleInsts& s, McBuilder& b) {
        const McValue mask = b.EmitTo(Sgpr(6, 2), VCmpU32, s.V(2), s.V(3));
        b.Last()->SetConditionCode(McCond::Equal);
        // The low half of the mask is the scalar offset, so the buffer load reads a register that
        // a vector compare has just written.
        b.EmitInst(BufferLoadDword, {Vgpr(5)}, {s.V(2), mask.Lo(), s.S(8, 16)});
    };
    const struct {
        uint32_t generation;
        std::optional<Option> option;
        Build build;
        // Lists opcodes alone, so the number of wait states in an s_nop is not checked here.
        std::vector<McOp> ops;
    } cases[] = {
        {15, readLane, readAfterInterp(5), {VInterpP1F32, SNop, VReadfirstlaneB32}},
        {15, readLane, readAfterInterp(6), {VInterpP1F32, VReadfirstlaneB32}},
        {15, none, readAfterInterp(5), {VInterpP1F32, VReadfirstlaneB32}},
        {15, scalarLoad, loadAfterReadLane, {VReadfirstlaneB32, SNop, SLoadDwordx}},
        {15, none, loadAfterReadLane, {VReadfirstlaneB32, SLoadDwordx}},
        {15, forwarding, orAfterAnd(4), {SAndB32, SNop, SOrB32}},
        {15, forwarding, orAfterAnd(5), {SAndB32, SOrB32}},
        {15, none, orAfterAnd(4), {SAndB32, SOrB32}},
        {15, none, afterM0Write(false), {SMovB32, SNop, SSendmsg}},
        {13, none, afterM0Write(false), {SMovB32, SSendmsg}},
        {16, none, afterM0Write(true), {SMovB32, SNop, DsReadB32}},
        {14, none, afterM0Write(true), {SMovB32, DsReadB32}},
        {15, none, ldsAfterM0Write, {SMovB32, DsReadB32}},
        {15, none, sendAfterArrayRead, {SMovB32, SSetGprIdxOn, VMovB32, SSetGprIdxOff, SMovB32, SNop, SSendmsg}},
        {15, none, compareThenLoad, {VCmpU32, SNop, BufferLoadDword}},
        {14, none, compareThenLoad, {VCmpU32, BufferLoadDword}},
    };
    for (const auto& c : cases) {
        SingleInsts s(c.generation);
        if (c.option) {
            s.p.compiler.SetEnabledFlag(*c.option);
        }
        McBuilder b = s.NewBlock();
        c.build(s, b);
        SCOPED_TRACE(PrintMc(*b.Block()));
        std::vector<McOp> ops;
        for (const sim::DecodedInst& inst : s.Decode(s.WordsOf(b.Last()))) {
            ops.push_back(inst.op);
        }
        EXPECT_EQ(ops, c.ops);
    }
}

// The scalar read-after-write pad looks back past phis and into the block before.
TEST(Encoders, ScalarForwardingPadLooksIntoTheBlockBefore) {
    SingleInsts s(15);
    s.p.compiler.SetEnabledFlag(Option::ScalarForwardingWorkaround);
    McBuilder before = s.NewBlock();
    // This block is not encoded; it is there for the search back. No edge is added between it and
    // the next one, so the search goes by the order of the blocks.
    before.EmitInst(SAndB32, {Sgpr(4)}, {s.S(1), s.S(2)});
    McBuilder b = s.NewBlock();
    b.EmitInst(Phi, {Vgpr(1)});
    b.EmitInst(SOrB32, {Sgpr(6)}, {s.S(3), s.S(4)});
    const Words words = s.WordsOf(b.Last());
    // The pad and the or: the phi takes no words, and the and belongs to the other block.
    ASSERT_EQ(s.Decode(words).size(), 2u);
    EXPECT_EQ(s.Decode(words).front().op, SNop);
}

// Where the option asks for it, a multiply-add is fused.
TEST(Encoders, FuseMultiplyAddsWhenAsked) {
    for (bool fused : {false, true}) {
        SingleInsts s(15);
        if (fused) {
            s.p.compiler.SetEnabledFlag(Option::UseFmaForMad);
        }
        McBuilder b = s.NewBlock();
        b.EmitTo(Vgpr(1), VMadF32, s.V(2), s.V(3), s.V(4));
        // The same VMadF32 gives either opcode; the option changes the encoding and not the
        // instruction.
        EXPECT_EQ(s.Decode(s.WordsOf(b.Last())).front().op, fused ? VFmaF32 : VMadF32);
    }
}

// How a buffer or flat access is encoded besides its operands: the client's cache policy, the wait states of the
// scalar registers it reads, and the skip of a load whose descriptor is empty.
TEST(Encoders, MemoryAccessesFollowThePolicyAndTheSkip) {
    using E = McEncoder;
    using K = McOperandKind;
    // s7 is the last dword of the buffer descriptor s[4:7] and the fourth of the image descriptor.
    // The second constant is the operand code of the inline 31, so bit 31 is tested.
    constexpr uint32_t kTestedWord = 7, kTestedBit = kInlineZeroCode + 31;
    // Each case that sets a policy gives both fields, so a store case with a load policy of 0
    // shows that the bit it sees comes from the store field.
    const auto policy = [](SingleInsts& s, uint32_t load, uint32_t store) {
        s.p.compiler.ClientHwInfo().loadCachePolicy = load;
        s.p.compiler.ClientHwInfo().storeCachePolicy = store;
    };
    // A load of v5 at v2 from the descriptor s[4:7], reading the memory tokens `tokens` after its sources.
    const auto load = [](SingleInsts& s, McBuilder& b, std::initializer_list<K> tokens = {}) {
        auto* inst = b.EmitAs<McBufferLoadInst>(BufferLoadDword, {Vgpr(5)}, {s.V(2), 0, s.S(4, 16)});
        for (K token : tokens) {
            // A load names the memory it reads by tokens after its sources, while a store names it
            // by the token it defines.
            inst->AppendSrc(s.p.Input(Fixed(token)));
        }
        return inst;
    };
    const BufferAccess loaded{.data = 5, .address = 2, .resourceQuad = 1, .offen = true};
    const auto glc = [](BufferAccess access) {
        // Works on a copy, so loaded and stored stay without glc for the other cases.
        access.glc = true;
        return access;
    };
    const auto store = [](SingleInsts& s, McBuilder& b, K token) {
        b.EmitInst(BufferStoreDword, {Fixed(token)}, {s.V(2), 0, s.V(3), s.S(4, 16)});
    };
    const BufferAccess stored{.data = 3, .address = 2, .resourceQuad = 1, .offen = true};
    const auto skipBegin = [](E& e, bool image) {
        if (image) {
            // s_setvskip turns skipping on when the tested bit is set, which for a buffer is bit
            // 31 of s7. An image is to be skipped when the bit is clear, so s7 is inverted for the
            // test and inverted back at once, because the load still reads it as part of its
            // descriptor.
            e.EncodeSop1(SNotB32, kTestedWord, kTestedWord);
        }
        e.EncodeSopc(SSetvskip, kTestedWord, kTestedBit);
        if (image) {
            e.EncodeSop1(SNotB32, kTestedWord, kTestedWord);
        }
    };
    const auto skipEnd = [](E& e) {
        // Bit 0 of the constant 0 is clear, so this turns skipping off again for the instructions
        // after the load. 0x0F70 waits on the first count of s_waitcnt and leaves the other two at
        // no wait.
        e.EncodeSopc(SSetvskip, kInlineZeroCode, kInlineZeroCode);
        e.EncodeSopp(SWaitcnt, 0x0F70);
    };
    const auto imageLoad = [](SingleInsts& s, McBuilder& b, bool skips) {
        auto* image = b.EmitAs<McImageInst>(ImageLoad, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32)});
        image->channelMask = 0xF;
        image->flags.Set(McFlag::SkipsNullResource, skips);
    };
    const auto scalarWrittenByVector = [](SingleInsts& s, McBuilder& b) {
        b.EmitTo(Sgpr(9), VReadfirstlaneB32, s.V(1));
        b.EmitInst(BufferLoadDword, {Vgpr(5)}, {s.V(2), s.S(9), s.S(4, 16)});
    };
    const auto readfirstlane = [](E& e) { e.EncodeVop1(VReadfirstlaneB32, 9, VgprCode(1)); };
    const struct {
        uint32_t generation;
        Build build;
        std::function<void(E&)> expected;
    } cases[] = {
        // clang-format off
        {15, [&](SingleInsts& s, McBuilder& b) { load(s, b)->lds = true; },
         [](E& e) { e.EncodeMubuf(BufferLoadDword, {.address = 2, .resourceQuad = 1, .offen = true, .lds = true}); }},
        {15, [&](SingleInsts& s, McBuilder& b) { load(s, b)->offsetEnable = false; },
         [](E& e) { e.EncodeMubuf(BufferLoadDword, {.data = 5, .resourceQuad = 1}); }},
        // Scratch, then UAV and resource memory, by bits 1:0 and 3:2; the last token read decides.
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 2, 0); load(s, b, {K::ScratchToken}); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, loaded); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 1, 0); load(s, b, {K::ScratchToken}); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, glc(loaded)); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 4, 0); load(s, b, {K::UavToken, K::ScratchToken}); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, loaded); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 4, 0); load(s, b, {K::ScratchToken, K::ResourceToken}); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, glc(loaded)); }},
        // The other buffer loads by bits 5:4, whatever their value; the other images by bits 7:6.
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0x20, 0); load(s, b); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, glc(loaded)); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0x30, 0); load(s, b); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, glc(loaded)); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0xC0, 0); load(s, b); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, loaded); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0x1, 0); load(s, b, {K::UavToken}); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, loaded); }},
        // Stores by the token they define; a typed store by the load policy.
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0, 1); store(s, b, K::ScratchToken); },
         [&](E& e) { e.EncodeMubuf(BufferStoreDword, glc(stored)); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0, 4); store(s, b, K::UavToken); },
         [&](E& e) { e.EncodeMubuf(BufferStoreDword, glc(stored)); }},
        {15, [&](SingleInsts& s, McBuilder& b) { policy(s, 0xFF, 0xFF); store(s, b, K::ResourceToken); },
         [&](E& e) { e.EncodeMubuf(BufferStoreDword, stored); }},
        {15, [&](SingleInsts& s, McBuilder& b) {
             // 0x10 is set in the load policy and the store policy is 0, yet glc is expected.
             policy(s, 0x10, 0);
             b.EmitInst(TbufferStoreFormatX, {}, {s.V(2), 0, s.V(3), s.S(4, 16)}); },
         [&](E& e) {
             BufferAccess typed = glc(stored);
             typed.dataFormat = 4;
             typed.numFormat = 7;
             e.EncodeMtbuf(TbufferStoreFormatX, typed); }},
        // An atomic returns its old value exactly when it has a vector destination.
        {15, [](SingleInsts& s, McBuilder& b) {
             // The old value comes back in v3, the first of the two data registers, so the words
             // name v3 once and only glc shows that it is written.
             b.EmitInst(BufferAtomicCmpswap, {Vgpr(3)}, {s.V(2), 0, s.V(3, 8), s.S(4, 16)}); },
         [&](E& e) { e.EncodeMubuf(BufferAtomicCmpswap, glc(stored)); }},
        // A scalar register written by the vector unit is read by a memory access five wait states later.
        {15, scalarWrittenByVector,
         [&](E& e) {
             readfirstlane(e);
             // An s_nop of n makes n + 1 wait states, so 4 makes the five.
             e.EncodeSopp(SNop, 4);
             e.EncodeMubuf(BufferLoadDword, {.data = 5, .address = 2, .resourceQuad = 1, .scalarOffset = 9,
                                             .offen = true}); }},
        {14, scalarWrittenByVector,
         [&](E& e) {
             readfirstlane(e);
             e.EncodeMubuf(BufferLoadDword, {.data = 5, .address = 2, .resourceQuad = 1, .scalarOffset = 9,
                                             .offen = true}); }},
        // A flat address takes no default policy and no skip.
        {15, [&](SingleInsts& s, McBuilder& b) {
             // The policy has all its low 8 bits set and the skip flag is on; the words show
             // neither.
             policy(s, 0xFF, 0xFF);
             b.EmitInst(FlatLoadDword, {Vgpr(5)}, {s.V(2, 8)});
             b.Last()->flags.Set(McFlag::SkipsNullResource); },
         [&](E& e) { e.EncodeFlat(FlatLoadDword, {.dst = 5, .address = 2}); }},
        {15, [&](SingleInsts& s, McBuilder& b) {
             b.EmitAs<McFlatInst>(FlatAtomicU32, {}, {s.V(2, 8), 0, s.V(4)})->atomicOp = McAtomicOp::Add; },
         [](E& e) {
             e.EncodeFlat(AtomicHwOpcode(e.Isa().Generation(), FlatAtomicU32, McAtomicOp::Add),
                          {.address = 2, .data = 4}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // A flat access has separate fields for data and result, so v6 can differ from the
             // data at v4.
             b.EmitInst(FlatAtomicCmpswap, {Vgpr(6)}, {s.V(2, 8), 0, s.V(4, 8)}); },
         [](E& e) { e.EncodeFlat(FlatAtomicCmpswap, {.dst = 6, .address = 2, .data = 4, .glc = true}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             auto* write = b.EmitAs<McDsInst>(DsWriteSrc2B32, {}, {s.V(2)});
             write->gds = true;
             write->offset0 = 0x1234; },
         [](E& e) { e.EncodeDs(DsWriteSrc2B32, {.gds = true, .address = 2, .offset = 0x1234}); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitAs<McDsInst>(DsGwsInit, {}, {s.V(3)})->offset0 = 0x105; },
         [](E& e) { e.EncodeDs(DsGwsInit, {.offset = 5, .data0 = 3}); }},
        {15, [&](SingleInsts& s, McBuilder& b) { load(s, b)->flags.Set(McFlag::SkipsNullResource); },
         [&](E& e) { skipBegin(e, false); e.EncodeMubuf(BufferLoadDword, loaded); skipEnd(e); }},
        {15, [&](SingleInsts& s, McBuilder& b) { imageLoad(s, b, true); },
         [&](E& e) {
             skipBegin(e, true);
             e.EncodeMimg(ImageLoad, {.data = 8, .address = 2, .resourceQuad = 1, .dmask = 0xF});
             skipEnd(e); }},
        {15, [&](SingleInsts& s, McBuilder& b) {
             // The option turns the skip off although the instruction asks for it.
             s.p.compiler.SetEnabledFlag(Option::SkipIndexedResourceTypeCheck);
             load(s, b)->flags.Set(McFlag::SkipsNullResource); },
         [&](E& e) { e.EncodeMubuf(BufferLoadDword, loaded); }},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(c.generation);
        const Words expected = Encoded(c.generation, c.expected);
        EXPECT_EQ(EncodedBy(s, c.build), expected) << sim::DisassembleProgram(s.p.isa.Generation(), expected);
    }
}

// The fields of an image access that its kind fixes, whatever the instruction says.
TEST(Encoders, ImagesTakeTheFieldsOfTheirKind) {
    using E = McEncoder;
    using enum IlDimension;
    const auto image = [](McBuilder& b, McOp op, std::initializer_list<McDst> dsts, std::vector<McValue> srcs,
                          uint8_t channels, IlDimension dim = Texture2D) {
        auto* inst = b.EmitInst(op, dsts, srcs)->As<McImageInst>();
        inst->channelMask = channels;
        inst->dim = dim;
        return inst;
    };
    // Asks for every field that an access may take, and for the skip of an empty descriptor.
    const auto everything = [](McImageInst* inst) {
        // The expected words of a case that calls this therefore show which fields its kind drops.
        inst->unorm = inst->glc = inst->slc = inst->tfe = inst->lwe = true;
        inst->flags.Set(McFlag::SkipsNullResource);
    };
    const struct {
        Build build;
        std::function<void(E&)> expected;
    } cases[] = {
        // clang-format off
        {[&](SingleInsts& s, McBuilder& b) {
             // A descriptor of 16 bytes instead of 32 sets r128, and the array dimension sets da.
             image(b, ImageLoad, {Vgpr(8, 2)}, {s.V(2, 8), 0, s.S(4, 16)}, 0b0101, Texture2DArray); },
         [](E& e) {
             e.EncodeMimg(ImageLoad, {.data = 8, .address = 2, .resourceQuad = 1, .dmask = 5, .da = true,
                                      .r128 = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // Bits 7:6 hold 1, which turns glc on for an image load without a token. s8 is quad
             // 2.
             s.p.compiler.ClientHwInfo().loadCachePolicy = 0x40;
             image(b, ImageLoad, {Vgpr(8)}, {s.V(2), 0, s.S(8, 32)}, 1, Buffer); },
         [](E& e) { e.EncodeMimg(ImageLoad, {.data = 8, .address = 2, .resourceQuad = 2, .dmask = 1, .glc = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // Of all that was asked, a store keeps unorm, glc and slc; tfe, lwe and the skip are
             // dropped. da comes from the cube array.
             everything(image(b, ImageStore, {}, {s.V(2, 8), 0, s.V(4, 16), s.S(8, 32)}, 0xF, CubeArray)); },
         [](E& e) {
             e.EncodeMimg(ImageStore, {.data = 4, .address = 2, .resourceQuad = 2, .dmask = 0xF, .unorm = true,
                                       .da = true, .glc = true, .slc = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // The store asked for nothing: unorm is set for its kind, and glc comes from the load
             // policy.
             s.p.compiler.ClientHwInfo().loadCachePolicy = 0x40;
             image(b, ImageStore, {}, {s.V(2, 8), 0, s.V(4), s.S(8, 32)}, 1); },
         [](E& e) {
             e.EncodeMimg(ImageStore, {.data = 4, .address = 2, .resourceQuad = 2, .dmask = 1, .unorm = true,
                                       .glc = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // glc was asked for and is dropped: with an atomic it would return the old value, and
             // there is no destination for it.
             everything(image(b, ImageAtomicU32, {}, {s.V(2, 8), 0, s.V(4), s.S(8, 32)}, 1));
             b.Last()->As<McImageInst>()->atomicOp = McAtomicOp::Add; },
         [](E& e) {
             e.EncodeMimg(AtomicHwOpcode(e.Isa().Generation(), ImageAtomicU32, McAtomicOp::Add),
                          {.data = 4, .address = 2, .resourceQuad = 2, .dmask = 1, .unorm = true, .slc = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // With a destination glc is set without being asked for. The old value comes back in
             // the data registers v4 and v5.
             image(b, ImageAtomicCmpswap, {Vgpr(4, 2)}, {s.V(2, 8), 0, s.V(4, 8), s.S(8, 32)}, 3); },
         [](E& e) {
             e.EncodeMimg(ImageAtomicCmpswap, {.data = 4, .address = 2, .resourceQuad = 2, .dmask = 3,
                                               .unorm = true, .glc = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // A query of the size takes neither glc nor slc; of the fields asked for only unorm
             // is left.
             everything(image(b, ImageGetResinfo, {Vgpr(8, 4)}, {s.V(2), 0, s.S(4, 32)}, 0xF, Texture1DArray)); },
         [](E& e) {
             e.EncodeMimg(ImageGetResinfo, {.data = 8, .address = 2, .resourceQuad = 1, .dmask = 0xF, .unorm = true,
                                            .da = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // A sample keeps all five fields, though not the skip.
             everything(image(b, ImageSample, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)}, 0xF)); },
         [](E& e) {
             e.EncodeMimg(ImageSample, {.data = 8, .address = 2, .resourceQuad = 1, .samplerQuad = 3, .dmask = 0xF,
                                        .unorm = true, .glc = true, .slc = true, .tfe = true, .lwe = true}); }},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(15);
        const Words expected = Encoded(15, c.expected);
        EXPECT_EQ(EncodedBy(s, c.build), expected) << sim::DisassembleProgram(s.p.isa.Generation(), expected);
    }
}

// An image access may read four address registers from its first, and only an atomic may count them past the
// register file; a query of the size counts only the registers that it reads.
TEST(Encoders, ImageAddressesCountFourRegisters) {
    // 250 + 4 = 254 counts in full, and 254 + 4 = 258 is cut to 256 for the sample but not for the
    // atomic. The size query counts its registers as they are: two from v254 make 256, one from
    // v100 makes 101.
    const struct {
        McOp op;
        int32_t address;
        uint32_t vgprs;
    } cases[] = {{ImageSample, 250, 254},
                 {ImageSample, 254, 256},
                 {ImageAtomicU32, 254, 258},
                 {ImageGetResinfo, 254, 256},
                 {ImageGetResinfo, 100, 101}};
    for (const auto& c : cases) {
        SingleInsts s(15);
        McBuilder b = s.NewBlock();
        // Two registers at 254 and one elsewhere, so the operand itself ends at v255 and whatever
        // goes past that comes from the counting.
        const McValue address = s.V(c.address, c.address == 254 ? 8 : 4);
        McImageInst* inst = nullptr;
        if (c.op == ImageAtomicU32) {
            inst = b.EmitAs<McImageInst>(c.op, {}, {address, 0, s.V(4), s.S(8, 32)});
            inst->atomicOp = McAtomicOp::Add;
        } else {
            inst = b.EmitAs<McImageInst>(c.op, {Vgpr(16, 4)}, {address, 0, s.S(4, 32), s.S(12, 16)});
        }
        inst->channelMask = c.op == ImageAtomicU32 ? 1 : 0xF;
        EXPECT_TRUE(s.Encode(b.Block()).second);
        EXPECT_EQ(s.vgprCount, c.vgprs) << OpInfo(c.op).mnemonic << " at v" << c.address;
    }
    // What an atomic counted past the file, a later sample brings back to it.
    SingleInsts s(15);
    // The order matters: the atomic raises the count to 258, and the sample after it cuts the
    // count to 256 although its own registers lie far below.
    McBuilder b = s.NewBlock();
    auto* atomic = b.EmitAs<McImageInst>(ImageAtomicU32, {}, {s.V(254, 8), 0, s.V(4), s.S(8, 32)});
    atomic->atomicOp = McAtomicOp::Add;
    atomic->channelMask = 1;
    b.EmitAs<McImageInst>(ImageSample, {Vgpr(16, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)})->channelMask = 0xF;
    EXPECT_TRUE(s.Encode(b.Block()).second);
    EXPECT_EQ(s.vgprCount, 256u);
}

// A colour export keeps the channels of its format, each with its own register; the last export of the program is
// done. A depth export takes the sequence of the depth format.
TEST(Encoders, ExportsKeepTheChannelsOfTheirFormat) {
    using E = McEncoder;
    using enum ColourExportFormat;
    // With no format given, the export is patchable and gets a variant for each format; with one,
    // the words for that format are written directly.
    const auto colour = [](SingleInsts& s, McBuilder& b, std::optional<ColourExportFormat> format, uint8_t channels) {
        auto* exp = b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::ColorTarget, 0, 16), Vgpr(8), Vgpr(9)},
                                           {s.V(1), s.V(2), s.V(3), s.V(4)});
        exp->channelMask = channels;
        exp->format = format;
        return exp;
    };
    const auto depth = [](SingleInsts& s, McBuilder& b, uint8_t channels) {
        // Set before the export is encoded, as the expected sequence is that of a shader with a
        // stencil value.
        s.p.assembler.layout.As<PixelRegLayout>().depthControl.exportsStencilValue = true;
        b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::DepthTarget, 0, 16)}, {s.V(1), s.V(2), s.V(3), s.V(4)})
            ->channelMask = channels;
    };
    const auto fill = [](E& e) {
        // Four words of filler and the two of the export make six, the length of the patchable
        // sequence on generation 15.
        for (uint32_t i = 0; i < 4; ++i) {
            e.EncodeSopp(SNop);
        }
    };
    const struct {
        Build build;
        std::function<void(E&)> expected;
    } cases[] = {
        // clang-format off
        {[&](SingleInsts& s, McBuilder& b) { colour(s, b, RedGreen32, 0b1011); },
         [](E& e) { e.EncodeExp({.enableMask = 0x3, .src = {1, 2, 0, 0}, .done = true}); }},
        {[&](SingleInsts& s, McBuilder& b) { colour(s, b, RedAlpha32, 0xF); },
         [](E& e) { e.EncodeExp({.enableMask = 0x3, .src = {1, 4, 0, 0}, .done = true}); }},
        {[&](SingleInsts& s, McBuilder& b) { colour(s, b, Unorm16, 0xF); },
         [](E& e) { e.EncodeExp({.enableMask = 0xF, .src = {1, 3, 0, 0}, .compressed = true, .done = true}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             // A wait and a pseudo-instruction may follow and the export is still the last of the
             // program, so it is done; in the next case a vector move follows, and it is not done.
             colour(s, b, Red32, 1);
             b.EmitInst(SWaitcnt, {}, {0, -1, -1});
             b.EmitInst(TermOpnd, {}, {s.V(1)}); },
         [](E& e) {
             e.EncodeExp({.enableMask = 1, .src = {1, 0, 0, 0}, .done = true});
             e.EncodeSopp(SWaitcnt, 0x0F70); }},
        {[&](SingleInsts& s, McBuilder& b) {
             colour(s, b, Red32, 1);
             b.EmitTo(Vgpr(5), VMovB32, 0); },
         [](E& e) {
             e.EncodeExp({.enableMask = 1, .src = {1, 0, 0, 0}});
             e.EncodeVop1(VMovB32, 5, kInlineZeroCode); }},
        // A disabled channel of a pair takes the register of the other; with the workaround, x is sent from v0.
        {[&](SingleInsts& s, McBuilder& b) { depth(s, b, 0b0010); },
         [&](E& e) { fill(e); e.EncodeExp({.target = kDepthExportTarget, .enableMask = 0x2, .src = {2, 2, 0, 0}}); }},
        {[&](SingleInsts& s, McBuilder& b) {
             s.p.compiler.SetEnabledFlag(Option::DepthExportWorkaround);
             depth(s, b, 0b0010); },
         [&](E& e) { fill(e); e.EncodeExp({.target = kDepthExportTarget, .enableMask = 0x3, .src = {0, 2, 0, 0}}); }},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(15, ShaderStage::Pixel);
        const Words expected = Encoded(15, c.expected);
        EXPECT_EQ(EncodedBy(s, c.build), expected) << sim::DisassembleProgram(s.p.isa.Generation(), expected);
    }
    // The variant without channels ends the program where the export would, and is filler elsewhere.
    for (bool last : {true, false}) {
        SingleInsts s(15, ShaderStage::Pixel);
        McBuilder b = s.NewBlock();
        colour(s, b, std::nullopt, 0xF);
        if (!last) {
            b.EmitTo(Vgpr(5), VMovB32, 0);
        }
        // The words of the block are not compared: encoding is what fills the patches that are
        // read next.
        s.WordsOf(b.Last());
        const auto& none = s.p.assembler.layout.As<PixelRegLayout>().colourPatches.targets[0].variants[0];
        const Words expected = Encoded(15, [&](E& e) {
            fill(e);
            // Both branches write two words, so that the variant has the same length wherever the
            // export stands.
            if (last) {
                e.EncodeExp({.target = kNullExportTarget, .validMask = true});
            } else {
                e.EncodeSopp(SNop);
                e.EncodeSopp(SNop);
            }
        });
        EXPECT_EQ(Words(none.begin(), none.end()), expected) << (last ? "last" : "not last");
    }
}

// How long the sequences are that stand for one instruction.
TEST(Encoders, ExpandSequencesOfTheirLength) {
    const auto readArray = [](SingleInsts& s, McBuilder& b) {
        McInst* read = b.Create(ReadArray);
        uint32_t i = 0;
        // Five destinations: the result and the registers of the loop. Without a sixth, nothing
        // keeps m0.
        for (const McDst& dst : {Vgpr(20), Sgpr(30), Sgpr(32, 2), Sgpr(34, 2), Sgpr(36, 2)}) {
            b.Define(read, i++, dst);
        }
        read->AssignSrc(0, s.V(0));
        read->AssignSrc(1, s.V(10, 4));
        b.Insert(read);
    };
    const auto colourExport = [](SingleInsts& s, McBuilder& b) {
        // No format is set, so this expands to the full patchable sequence and not to a single
        // export.
        auto* exp = b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::ColorTarget, 0, 16), Vgpr(8), Vgpr(9)},
                                           {s.V(1), s.V(2), s.V(3), s.V(4)});
        exp->channelMask = 0xF;
    };
    const struct {
        uint32_t generation;
        Build build;
        uint32_t words;
    } cases[] = {
        {13, [](SingleInsts&, McBuilder& b) { b.EmitInst(LaneId, {Vgpr(1)}); }, 3},
        {16, [](SingleInsts&, McBuilder& b) { b.EmitInst(LaneId, {Vgpr(1)}); }, 4},
        {15, readArray, 13},
        {13, readArray, 12},
        {13, colourExport, 4},
        {15, colourExport, 6},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(Killz, {}); }, 0},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(Fence, {}); }, 0},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(Phi, {Vgpr(1)}); }, 0},
        {15,
         [](SingleInsts& s, McBuilder& b) {
             // Without a scalar destination m0 is not kept, which leaves three words: index mode
             // on, move, index mode off.
             b.EmitInst(ReadArrayUniformIndex, {Vgpr(2)}, {s.S(0), s.V(10, 4)});
         },
         3},
        {13,
         [](SingleInsts& s, McBuilder& b) {
             b.EmitInst(ReadArrayUniformIndex, {Vgpr(2)}, {s.S(0), s.V(10, 4)});
         },
         2},
    };
    for (const auto& c : cases) {
        // The colour exports need the layout of a pixel shader.
        SingleInsts s(c.generation, ShaderStage::Pixel);
        EXPECT_EQ(EncodedBy(s, c.build).size(), c.words) << PrintMc(s.p.func);
    }
    SingleInsts s(15);
    McBuilder b = s.NewBlock();
    readArray(s, b);
    const Words words = s.WordsOf(b.Last());
    // The offset counts words from the one after the branch: 1 + 12 = 13, the end of the sequence.
    // The branch thus passes over the whole loop.
    EXPECT_EQ(s.Decode(words).front().BranchOffset(), 12);
    // The last but one instruction goes back to repeat the loop for the indices that are left.
    EXPECT_LT(s.Decode(words)[s.Decode(words).size() - 2].BranchOffset(), 0);
}

// Moves at an index share the switching of the index mode where the generation has no instruction of their own.
TEST(Encoders, RelativeMovesShareTheirIndexMode) {
    SingleInsts s(15);
    McBuilder b = s.NewBlock();
    // Both moves use the same index, which is what lets one switch serve them.
    const McValue index = s.S(4);
    b.EmitTo(Vgpr(1), VMovrelsB32, s.V(10), index);
    b.EmitTo(Vgpr(2), VMovrelsB32, s.V(11), index);
    // Makes sure that this generation does need the index mode, or the test would show nothing.
    ASSERT_FALSE(s.p.isa.HasHwOpcode(VMovrelsB32));
    // Runs before the encoding, because the visits see one instruction at a time and the sharing
    // concerns both.
    PrepareBlocks(s.p.assembler);
    std::vector<McOp> ops;
    for (const sim::DecodedInst& inst : s.Decode(s.WordsOf(b.Last()))) {
        ops.push_back(inst.op);
    }
    EXPECT_EQ(ops, (std::vector{SSetGprIdxOn, VMovB32, VMovB32, SSetGprIdxOff}));
}

// A kill goes on to the end when no lane is left, unless it is there already.
TEST(Encoders, KillSkipsToTheEndUnlessItIsThere) {
    for (bool atEnd : {false, true}) {
        SingleInsts s(15);
        McBuilder b = s.NewBlock();
        // An edge to the exit means that the kill is already at the end; one to the body means
        // that it is not.
        b.Block()->AddEdge(atEnd ? s.p.exit : s.p.body);
        b.EmitInst(Killnz, {Fixed(McOperandKind::Exec)}, {s.S(0, 2), s.S(2, 2)});
        // Does by hand what Encode does, because the count of exit branches is read from the
        // assembler, which Encode does not hand out.
        McAssembler assembler(s.p.compiler);
        McInstEncoder encoders(assembler);
        Arena& arena = s.p.compiler.GetPassArena();
        b.Block()->SetInfo(arena.New<McBlockCode>(arena, s.p.isa));
        assembler.BeginBlock(b.Block());
        b.Last()->Accept(encoders);
        EXPECT_EQ(assembler.exitBranches.Size(), atEnd ? 0u : 1u);
        // With the branch, the kill also empties exec where no lane is left, to go to the end with, and otherwise
        // takes the killed lanes out of it.
        EXPECT_EQ(McBlockCode::Of(b.Block()).words.Size(), atEnd ? 1u : 4u);
    }
}

// A kill that may leave no lane jumps to the end, but for one in a subroutine. Where no region around it gives exec
// back, it also takes the killed lanes out of exec, and brings back their quads where the shader needs whole quads,
// unless a loop with a known trip count is around it without being its own region.
TEST(Encoders, KillNarrowsExecOnlyWhereNoRegionGivesItBack) {
    using E = McEncoder;
    // Main and Loop put the block directly in that region; the If cases put it in an if whose
    // parent is the loop.
    enum class Around { Main, Loop, IfInLoop, IfInCountedLoop, IfGivingExecBack, Subroutine };
    const struct {
        Around around;
        bool wholeQuads;
        bool narrows;
        // Whole quads are brought back only after a narrowing, so a row with wakesQuads has
        // narrows as well.
        bool wakesQuads;
    } cases[] = {
        {Around::Main, true, true, true},
        {Around::Main, false, true, false},
        {Around::Loop, true, true, true},
        {Around::IfInLoop, true, true, true},
        {Around::IfInCountedLoop, true, true, false},
        {Around::IfGivingExecBack, true, false, false},
        {Around::Subroutine, true, false, false},
    };
    for (const auto& c : cases) {
        SingleInsts s(15, ShaderStage::Pixel);
        s.p.assembler.layout.As<PixelRegLayout>().wholeQuadMode = c.wholeQuads;
        McBuilder b = s.NewBlock();
        McBlock* block = b.Block();
        // Not an edge to the exit, so the kill is not at the end and its jump is written.
        block->AddEdge(s.p.body);
        Arena& arena = s.p.func.GetArena();
        auto* loop = arena.New<McLoopRegion>(block, nullptr, block);
        loop->parent = s.p.main;
        auto* twoWay = arena.New<McIfRegion>(block, nullptr);
        twoWay->parent = loop;
        switch (c.around) {
        case Around::Main: break;
        case Around::Loop: block->region = loop; break;
        // The trip record is what marks the loop as counted; the rest of the setup is that of the
        // if in a plain loop.
        case Around::IfInCountedLoop: loop->tripRecord = arena.New<LoopTripRecord>(); [[fallthrough]];
        case Around::IfInLoop: block->region = twoWay; break;
        case Around::IfGivingExecBack:
            // The if ends at a block that writes exec from a saved mask, which is how the encoder
            // can tell that exec is given back. The kill then leaves out the narrowing.
            twoWay->end = s.p.body;
            McBuilder::AtEnd(s.p.body).EmitTo(Fixed(McOperandKind::Exec), SMovB64, s.S(6, 2));
            block->region = twoWay;
            break;
        case Around::Subroutine: block->region = s.p.func.GetArena().New<McRoutine>(block, s.p.body); break;
        }
        b.EmitInst(Killnz, {Fixed(McOperandKind::Exec)}, {s.S(0, 2), s.S(2, 2)});
        const Words expected = Encoded(15, [&](E& e) {
            // exec becomes s[2:3] without the lanes in s[0:1], and scc is set when some lane is
            // left. The select then keeps exec in that case and puts 0 there otherwise, and the
            // branch goes to the end on scc 0.
            e.EncodeSop2(SAndn2B64, kExecCode, 2, 0);
            // A subroutine lies past the end, which its branch could not reach.
            if (c.around != Around::Subroutine) {
                e.EncodeSop2(SCselectB64, kExecCode, kExecCode, kInlineZeroCode);
                e.EncodeSopp(SCbranchScc0);
            }
            if (c.narrows) {
                e.EncodeSop2(SAndB64, kExecCode, kExecCode, 2);
            }
            if (c.wakesQuads) {
                // Must follow the narrowing: a quad with one live lane gets all four back.
                e.EncodeSop1(SWqmB64, kExecCode, kExecCode);
            }
        });
        EXPECT_EQ(s.Encode(block).first, expected) << "case " << ToUnderlying(c.around) << ":\n"
                                                   << sim::DisassembleProgram(McGeneration::Gen15, expected);
    }
}

// What the encoders cannot encode fails the compile; the words are written all the same.
TEST(Encoders, ReportWhatTheyCannotEncode) {
    // The test sees that encoding failed and not why, so a new case should hold a single cause.
    const struct {
        uint32_t generation;
        Build build;
    } cases[] = {
        // clang-format off
        {15, [](SingleInsts& s, McBuilder& b) {
             // The second step adds to what the first left in its destination; here the sum is in
             // v3 and the destination is v1.
             b.EmitTo(Vgpr(1), VInterpP2F32, s.p.Input(Fixed(McOperandKind::Attribute, 4)), s.V(2), 0, s.V(3)); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // Two channels, where a gather returns one.
             b.EmitAs<McImageInst>(ImageGather4, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)})
                 ->channelMask = 3; }},
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitAs<McImageInst>(ImageLoad, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32)}); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VWritelaneB32, 5, s.S(3)); }},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(SBranch, {}); }},
        {15, [](SingleInsts&, McBuilder& b) { b.EmitInst(SSetGprIdxOff, {}); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SNop, {}, {s.S(1)}); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SBufferLoadDwordx, {Sgpr(4, 3)}, {s.S(8, 16), 0}); }},
        {15, [](SingleInsts& s, McBuilder& b) {
             // A vector register cannot be the offset of a scalar load.
             b.EmitInst(SBufferLoadDwordx, {Sgpr(4)}, {s.S(8, 16), s.V(1)}); }},
        {14, [](SingleInsts& s, McBuilder& b) {
             auto* inst = b.EmitAs<McLaneOtherInst>(VReadOtherB32, {Vgpr(1)}, {s.V(2), 0xF, 0xF, 0}); (void)inst; }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VMadMixF32, s.V(2), s.V(3), s.V(4)); }},
        // A scalar compare whose condition has no scalar opcode; a packed instruction, whose format no generation
        // here has; a scalar-memory offset that layout B holds neither in its field nor in a literal.
        {15, [](SingleInsts& s, McBuilder& b) {
             b.EmitInst(SCmpI32, {}, {s.S(1), s.S(2)});
             b.Last()->SetConditionCode(McCond::LessOrGreater); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitTo(Vgpr(1), VPkAddF16, s.V(2), s.V(2), s.V(3), s.V(3)); }},
        {15, [](SingleInsts& s, McBuilder& b) { b.EmitInst(SLoadDwordx, {Sgpr(4, 2)}, {s.S(2, 8), -4}); }},
        // An atomic operation that the generation's buffers lack, and a sample variant that has no opcode: either
        // would otherwise be encoded with opcode 0, another instruction.
        {14, [](SingleInsts& s, McBuilder& b) {
             b.EmitAs<McBufferInst>(BufferAtomicU32, {}, {s.V(2), 0, s.V(3), s.S(4, 16)})->atomicOp =
                 McAtomicOp::ReverseSubtract; }},
        {15, [](SingleInsts& s, McBuilder& b) {
             auto* sample = b.EmitAs<McImageInst>(ImageSampleCd, {Vgpr(8, 4)}, {s.V(2, 8), 0, s.S(4, 32), s.S(12, 16)});
             sample->channelMask = 0xF;
             sample->variant = {.bias = true}; }},
        {15, [](SingleInsts&, McBuilder& b) {
             b.EmitAs<McInitInst>(InitOpnd, {Sgpr(4, 4)})->inputKind = UserDataKind::ConstantSampler; }},
        {15, [](SingleInsts&, McBuilder& b) {
             b.EmitAs<McInitInst>(InitOpnd, {Sgpr(100, 4)})->inputKind = UserDataKind::Resource; }},
        // clang-format on
    };
    for (const auto& c : cases) {
        SingleInsts s(c.generation);
        McBuilder b = s.NewBlock();
        c.build(s, b);
        // Encode is called directly, since WordsOf expects success.
        EXPECT_FALSE(s.Encode(b.Block()).second) << PrintMc(*b.Block());
    }
}

// An input that the client loads into scalar registers is reported with its key; one that is dead takes its registers
// without being reported, and one in vector registers is not reported.
TEST(Encoders, ScalarInputsAreReportedWithTheirKeys) {
    SingleInsts s(15);
    // Room for four rows, more than the two that are expected, so a wrongly reported input would
    // have a place to show.
    std::array<UserDataEntry, 4> rows;
    s.p.compiler.ClientHwInfo().userData = rows;
    McBuilder b = s.NewBlock();
    const auto input = [&](const McDst& dst, UserDataKind kind, uint32_t value) {
        auto* init = b.EmitAs<McInitInst>(InitOpnd, {dst});
        init->inputKind = kind;
        init->inputValue = value;
        return init;
    };
    // Of 0x40001 the upper half, 4, is the key. The next input keeps the low 24 bits of its value,
    // 0x345678.
    input(Sgpr(2), UserDataKind::InlineConstants, 0x40001);
    input(Sgpr(3), UserDataKind::AttributeValue, 0x12345678);
    // Dead: s4 to s7 count as taken, but no row is written.
    input(Sgpr(4, 4), UserDataKind::Resource, 1)->flags.Set(McFlag::Dead);
    input(Vgpr(1), UserDataKind::CounterRange, 2);
    EXPECT_TRUE(s.Encode(b.Block()).second);
    ScCompileOutput out;
    // The rows are written when the layout builds the output, after the encoding has noted the
    // inputs.
    s.p.assembler.layout.Build(out);
    const std::array expected{
        UserDataEntry{.kind = UserDataKind::InlineConstants, .key = 4, .offset = 2, .extent = 1},
        UserDataEntry{.kind = UserDataKind::AttributeValue, .key = 0x345678, .offset = 3, .extent = 1}};
    EXPECT_TRUE(std::ranges::equal(out.userData, expected));
}

// Definitions count their registers; the inputs of the client are reported where they stay in registers.
TEST(Encoders, DefinitionsCountTheirRegisters) {
    SingleInsts s(15);
    McBuilder b = s.NewBlock();
    // s4 and s5 raise the scalar count to 6, and s10 to s13 raise it to 14, one past the highest.
    // v7 alone makes 8 vector registers, though v0 to v6 are not used.
    b.EmitInst(InitArgs, {Sgpr(4, 2)});
    b.EmitInst(SysInput, {Vgpr(7)});
    b.EmitAs<McInitInst>(InitOpnd, {Sgpr(10, 4)})->inputKind = UserDataKind::Resource;
    // Encode gives out the vector count and not the scalar one, so its steps are repeated here
    // with an assembler that stays in reach.
    McAssembler assembler(s.p.compiler);
    McInstEncoder encoders(assembler);
    Arena& arena = s.p.compiler.GetPassArena();
    b.Block()->SetInfo(arena.New<McBlockCode>(arena, s.p.isa));
    assembler.BeginBlock(b.Block());
    for (McInst* inst : b.Block()->Insts()) {
        inst->Accept(encoders);
    }
    EXPECT_FALSE(assembler.Failed());
    EXPECT_EQ(assembler.sgprCount, 14u);
    EXPECT_EQ(assembler.vgprCount, 8u);
    // The definitions describe registers that are loaded before the program starts, so they take
    // no words.
    EXPECT_TRUE(McBlockCode::Of(b.Block()).words.Empty());
}

// Input definitions mark their registers used, but for the operands and system values that other code put there;
// every plain vector definition that the hardware can load raises the highest input register.
TEST(Encoders, DefinitionsMarkTheRegistersTheyGiveValues) {
    SingleInsts s(15, ShaderStage::Vertex);
    s.p.compiler.SetSupportedFlag(Option::DispatchDraw);
    s.p.compiler.SetEnabledFlag(Option::DispatchDraw);
    McBuilder b = s.NewBlock();
    b.EmitInst(InitArgs, {Sgpr(4, 2)});
    b.EmitInst(SysInput, {Sgpr(8, 2)});
    b.EmitInst(InitArgs, {Vgpr(0, 3)});
    // A system value: v3 is counted as the highest input register but not marked as used.
    b.EmitInst(SysInput, {Vgpr(3)});
    b.EmitInst(InitArgs, {Vgpr(5)});
    const auto [words, encoded] = s.Encode(b.Block());
    EXPECT_TRUE(encoded);
    EXPECT_TRUE(words.empty());
    const ShaderRegLayout& layout = s.p.assembler.layout;
    std::vector<uint32_t> scalars, vectors;
    // Goes past s8 and s9, to show that the system value there is not marked.
    for (uint32_t reg = 0; reg < 12; ++reg) {
        if (layout.registerReport.usedScalarRegisters.Test(reg)) {
            scalars.push_back(reg);
        }
        if (layout.registerReport.usedVectorRegisters.Test(reg)) {
            vectors.push_back(reg);
        }
    }
    EXPECT_EQ(scalars, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(vectors, (std::vector<uint32_t>{0, 1, 2, 5}));
    // v5 still counts for the number of registers that the program takes: 5 + 1 = 6.
    EXPECT_EQ(s.vgprCount, 6u);
    // v5 lies past the vector registers that the hardware loads for a vertex shader.
    EXPECT_EQ(s.p.assembler.layout.As<VertexRegLayout>().highestInputRegister, 3u);
}

}  // namespace
}  // namespace yub::test
