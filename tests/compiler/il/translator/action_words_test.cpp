// The action programs are C++ over the builder. Each one checked here is also written below in the word form of the
// program language: a step code followed by its inline words. A small reader of that form, kept to the steps that these
// programs use, builds what the words say from the same IL operands; both are then run on the same registers, and
// must leave the same destination.

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "compiler/il/translator.h"
#include "compiler/ir/debug/print_ir.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using Vector = IrMachine::Vector;
using Words = std::vector<uint32_t>;

constexpr uint32_t F(float value) {
    return std::bit_cast<uint32_t>(value);
}

constexpr uint32_t kMaxFloat = 0x7F7FFFFF;

// An IL temporary read as a source.
struct Source {
    uint32_t number;
    std::array<IlSelect, 4> selects = {IlSelect::X, IlSelect::Y, IlSelect::Z, IlSelect::W};
    bool negate = false;
};

// One IL instruction: r0 written under a mask from temporaries.
struct Shape {
    IlOp op;
    std::vector<Source> sources;
    uint32_t control = 0;
    uint32_t bias = 0;  // Token bits 22-24.
    uint32_t mask = 0b1111;

    IlInstruction Instruction() const {
        std::vector<IlSrcOperand> operands;
        for (const Source& src : sources) {
            IlSrcOperand operand =
                IlSrcOperand::Temp(src.number).Swizzled(src.selects[0], src.selects[1], src.selects[2], src.selects[3]);
            operands.push_back(src.negate ? operand.Negated() : operand);
        }
        const std::optional<IlDstOperand> dst =
            GetIlOpShape(op).dstCount == 0 ? std::nullopt : std::optional(IlDstOperand::Temp(0).Masked(mask));
        const IlSrcOperand* o = operands.data();
        IlInstruction inst = operands.empty()       ? IlInstruction(op, dst)
                             : operands.size() == 1 ? IlInstruction(op, dst, {o[0]})
                             : operands.size() == 2 ? IlInstruction(op, dst, {o[0], o[1]})
                             : operands.size() == 3 ? IlInstruction(op, dst, {o[0], o[1], o[2]})
                                                    : IlInstruction(op, dst, {o[0], o[1], o[2], o[3]});
        return inst.Control(control).Set(il::alu::kCompareBias, bias);
    }
};

// The storage ranges of the local share that the programs address: a raw one of 16 bytes, then one of elements of 12.
struct StorageRange {
    uint32_t id;
    uint32_t size;
    uint32_t stride;
};
constexpr StorageRange kStorageRanges[] = {{5, 16, 1}, {2, 48, 12}};

IlLines StorageRangeDeclarations() {
    return {IlDclLds(5, 16), IlDclStructuredLds(2, 12, 4)};
}

// Builds the instructions that a program's words name into the body block of a graph.
class WordReader {
public:
    WordReader(ScCfg& cfg, const Shape& shape, uint32_t resource = 0)
        : cfg_(cfg), block_(cfg.entryBlock->succs[0]), shape_(shape), resource_(resource) {}

    void Run(const Words& words) {
        for (size_t pc = 0; pc < words.size(); ++pc) {
            const uint32_t step = words[pc];
            if (step == 38) {
                return;
            }
            Step(words, pc);
            if (pending_ && index_ == pending_->NumSrcs() + 1) {
                EmitInst(cfg_, pending_, block_);
                pending_ = nullptr;
                index_ = 0;
                swizzle_ = kIdentitySwizzle;
                mask_ = WriteMask::FromWord(0);
            }
        }
        FAIL() << "the program has no end";
    }

private:
    void Step(const Words& words, size_t& pc) {
        const uint32_t step = words[pc];
        if (step >= 2 && step <= 15 && step != 12 && step != 13 && step != 14) {
            return Operand(step);
        }
        if (step >= 80 && step <= 88) {
            return Temp(step - 80);
        }
        if (step >= 152 && step <= 162) {
            pending_->EditPayload().memory.atomicOp = static_cast<AtomicOp>(step - 151);
            return;
        }
        switch (step) {
        case 17:
        case 57: return;
        case 26: swizzle_ = Swizzle::FromWord(words[++pc]); return;
        case 27: mask_ = WriteMask::FromWord(words[++pc]); return;
        case 29: return Bias(pc);
        case 34:
            if (conditions_.back()) {
                pc = SkipTo(words, pc, 36) - 1;
            }
            return;
        case 36: conditions_.pop_back(); return;
        case 42: {
            const uint32_t code = words[++pc];
            conditions_.push_back(Condition(code, code == 56 ? words[++pc] : 0));
            return;
        }
        case 45: return FillDst(IrDst(IrReg(OperandKind::Kill, 0)));
        case 48: return Create(static_cast<IrOp>(words[++pc]));
        case 116: return Share(OperandKind::Lds);
        case 119: return Share(OperandKind::Gds);
        case 122: return StorageRangeIndex(kStorageRanges, false);
        case 131: return StorageRangeIndex({}, true);
        case 53: negateNext_ = !negateNext_; return;
        case 58: return Fill(IrSrc(std::bit_cast<float>(words[++pc])));
        case 62:
        case 63:
        case 64:
        case 65: return ReciprocalChannel(static_cast<int>(step - 62));
        case 90:
            if (!conditions_.back()) {
                pc = SkipTo(words, pc, 34) - 1;
            }
            return;
        case 78: {
            // The destination's value, marked as a rounding address where the control field asks.
            ScOperand* value = cfg_.valueTable->GetOrCreate(OperandKind::Temp, 0);
            if (shape_.control != 0) {
                value->flags.Set(ValueFlag::RoundsIndex);
            }
            return;
        }
        case 75: return NameResource();
        case 79:
            cfg_.AddDependenceRoot(pending_);
            pending_->SetFlag(InstFlag::FeedsOutput);
            return;
        case 100: return Fill(IrSrc(words[++pc]));
        case 163:
            if (cfg_.compiler.IsFlagOn(Option::FractRoundsTowardZero)) {
                pending_->outRounding = 4;
            }
            return;
        default: ADD_FAILURE() << "no such step here: " << step;
        }
    }

    // The word of the matching `target` at the depth of the current step. Only the inline word of step 48 is passed
    // over; a nested condition is passed over whole.
    static size_t SkipTo(const Words& words, size_t from, uint32_t target) {
        int depth = 0;
        for (size_t pc = from + 1; pc < words.size(); ++pc) {
            const uint32_t word = words[pc];
            if (word == target && depth == 0) {
                return pc;
            }
            if (word == 48) {
                ++pc;
            } else if (word == 42) {
                pc += words[pc + 1] == 56;
                ++depth;
            } else if (word == 36 && depth > 0) {
                --depth;
            }
        }
        ADD_FAILURE() << "no matching step " << target;
        return words.size();
    }

    bool Condition(uint32_t code, uint32_t flag) const {
        const TargetRoot& target = cfg_.compiler.Target();
        switch (code) {
        case 56: return cfg_.compiler.IsFlagOn(static_cast<Option>(flag));
        case 127:
        case 128:
        case 129:
        case 130: return ((shape_.mask >> (code - 127)) & 1) != 0;  // The destination writes x, y, z or w.
        case 142: return target.TrigInputToRadians(1.0f) != 1.0f;
        default: ADD_FAILURE() << "no such condition here: " << code; return false;
        }
    }

    void Create(IrOp opcode) {
        // The IEEE forms of the legacy operations, for an instruction that asks for them where they are required.
        static const std::pair<IrOp, IrOp> kIeeeForms[] = {
            {IrOp::MulLegacyF32, IrOp::MulF32},   {IrOp::MadLegacyF32, IrOp::MadF32},
            {IrOp::MaxLegacyF32, IrOp::MaxF32},   {IrOp::MinLegacyF32, IrOp::MinF32},
            {IrOp::Dot3LegacyF32, IrOp::Dot3F32}, {IrOp::Dot4LegacyF32, IrOp::Dot4F32},
        };
        if (shape_.control != 0 && cfg_.compiler.RequiresIeee()) {
            for (auto [legacy, ieee] : kIeeeForms) {
                opcode = opcode == legacy ? ieee : opcode;
            }
        }
        pending_ = ScInst::Create(opcode, &cfg_.compiler);
        index_ = 0;
    }

    IrSrc IlSource(unsigned n) {
        const Source& src = shape_.sources.at(n);
        IrSrc read(IrReg::Temp(static_cast<int32_t>(src.number)),
                   Swizzle(ToUnderlying(src.selects[0]), ToUnderlying(src.selects[1]), ToUnderlying(src.selects[2]),
                           ToUnderlying(src.selects[3])));
        read.negate = src.negate;
        return read.Read(TakeSwizzle());
    }

    // The swizzle register goes into one source, and is then x, y, z, w again.
    Swizzle TakeSwizzle() { return std::exchange(swizzle_, kIdentitySwizzle); }

    void Operand(uint32_t step) {
        if (step == 2) {
            WriteMask mask;
            for (int c = 0; c < kNumChannels; ++c) {
                const ChannelWrite override = mask_[c];
                const bool written = (shape_.mask >> c) & 1;
                mask[c] = override != ChannelWrite::Result ? override
                          : written                        ? ChannelWrite::Result
                                                           : ChannelWrite::Skip;
            }
            return FillDst(IrDst(IrReg::Temp(0), mask));
        }
        constexpr int kSourceOfStep[] = {-1, -1, 0, -1, 1, -1, -1, -1, 2, 3, -1, -1, -1, 0};
        const int source = kSourceOfStep[step - 2];
        ASSERT_GE(source, 0) << "no such operand step here: " << step;
        Fill(IlSource(static_cast<unsigned>(source)));
    }

    IrReg& TempReg(unsigned k) {
        if (!temps_[k]) {
            temps_[k] = IrReg(cfg_.NewTemp());
        }
        return temps_[k];
    }

    void Temp(unsigned k) {
        if (index_ == 0) {
            return FillDst(IrDst(TempReg(k), mask_));
        }
        Fill(IrSrc(TempReg(k), TakeSwizzle()));
    }

    void FillDst(const IrDst& dst) {
        ASSERT_EQ(index_, 0);
        dst.StoreIn(*pending_);
        ++index_;
    }

    void Fill(IrSrc src) {
        ASSERT_NE(pending_, nullptr);
        src.negate ^= negateNext_;
        negateNext_ = false;
        src.StoreIn(*pending_, index_);
        pending_->srcCount = std::max(pending_->srcCount, index_);
        ++index_;
    }

    // r1 = source 0 plus the bias of the token, as the next operand; the operand step after it is passed over.
    void Bias(size_t& pc) {
        constexpr float kBias[] = {0.0f, -0.5f, -1.0f, 0.5f, 1.0f};
        if (shape_.bias == 0) {
            return;
        }
        ScInst* add = ScInst::Create(IrOp::AddF32, &cfg_.compiler);
        IrDst(TempReg(1)).StoreIn(*add);
        IrSrc src = IlSource(0);
        src.StoreIn(*add, 1);
        IrSrc(kBias[shape_.bias]).StoreIn(*add, 2);
        add->srcCount = 2;
        EmitInst(cfg_, add, block_);
        Fill(IrSrc(TempReg(1)));
        ++pc;
    }

    // The resource of the token's bits 16-23, and the coordinates of its declaration: normalized ones, unnormalized
    // ones, or those of the sampler.
    void NameResource() {
        const uint32_t number = resource_;
        ASSERT_LT(number, cfg_.resourceTable.size());
        pending_->SetResourceNumber(static_cast<int32_t>(number));
        const IlCoordinateMode mode = cfg_.resourceTable[number].coordinateMode;
        pending_->EditPayload().resource.coordinateForm =
            mode == IlCoordinateMode::Normalized     ? CoordinateForm::Normalized
            : mode == IlCoordinateMode::Unnormalized ? CoordinateForm::Unnormalized
                                                     : CoordinateForm::FromSampler;
    }

    // The local or the global share as the destination, or as a source.
    void Share(OperandKind kind) {
        if (index_ == 0) {
            return FillDst(IrDst(IrReg(kind)));
        }
        Fill(IrSrc(IrReg(kind)));
    }

    // The byte address of a place in the region that the control field names, in a new temporary, as the next
    // operand: the element plus the base for a region without a stride, else the element times the stride, plus the
    // offset (the second source of the vector accesses, else y of the first), plus the base. The global share beyond
    // its ranges is addressed as one without a stride.
    void StorageRangeIndex(std::span<const StorageRange> ranges, bool global) {
        uint32_t base = 0;
        const StorageRange* range = nullptr;
        for (const StorageRange& r : ranges) {
            if (r.id == shape_.control) {
                range = &r;
                break;
            }
            base += r.size;
        }
        constexpr StorageRange kBeyond = {0, 0, 1};
        range = range == nullptr && global ? &kBeyond : range;
        ASSERT_NE(range, nullptr) << "no storage range " << shape_.control;
        const IrReg v(cfg_.NewTemp());
        const auto add = [&](IrOp opcode, IrSrc a, IrSrc b) {
            ScInst* inst = ScInst::Create(opcode, &cfg_.compiler);
            IrDst(v, WriteMask::Only(kChannelX)).StoreIn(*inst);
            a.StoreIn(*inst, 1);
            b.StoreIn(*inst, 2);
            inst->srcCount = 2;
            EmitInst(cfg_, inst, block_);
        };
        if (range->stride == 1) {
            add(IrOp::AddI32, IlSource(0), IrSrc(base));
        } else {
            const bool vector = shape_.op == IlOp::LdsLoadVector || shape_.op == IlOp::LdsStoreVector;
            add(IrOp::MulLoI32, IlSource(0).Read("xxxx"), IrSrc(range->stride));
            add(IrOp::AddI32, vector ? IlSource(1) : IlSource(0).Read("yyyy"), IrSrc(v, Swizzle::Broadcast(0)));
            add(IrOp::AddI32, IrSrc(v, Swizzle::Broadcast(0)), IrSrc(base));
        }
        Fill(IrSrc(v, Swizzle::Broadcast(0)));
    }

    // One channel of r0 becomes the reciprocal of itself, of the zero rule of the control field.
    void ReciprocalChannel(int channel) {
        constexpr IrOp kRule[] = {IrOp::RcpClampF32, IrOp::RcpLegacyF32, IrOp::RcpF32, IrOp::RcpF32};
        Create(kRule[shape_.control]);
        FillDst(IrDst(TempReg(0), WriteMask::Only(channel)));
        Fill(IrSrc(TempReg(0), Swizzle::Broadcast(channel)));
        EmitInst(cfg_, pending_, block_);
        pending_ = nullptr;
        index_ = 0;
    }

    ScCfg& cfg_;
    ScBlock* block_;
    const Shape& shape_;
    uint32_t resource_;
    ScInst* pending_ = nullptr;
    int index_ = 0;
    Swizzle swizzle_ = kIdentitySwizzle;
    WriteMask mask_ = WriteMask::FromWord(0);
    bool negateNext_ = false;
    std::array<IrReg, 9> temps_{};
    std::vector<bool> conditions_;
};

Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

// Registers r0 to r4, with zeros, signs, halves and ones where the compares and the biases turn.
const std::vector<std::vector<Vector>> kRegisterSets = {
    {Floats(9, 9, 9, 9), Floats(0.25f, -1.5f, 0, 3), Floats(2, -0.5f, 1, -4), Floats(5, 6, 7, 8),
     Floats(-1, -2, -3, -4)},
    {Floats(7, 7, 7, 7), Floats(-0.5f, 0.5f, 1, -1), Floats(-0.5f, 0.75f, 1, 2), Floats(1, 2, 3, 4),
     Floats(4, 3, 2, 1)},
    {Floats(1, 2, 3, 4), Vector{0x10, 0x80000000u, 0xFFFFFFFFu, 0}, Vector{0x00F00000, 1, 0x7FFFFFFF, 3},
     Floats(1, 1, 1, 1), Floats(2, 2, 2, 2)},
};

std::vector<Vector> Results(const ScCfg& cfg) {
    std::vector<Vector> results;
    for (const std::vector<Vector>& registers : kRegisterSets) {
        IrMachine machine(cfg);
        for (size_t number = 0; number < registers.size(); ++number) {
            machine.SetTemp(static_cast<int32_t>(number), registers[number]);
        }
        machine.Run();
        results.push_back({machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)});
    }
    return results;
}

struct Program {
    Shape shape;
    Words words;
};

// The program's words as the reader builds them, against the program of the translation.
void ExpectSameResults(const Program& program, uint32_t generation, std::initializer_list<Option> options = {}) {
    const Translation translated({program.shape.Instruction()}, ShaderStage::Compute, options, generation);
    ASSERT_EQ(translated.status, ScStatus::Ok);
    const Translation read(IlLines{}, ShaderStage::Compute, options, generation);
    ASSERT_EQ(read.status, ScStatus::Ok);
    ScCfg& cfg = read.Cfg();
    ASSERT_EQ(cfg.compiler.RunGuarded([&] { WordReader(cfg, program.shape).Run(program.words); }), ScStatus::Ok);
    ASSERT_EQ(VerifyIr(cfg), "");
    EXPECT_EQ(Results(translated.Cfg()), Results(cfg))
        << IlOpName(program.shape.op) << " control " << program.shape.control << " bias " << program.shape.bias
        << " on generation " << generation << "\ntranslated:\n"
        << PrintIr(translated.Cfg()) << "read:\n"
        << PrintIr(cfg);
}

// The program's words as the reader builds them, against the program of the translation, instruction by instruction:
// for the programs whose operations the machine does not run (the hardware places, the compares of doubles, shared
// memory).
void ExpectSameInstructions(const Program& program, uint32_t generation = 15) {
    const Translation translated({program.shape.Instruction()}, ShaderStage::Compute, {}, generation);
    ASSERT_EQ(translated.status, ScStatus::Ok) << IlOpName(program.shape.op);
    const Translation read(IlLines{}, ShaderStage::Compute, {}, generation);
    ASSERT_EQ(read.status, ScStatus::Ok);
    ScCfg& cfg = read.Cfg();
    ASSERT_EQ(cfg.compiler.RunGuarded([&] { WordReader(cfg, program.shape).Run(program.words); }), ScStatus::Ok);
    ASSERT_EQ(VerifyIr(cfg), "");
    EXPECT_EQ(PrintIr(translated.Cfg()), PrintIr(cfg))
        << IlOpName(program.shape.op) << " (" << ToUnderlying(program.shape.op) << ") on generation " << generation;
}

using enum IlSelect;

const Source kR1{1};
const Source kR2{2};
const Source kR3{3};
const Source kR1ReadW{1, {W, W, W, W}};
const Source kR2NegatedZyxw{2, {Z, Y, X, W}, true};

constexpr uint32_t kFirstBits[] = {230, 229, 228, 782, 781, 780};

std::vector<Program> MachinePrograms() {
    std::vector<Program> programs = {
        {{IlOp::AbsF32, {kR2NegatedZyxw}, 0, 0, 0b1011}, {17, 48, 22, 2, 4, 53, 4, 38}},
        {{IlOp::CosScalar, {{1, {Y, Y, Y, Y}, true}}, 0, 0, 0b0101},
         {17, 42, 142, 90, 48, 18, 81, 4, 58, F(0.15915494f), 48, 81, 2, 81, 34, 48, 81, 2, 4, 36, 38}},
        // The cosine computes one value, from w of its source, whatever the source's other channels hold.
        {{IlOp::CosScalar, {kR2NegatedZyxw}},
         {17, 42, 142, 90, 48, 18, 81, 4, 58, F(0.15915494f), 48, 81, 2, 81, 34, 48, 81, 2, 4, 36, 38}},
    };
    for (uint32_t selector = 0; selector < 4; ++selector) {
        constexpr uint32_t kRcp[] = {65, 66, 67, 67}, kRsq[] = {68, 69, 70, 70};
        programs.push_back({{IlOp::Log2Scalar, {kR2}, selector, 0, 0b0111},
                            {17, 48, selector == 0 ? 56u : 57u, 2, 26, 0x03030303, 4, 38}});
        programs.push_back({{IlOp::RcpScalar, {kR2NegatedZyxw}, selector, 0, 0b1110},
                            {17, 48, kRcp[selector], 2, 26, 0x03030303, 4, 38}});
        programs.push_back({{IlOp::RsqScalar, {kR1}, selector, 0}, {17, 48, kRsq[selector], 2, 26, 0x03030303, 4, 38}});
    }
    for (uint32_t selector = 0; selector < 6; ++selector) {
        constexpr uint32_t kCompare[] = {185, 182, 184, 183, 183, 184};
        const bool swapped = selector >= 4;
        for (uint32_t bias = 0; bias <= 4; ++bias) {
            programs.push_back({{IlOp::SelectCompare, {kR1, kR3, kR2NegatedZyxw}, selector, bias},
                                {17, 48, kCompare[selector], 81, 29, 4, 58, F(0.0f), 48, 254, 2, 81, swapped ? 6u : 10u,
                                 swapped ? 10u : 6u, 38}});
        }
        constexpr uint32_t kSetCompare[] = {185, 182, 184, 183, 184, 183};
        programs.push_back({{IlOp::SetCompare, {kR1, kR2NegatedZyxw}, selector},
                            {17, 48, kSetCompare[selector], 81, swapped ? 6u : 4u, swapped ? 4u : 6u, 48, 254, 2, 81,
                             58, F(0.0f), 58, F(1.0f), 38}});
        if (selector < 3) {
            programs.push_back({{IlOp::FirstBit, {kR1}, selector}, {17, 48, kFirstBits[selector], 2, 4, 38}});
        }
    }
    for (uint32_t selector = 0; selector < 4; ++selector) {
        programs.push_back({{IlOp::DivF32, {kR1, kR2NegatedZyxw}, selector},
                            {17, 48,
                             selector == 0   ? 61u
                             : selector == 1 ? 62u
                                             : 60u,
                             2, 4, 6, 38}});
    }
    // The exponential and the sine and cosine read w of their scaled source; the pair writes the cosine to x and the
    // sine to y.
    for (const Source& source : {kR1, kR2NegatedZyxw}) {
        programs.push_back({{IlOp::ExpScalar, {source}, 0, 0, 0b1101},
                            {17, 48, 18, 80, 4, 58, F(1.442695f), 48, 53, 2, 26, 0x03030303, 80, 38}});
        programs.push_back({{IlOp::SinScalar, {source}}, {17, 42, 142, 90, 48, 18, 81, 4,  58, F(0.15915494f), 48, 80,
                                                          2,  81, 34,  48, 80, 2,  4,  36, 38}});
        programs.push_back(
            {{IlOp::SinCos, {source}, 0, 0, 0b0011}, {17,         48, 18, 81, 4,  58, F(0.15915494f), 48, 81, 27,
                                                      0x01010100, 2,  81, 48, 80, 27, 0x01010001,     2,  81, 38}});
    }
    programs.push_back({{IlOp::NegI32, {kR1}}, {17, 48, 201, 2, 58, 0, 4, 38}});
    programs.push_back({{IlOp::SubF32, {kR1, kR2NegatedZyxw}, 0, 0, 0b0111}, {17, 48, 17, 2, 4, 53, 6, 38}});
    programs.push_back(
        {{IlOp::Dot2AddF32, {kR1, kR2NegatedZyxw, kR3}, 0, 0, 0b1001}, {17, 48, 29, 2, 4, 6, 26, 0x02020202, 10, 38}});
    programs.push_back({{IlOp::Reflect, {kR1, kR2}, 0},
                        {17, 48, 28, 80, 4, 6, 48, 17, 80, 80, 80, 48, 19, 2, 26, 0x03030303, 53, 80, 6, 4, 38}});
    programs.push_back({{IlOp::Reflect, {kR2NegatedZyxw, kR1}, 1},
                        {17, 48, 28, 80, 4, 6,  48, 28, 81, 6,          6,  48, 17, 80, 80, 80,
                         48, 18, 80, 80, 6, 48, 19, 2,  26, 0x03030303, 81, 4,  53, 80, 38}});
    return programs;
}

TEST(ActionWords, MachineProgramsDoWhatTheirWordsSay) {
    for (const Program& program : MachinePrograms()) {
        ExpectSameResults(program, 15);
    }
}

// Where the chip's fraction can be a negative zero, the sign is cleared after it.
TEST(ActionWords, FractionClearsTheSignWhereAsked) {
    const Words fract = {17,  42,         56, 68, 90, 48, 21, 80, 163, 4, 48,  191, 80, 80,
                         100, 0x7FFFFFFF, 48, 48, 2,  80, 34, 48, 21,  2, 163, 4,   36, 38};
    for (const Source& source : {kR1, kR2NegatedZyxw}) {
        for (const std::initializer_list<Option> options : {std::initializer_list<Option>{},
                                                            {Option::FractWorkaround},
                                                            {Option::FractRoundsTowardZero},
                                                            {Option::FractWorkaround, Option::FractRoundsTowardZero}}) {
            ExpectSameResults({{IlOp::FractF32, {source}, 0, 0, 0b1011}, fract}, 15, options);
        }
    }
}

// A break or a continue block takes no instruction, so what a program completes or queues while it is current is
// dropped there, and nothing of it is left over for a later instruction.
TEST(ActionWords, JumpBlocksTakeNoInstruction) {
    const Translation translated({IlOp::Loop, On(IlOp::IfNonZero, 1), IlOp::Break, IlOp::EndIf, On(IlOp::IfNonZero, 2),
                                  IlOp::Continue, IlOp::EndIf, IlOp::EndLoop});
    ASSERT_EQ(translated.status, ScStatus::Ok);
    ScCfg& cfg = translated.Cfg();
    int jumps = 0;
    for (ScBlock* block : cfg.Blocks()) {
        if (block->IsBreak() || block->IsContinue()) {
            ++jumps;
            ScInst* move = IrBuilder(cfg, block).Make(IrOp::Mov, IrReg::Temp(0), {IrReg::Temp(1)});
            EXPECT_TRUE(EmitInst(cfg, move, block));
            EXPECT_TRUE(block->IsEmpty());
        }
    }
    EXPECT_EQ(jumps, 2);
}

// An empty program makes nothing.
TEST(ActionWords, NopMakesNoInstruction) {
    const Translation translated({IlOp::Nop});
    ASSERT_EQ(translated.status, ScStatus::Ok);
    for (const ScBlock* block : translated.Cfg().Blocks()) {
        EXPECT_TRUE(block->IsEmpty() || block == translated.Cfg().entryBlock) << PrintIr(*block);
    }
}

// The 64-bit searches too take the opcode of their control field, and a control field past them stops the compile.
TEST(ActionWords, FirstBitSearchesByItsControlField) {
    for (uint32_t selector = 0; selector < std::size(kFirstBits); ++selector) {
        const Translation translated({Shape{IlOp::FirstBit, {kR1}, selector, 0, 0b0011}.Instruction()});
        ASSERT_EQ(translated.status, ScStatus::Ok);
        EXPECT_EQ(translated.Find(static_cast<IrOp>(kFirstBits[selector])).size(), 1u) << selector;
    }
    EXPECT_EQ(Translation({Shape{IlOp::FirstBit, {kR1}, 6}.Instruction()}).status, ScStatus::Unsupported);
}

// The natural log is of w alone, its zero test too, whatever the other channels hold.
TEST(ActionWords, VliwNaturalLogTestsWForZero) {
    const Translation translated({Shape{IlOp::LogScalar, {kR1}}.Instruction()}, ShaderStage::Compute, {}, 5);
    ASSERT_EQ(translated.status, ScStatus::Ok);
    IrMachine machine(translated.Cfg());
    machine.SetTemp(0, Floats(9, 9, 9, 9));
    machine.SetTemp(1, Floats(0, -2, 0, -4));
    machine.Run();
    const uint32_t expected = F(static_cast<float>(2.0 * double{std::numbers::ln2_v<float>}));
    for (int c = 0; c < kNumChannels; ++c) {
        EXPECT_EQ(machine.Temp(0, c), expected) << c;
    }
}

// On the VLIW targets the divider is a reciprocal of each channel of the divisor, then a product.
TEST(ActionWords, VliwProgramsDoWhatTheirWordsSay) {
    std::vector<Program> programs;
    for (uint32_t selector = 0; selector < 4; ++selector) {
        programs.push_back({{IlOp::DivF32, {kR1, kR2NegatedZyxw}, selector},
                            {17, 48, 48, 80, 6, 62, 63, 64, 65, 48, 18, 2, 4, 80, 38}});
    }
    for (uint32_t selector = 0; selector < 6; ++selector) {
        constexpr uint32_t kSelect[] = {35, 35, 36, 37, 37, 36};
        const bool sourceOneFirst = selector >= 1 && selector <= 3;
        for (uint32_t bias = 0; bias <= 4; bias += 2) {
            programs.push_back(
                {{IlOp::SelectCompare, {kR1, kR3, kR2NegatedZyxw}, selector, bias},
                 {17, 48, kSelect[selector], 2, 29, 4, sourceOneFirst ? 6u : 10u, sourceOneFirst ? 10u : 6u, 38}});
        }
    }
    for (uint32_t selector = 0; selector < 6; ++selector) {
        constexpr uint32_t kSet[] = {41, 38, 40, 39, 40, 39};
        const bool swapped = selector >= 4;
        programs.push_back({{IlOp::SetCompare, {kR1, kR2NegatedZyxw}, selector},
                            {17, 48, kSet[selector], 2, swapped ? 6u : 4u, swapped ? 4u : 6u, 38}});
    }
    for (uint32_t selector = 0; selector < 4; ++selector) {
        programs.push_back({{IlOp::LogScalar, {kR1ReadW}, selector},
                            {17, 48, 48,         83, 4,  48, 37,         81, 26, 0x03030303,
                             83, 26, 0x03030303, 83, 53, 26, 0x03030303, 83, 48, selector == 0 ? 56u : 57u,
                             81, 26, 0x03030303, 81, 48, 18, 81,         81, 58, F(0.6931472f),
                             48, 35, 2,          83, 53, 58, kMaxFloat,  81, 38}});
    }
    for (uint32_t generation : {5u, 1u}) {
        for (const Program& program : programs) {
            ExpectSameResults(program, generation);
        }
        ExpectSameResults(
            {{IlOp::CosScalar, {{1, {Y, Y, Y, Y}, true}}, 0, 0, 0b0101},
             {17, 42, 142, 90, 48, 18, 81, 4, 58, F(0.15915494f), 48, 81, 2, 81, 34, 48, 81, 2, 4, 36, 38}},
            generation);
    }
}

// The one-instruction programs: an IL opcode, the IR opcode it becomes, and the operand steps that fill it.
struct OneInstruction {
    uint32_t il;
    uint32_t ir;
    Words operands;
};

const OneInstruction kOneInstructionPrograms[] = {
    {153, 204, {2, 6, 4}},
    {164, 206, {2, 6, 4}},
    {178, 183, {2, 6, 4}},
    {206, 464, {2, 6, 4}},
    {598, 702, {2, 6, 4}},
    {626, 727, {2, 6, 4}},
    {628, 729, {2, 6, 4}},
    {299, 233, {2, 10, 6, 4}},
    {300, 234, {2, 10, 6, 4}},
    {564, 674, {2, 4, 6, 10}},
    {565, 675, {2, 4, 6}},
    {461, 587, {2}},
    {462, 588, {2}},
    {644, 736, {2}},
    {645, 737, {2}},
    {646, 738, {2}},
    {647, 739, {2}},
    {648, 740, {2}},
    {649, 741, {2}},
    {702, 779, {2}},
    {1, 22, {2, 4, 53, 4}},
    {683, 688, {2, 4, 53, 4}},
    {91, 17, {2, 4, 53, 6}},
    {553, 359, {2, 4, 53, 6}},
    {583, 686, {2, 4, 53, 6}},
    {33, 29, {2, 4, 6, 26, 0x02020202, 10}},
    {130, 219, {45, 26, 0x00000000, 15, 58, 0}},
    {131, 220, {45, 26, 0x00000000, 15, 58, 0}},
    {154, 201, {2, 58, 0, 4}},
};

TEST(ActionWords, OneInstructionProgramsAreTheirWords) {
    // An integer source's negation is a subtraction of its own, so none is negated here.
    const Source sources[] = {{2, {Z, Y, X, W}}, kR1, kR3, {4, {Y, W, X, Z}}};
    for (const OneInstruction& program : kOneInstructionPrograms) {
        const IlOp op = static_cast<IlOp>(program.il);
        Shape shape{op, {sources, sources + GetIlOpShape(op).srcCount}, 0, 0, 0b1011};
        Words words = {17, 48, program.ir};
        words.insert(words.end(), program.operands.begin(), program.operands.end());
        words.push_back(38);
        ExpectSameInstructions({shape, words});
    }
}

// The shared-memory family: an IL opcode, its shape, the IR opcode and the access step (0 for none). The IR opcodes
// given by number are those of the family's examples; the others are the opcodes that the name of the IL opcode
// tells.
struct ShareProgram {
    uint32_t il;
    char shape;
    IrOp ir;
    uint32_t access;
};

constexpr IrOp Ir(uint32_t number) {
    return static_cast<IrOp>(number);
}

const ShareProgram kSharePrograms[] = {
    {264, 'a', Ir(396), 0},                      // LdsLoad
    {396, 'a', Ir(518), 0},                      // LdsLoadI8
    {397, 'a', IrOp::LdsReadI16, 0},             // LdsLoadI16
    {398, 'a', IrOp::LdsReadU8, 0},              // LdsLoadU8
    {399, 'a', IrOp::LdsReadU16, 0},             // LdsLoadU16
    {486, 'a', IrOp::LdsRead64, 0},              // LdsLoad64
    {265, 'b', Ir(399), 0},                      // LdsStore
    {266, 'b', Ir(892), 154},                    // LdsAdd
    {267, 'b', IrOp::LdsAtomicU32, 158},         // LdsSub
    {268, 'b', IrOp::LdsAtomicU32, 157},         // LdsSubRev
    {269, 'b', IrOp::LdsAtomicI32, 153},         // LdsMinI32
    {270, 'b', IrOp::LdsAtomicI32, 152},         // LdsMaxI32
    {271, 'b', IrOp::LdsAtomicU32, 153},         // LdsMinU32
    {272, 'b', IrOp::LdsAtomicU32, 152},         // LdsMaxU32
    {273, 'b', IrOp::LdsAtomicU32, 160},         // LdsAnd
    {274, 'b', IrOp::LdsAtomicU32, 161},         // LdsOr
    {275, 'b', IrOp::LdsAtomicU32, 162},         // LdsXor
    {400, 'b', IrOp::LdsWrite8, 0},              // LdsStore8
    {401, 'b', IrOp::LdsWrite16, 0},             // LdsStore16
    {427, 'b', IrOp::LdsAtomicU32, 156},         // LdsInc
    {428, 'b', IrOp::LdsAtomicU32, 155},         // LdsDec
    {487, 'b', IrOp::LdsWrite64, 0},             // LdsStore64
    {488, 'b', IrOp::LdsAtomicU64, 154},         // LdsAdd64
    {489, 'b', IrOp::LdsAtomicU64, 158},         // LdsSub64
    {490, 'b', IrOp::LdsAtomicU64, 157},         // LdsSubRev64
    {491, 'b', IrOp::LdsAtomicU64, 156},         // LdsInc64
    {492, 'b', IrOp::LdsAtomicU64, 155},         // LdsDec64
    {493, 'b', IrOp::LdsAtomicI64, 153},         // LdsMinI64
    {494, 'b', IrOp::LdsAtomicI64, 152},         // LdsMaxI64
    {495, 'b', IrOp::LdsAtomicU64, 153},         // LdsMinU64
    {496, 'b', IrOp::LdsAtomicU64, 152},         // LdsMaxU64
    {497, 'b', IrOp::LdsAtomicU64, 160},         // LdsAnd64
    {498, 'b', IrOp::LdsAtomicU64, 161},         // LdsOr64
    {499, 'b', IrOp::LdsAtomicU64, 162},         // LdsXor64
    {712, 'b', IrOp::LdsAtomicF32, 153},         // LdsMinF32
    {713, 'b', IrOp::LdsAtomicF32, 152},         // LdsMaxF32
    {718, 'b', IrOp::LdsAtomicF64, 153},         // LdsMinF64
    {719, 'b', IrOp::LdsAtomicF64, 152},         // LdsMaxF64
    {276, 'c', Ir(415), 0},                      // LdsCompareStore
    {431, 'c', Ir(414), 0},                      // LdsMaskOr
    {500, 'c', IrOp::LdsMaskOr64, 0},            // LdsMaskOr64
    {501, 'c', IrOp::LdsCompareStore64, 0},      // LdsCompareStore64
    {714, 'c', IrOp::LdsCompareStoreF32, 0},     // LdsCompareStoreF32
    {720, 'c', IrOp::LdsCompareStoreF64, 0},     // LdsCompareStoreF64
    {277, 'd', Ir(898), 154},                    // LdsAddRtn
    {278, 'd', Ir(898), 158},                    // LdsSubRtn
    {279, 'd', IrOp::LdsAtomicU32Rtn, 157},      // LdsSubRevRtn
    {280, 'd', IrOp::LdsAtomicI32Rtn, 153},      // LdsMinI32Rtn
    {281, 'd', IrOp::LdsAtomicI32Rtn, 152},      // LdsMaxI32Rtn
    {282, 'd', IrOp::LdsAtomicU32Rtn, 153},      // LdsMinU32Rtn
    {283, 'd', IrOp::LdsAtomicU32Rtn, 152},      // LdsMaxU32Rtn
    {284, 'd', IrOp::LdsAtomicU32Rtn, 160},      // LdsAndRtn
    {285, 'd', IrOp::LdsAtomicU32Rtn, 161},      // LdsOrRtn
    {286, 'd', IrOp::LdsAtomicU32Rtn, 162},      // LdsXorRtn
    {287, 'd', IrOp::LdsExchange, 0},            // LdsExchange
    {429, 'd', IrOp::LdsAtomicU32Rtn, 156},      // LdsIncRtn
    {430, 'd', IrOp::LdsAtomicU32Rtn, 155},      // LdsDecRtn
    {502, 'd', IrOp::LdsAtomicU64Rtn, 154},      // LdsAdd64Rtn
    {503, 'd', IrOp::LdsAtomicU64Rtn, 158},      // LdsSub64Rtn
    {504, 'd', IrOp::LdsAtomicU64Rtn, 157},      // LdsSubRev64Rtn
    {505, 'd', IrOp::LdsAtomicU64Rtn, 156},      // LdsInc64Rtn
    {506, 'd', IrOp::LdsAtomicU64Rtn, 155},      // LdsDec64Rtn
    {507, 'd', IrOp::LdsAtomicI64Rtn, 153},      // LdsMinI64Rtn
    {508, 'd', IrOp::LdsAtomicI64Rtn, 152},      // LdsMaxI64Rtn
    {509, 'd', IrOp::LdsAtomicU64Rtn, 153},      // LdsMinU64Rtn
    {510, 'd', IrOp::LdsAtomicU64Rtn, 152},      // LdsMaxU64Rtn
    {511, 'd', IrOp::LdsAtomicU64Rtn, 160},      // LdsAnd64Rtn
    {512, 'd', IrOp::LdsAtomicU64Rtn, 161},      // LdsOr64Rtn
    {513, 'd', IrOp::LdsAtomicU64Rtn, 162},      // LdsXor64Rtn
    {515, 'd', IrOp::LdsExchange64, 0},          // LdsExchange64
    {715, 'd', IrOp::LdsAtomicF32Rtn, 153},      // LdsMinF32Rtn
    {716, 'd', IrOp::LdsAtomicF32Rtn, 152},      // LdsMaxF32Rtn
    {721, 'd', IrOp::LdsAtomicF64Rtn, 153},      // LdsMinF64Rtn
    {722, 'd', IrOp::LdsAtomicF64Rtn, 152},      // LdsMaxF64Rtn
    {288, 'e', Ir(431), 0},                      // LdsCompareExchange
    {432, 'e', Ir(428), 0},                      // LdsMaskOrRtn
    {514, 'e', IrOp::LdsMaskOr64Rtn, 0},         // LdsMaskOr64Rtn
    {516, 'e', IrOp::LdsCompareExchange64, 0},   // LdsCompareExchange64
    {717, 'e', IrOp::LdsCompareExchangeF32, 0},  // LdsCompareExchangeF32
    {723, 'e', IrOp::LdsCompareExchangeF64, 0},  // LdsCompareExchangeF64
};

Words ShareWords(const ShareProgram& program) {
    Words words = {17, 48, ToUnderlying(program.ir)};
    if (program.access != 0) {
        words.push_back(program.access);
    }
    if (program.shape == 'a') {
        words.insert(words.end(), {2, 122});
    } else {
        words.insert(words.end(), {116, 122, 6});
    }
    if (program.shape == 'c' || program.shape == 'e') {
        words.push_back(10);
    }
    if (program.shape == 'd' || program.shape == 'e') {
        words.insert(words.end(), {48, 135, 2, 116});
    }
    words.push_back(38);
    return words;
}

// Both forms of a program on the same registers and the same local share: r1 holds the element and the offset, r2
// and r3 the data.
void ExpectSameShareResults(const Program& program) {
    IlLines lines = StorageRangeDeclarations();
    lines.push_back(program.shape.Instruction());
    const Translation translated(lines, ShaderStage::Compute);
    ASSERT_EQ(translated.status, ScStatus::Ok) << IlOpName(program.shape.op);
    const Translation read(StorageRangeDeclarations(), ShaderStage::Compute);
    ASSERT_EQ(read.status, ScStatus::Ok);
    ScCfg& cfg = read.Cfg();
    ASSERT_EQ(cfg.compiler.RunGuarded([&] { WordReader(cfg, program.shape).Run(program.words); }), ScStatus::Ok);
    ASSERT_EQ(VerifyIr(cfg), "");
    const auto run = [](const ScCfg& graph) {
        // Region 5 holds element 2 at byte 2; region 2 holds element 2, offset 4, at byte 44. The first share holds
        // what the compares of r2 find, the second negative bytes and halves.
        const std::map<uint32_t, uint32_t> shares[] = {
            {{2, 7}, {6, 6}, {10, 1}, {14, 2}, {44, 7}, {48, 6}, {52, 3}, {56, 4}},
            {{2, 0x80F7}, {6, 0x21}, {10, 0x23}, {14, 0x24}, {44, 0xFF81}, {48, 0x22}, {52, 0x25}, {56, 0x26}}};
        std::vector<std::pair<Vector, std::map<uint32_t, uint32_t>>> results;
        for (const std::map<uint32_t, uint32_t>& share : shares) {
            IrMachine machine(graph);
            const Vector registers[] = {{9, 9, 9, 9}, {2, 4, 0, 0}, {7, 6, 5, 4}, {0x30, 0x31, 0x32, 0x33}};
            for (size_t number = 0; number < std::size(registers); ++number) {
                machine.SetTemp(static_cast<int32_t>(number), registers[number]);
            }
            machine.lds = share;
            machine.gds = share;
            machine.Run();
            results.emplace_back(Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)},
                                 machine.lds);
            results.emplace_back(Vector{}, machine.gds);
        }
        return results;
    };
    EXPECT_EQ(run(translated.Cfg()), run(cfg))
        << IlOpName(program.shape.op) << " in range " << program.shape.control << "\ntranslated:\n"
        << PrintIr(translated.Cfg()) << "read:\n"
        << PrintIr(cfg);
}

TEST(ActionWords, SharedMemoryProgramsTakeTheirFamilyShapes) {
    for (const ShareProgram& program : kSharePrograms) {
        const IlOp op = static_cast<IlOp>(program.il);
        SCOPED_TRACE(IlOpName(op));
        const Source sources[] = {kR1, kR2, kR3};
        for (uint32_t range : {5u, 2u}) {
            const Shape shape{op, {sources, sources + GetIlOpShape(op).srcCount}, range, 0, 0b1011};
            ExpectSameShareResults({shape, ShareWords(program)});
        }
    }
}

// The vector load reads a word for each written channel, at offsets 0, 4, 8 and 12 from the element's address, and
// nothing for a channel that is not written.
TEST(ActionWords, VectorLoadReadsAWordPerWrittenChannel) {
    const Words words = {17, 48,  48, 27,         0x01010100, 80, 122,                                          //
                         42, 127, 90, 48,         396,        27, 0x01010100, 2,  26, 0x00000000, 80, 34,  36,  //
                         42, 128, 90, 48,         195,        27, 0x01010001, 80, 26, 0x00000000, 80, 100, 4,   //
                         48, 396, 27, 0x01010001, 2,          26, 0x01010101, 80, 34, 36,                       //
                         42, 129, 90, 48,         195,        27, 0x01000101, 80, 26, 0x00000000, 80, 100, 8,   //
                         48, 396, 27, 0x01000101, 2,          26, 0x02020202, 80, 34, 36,                       //
                         42, 130, 90, 48,         195,        27, 0x00010101, 80, 26, 0x00000000, 80, 100, 12,  //
                         48, 396, 27, 0x00010101, 2,          26, 0x03030303, 80, 34, 36,         38};
    // r1 holds the element in x and the offset in y.
    const Source offset{1, {Y, Y, Y, Y}};
    for (uint32_t mask : {0b1111u, 0b1011u, 0b0100u}) {
        for (uint32_t range : {5u, 2u}) {
            ExpectSameShareResults({{IlOp::LdsLoadVector, {kR1, offset}, range, 0, mask}, words});
        }
    }
}

// The global shared-memory family: an IL opcode, whether it has no result ('n'), one of 32 bits ('r') or one of two
// channels ('p'), the IR opcode and the access step. As for the local share, the IR opcodes given by number are the
// examples'. A member with three IL sources takes the third as a further source.
const ShareProgram kGlobalSharePrograms[] = {
    {357, 'n', Ir(476), 0},                      // GdsStore
    {358, 'n', Ir(880), 154},                    // GdsAdd
    {359, 'n', IrOp::GdsAtomicU32, 158},         // GdsSub
    {360, 'n', IrOp::GdsAtomicU32, 157},         // GdsSubRev
    {361, 'n', IrOp::GdsAtomicU32, 156},         // GdsInc
    {362, 'n', IrOp::GdsAtomicU32, 155},         // GdsDec
    {363, 'n', IrOp::GdsAtomicI32, 153},         // GdsMinI32
    {364, 'n', IrOp::GdsAtomicI32, 152},         // GdsMaxI32
    {365, 'n', IrOp::GdsAtomicU32, 153},         // GdsMinU32
    {366, 'n', IrOp::GdsAtomicU32, 152},         // GdsMaxU32
    {367, 'n', IrOp::GdsAtomicU32, 160},         // GdsAnd
    {368, 'n', IrOp::GdsAtomicU32, 161},         // GdsOr
    {369, 'n', IrOp::GdsAtomicU32, 162},         // GdsXor
    {370, 'n', IrOp::GdsMaskOr, 0},              // GdsMaskOr
    {371, 'n', IrOp::GdsCompareStore, 0},        // GdsCompareStore
    {518, 'n', IrOp::GdsWrite64, 0},             // GdsStore64
    {519, 'n', IrOp::GdsAtomicU64, 154},         // GdsAdd64
    {520, 'n', IrOp::GdsAtomicU64, 158},         // GdsSub64
    {521, 'n', IrOp::GdsAtomicU64, 157},         // GdsSubRev64
    {522, 'n', IrOp::GdsAtomicU64, 156},         // GdsInc64
    {523, 'n', IrOp::GdsAtomicU64, 155},         // GdsDec64
    {524, 'n', IrOp::GdsAtomicI64, 153},         // GdsMinI64
    {525, 'n', IrOp::GdsAtomicI64, 152},         // GdsMaxI64
    {526, 'n', IrOp::GdsAtomicU64, 153},         // GdsMinU64
    {527, 'n', IrOp::GdsAtomicU64, 152},         // GdsMaxU64
    {528, 'n', IrOp::GdsAtomicU64, 160},         // GdsAnd64
    {529, 'n', IrOp::GdsAtomicU64, 161},         // GdsOr64
    {530, 'n', IrOp::GdsAtomicU64, 162},         // GdsXor64
    {531, 'n', IrOp::GdsMaskOr64, 0},            // GdsMaskOr64
    {576, 'n', IrOp::GdsWrite8, 0},              // GdsStore8
    {577, 'n', IrOp::GdsWrite16, 0},             // GdsStore16
    {724, 'n', IrOp::GdsAtomicF32, 153},         // GdsMinF32
    {725, 'n', IrOp::GdsAtomicF32, 152},         // GdsMaxF32
    {726, 'n', IrOp::GdsCompareStoreF32, 0},     // GdsCompareStoreF32
    {730, 'n', IrOp::GdsAtomicF64, 153},         // GdsMinF64
    {731, 'n', IrOp::GdsAtomicF64, 152},         // GdsMaxF64
    {372, 'r', Ir(886), 154},                    // GdsAddRtn
    {373, 'r', Ir(886), 158},                    // GdsSubRtn
    {374, 'r', IrOp::GdsAtomicU32Rtn, 157},      // GdsSubRevRtn
    {375, 'r', IrOp::GdsAtomicU32Rtn, 156},      // GdsIncRtn
    {376, 'r', IrOp::GdsAtomicU32Rtn, 155},      // GdsDecRtn
    {377, 'r', IrOp::GdsAtomicI32Rtn, 153},      // GdsMinI32Rtn
    {378, 'r', IrOp::GdsAtomicI32Rtn, 152},      // GdsMaxI32Rtn
    {379, 'r', IrOp::GdsAtomicU32Rtn, 153},      // GdsMinU32Rtn
    {380, 'r', IrOp::GdsAtomicU32Rtn, 152},      // GdsMaxU32Rtn
    {381, 'r', IrOp::GdsAtomicU32Rtn, 160},      // GdsAndRtn
    {382, 'r', IrOp::GdsAtomicU32Rtn, 161},      // GdsOrRtn
    {383, 'r', IrOp::GdsAtomicU32Rtn, 162},      // GdsXorRtn
    {384, 'r', IrOp::GdsMaskOrRtn, 0},           // GdsMaskOrRtn
    {385, 'r', IrOp::GdsExchange, 0},            // GdsExchange
    {386, 'r', IrOp::GdsCompareExchange, 0},     // GdsCompareExchange
    {727, 'r', IrOp::GdsAtomicF32Rtn, 153},      // GdsMinF32Rtn
    {728, 'r', IrOp::GdsAtomicF32Rtn, 152},      // GdsMaxF32Rtn
    {729, 'r', IrOp::GdsCompareExchangeF32, 0},  // GdsCompareExchangeF32
    {533, 'p', Ir(889), 154},                    // GdsAdd64Rtn
    {534, 'p', Ir(889), 158},                    // GdsSub64Rtn
    {535, 'p', IrOp::GdsAtomicU64Rtn, 157},      // GdsSubRev64Rtn
    {536, 'p', IrOp::GdsAtomicU64Rtn, 156},      // GdsInc64Rtn
    {537, 'p', IrOp::GdsAtomicU64Rtn, 155},      // GdsDec64Rtn
    {538, 'p', IrOp::GdsAtomicI64Rtn, 153},      // GdsMinI64Rtn
    {539, 'p', IrOp::GdsAtomicI64Rtn, 152},      // GdsMaxI64Rtn
    {540, 'p', IrOp::GdsAtomicU64Rtn, 153},      // GdsMinU64Rtn
    {541, 'p', IrOp::GdsAtomicU64Rtn, 152},      // GdsMaxU64Rtn
    {542, 'p', IrOp::GdsAtomicU64Rtn, 160},      // GdsAnd64Rtn
    {543, 'p', IrOp::GdsAtomicU64Rtn, 161},      // GdsOr64Rtn
    {544, 'p', IrOp::GdsAtomicU64Rtn, 162},      // GdsXor64Rtn
    {546, 'p', IrOp::GdsExchange64, 0},          // GdsExchange64
    {733, 'p', IrOp::GdsAtomicF64Rtn, 153},      // GdsMinF64Rtn
    {734, 'p', IrOp::GdsAtomicF64Rtn, 152},      // GdsMaxF64Rtn
};

Words GlobalShareWords(const ShareProgram& program) {
    Words words = {17, 48, 48, 27, 0x01010100, 81, 26, 0x00000000, 131, 48, ToUnderlying(program.ir)};
    if (program.access != 0) {
        words.push_back(program.access);
    }
    words.insert(words.end(), {119, 26, 0x00000000, 81, 6});
    if (GetIlOpShape(static_cast<IlOp>(program.il)).srcCount == 3) {
        words.push_back(10);
    }
    if (program.shape == 'r') {
        words.insert(words.end(), {48, 135, 2, 119});
    } else if (program.shape == 'p') {
        words.insert(words.end(), {48, 135, 27, 0x01010000, 82, 119, 48, 48, 2, 26, 0x01000100, 82});
    }
    words.push_back(38);
    return words;
}

TEST(ActionWords, GlobalShareProgramsTakeTheirFamilyShapes) {
    for (const ShareProgram& program : kGlobalSharePrograms) {
        const IlOp op = static_cast<IlOp>(program.il);
        SCOPED_TRACE(IlOpName(op));
        const Source sources[] = {kR1, kR2, kR3};
        const Shape shape{op, {sources, sources + GetIlOpShape(op).srcCount}, 7, 0, 0b1011};
        ExpectSameShareResults({shape, GlobalShareWords(program)});
    }
}

// The conditional jumps are an if, the jump and the end of the if: 7 is 43 94, 23, 37; 17 is 43 94, 32, 37; 101 and
// 106 open the if with 43 95, 102 and 107 with 43 96. In a loop, the words 23 and 32 are what IL 6 and 16 do.
TEST(ActionWords, ConditionalJumpsAreAnIfAroundTheJump) {
    using enum IlOp;
    const struct {
        IlOp jump;
        IlOp open;
        IlOp plain;
    } cases[] = {
        {BreakIfCompare, IfCompare, Break}, {ContinueIfCompare, IfCompare, Continue},
        {BreakIfZero, IfZero, Break},       {BreakIfNonZero, IfNonZero, Break},
        {ContinueIfZero, IfZero, Continue}, {ContinueIfNonZero, IfNonZero, Continue},
    };
    for (const auto& test : cases) {
        for (uint32_t relation = 0; relation < (GetIlOpShape(test.jump).srcCount == 2 ? 6u : 1u); ++relation) {
            const auto with = [&](IlOp op) {
                IlInstruction inst = GetIlOpShape(op).srcCount == 2
                                         ? IlInstruction(op, {IlSrcOperand::Temp(1), IlSrcOperand::Temp(2)})
                                         : IlInstruction(op, {IlSrcOperand::Temp(1)});
                return inst.Set(il::alu::kRelation, static_cast<IlRelation>(relation));
            };
            const Translation jump({Loop, with(test.jump), EndLoop});
            const Translation spelled({Loop, with(test.open), test.plain, EndIf, EndLoop});
            EXPECT_EQ(jump.status, ScStatus::Ok) << IlOpName(test.jump) << " " << relation;
            EXPECT_EQ(spelled.status, ScStatus::Ok) << IlOpName(test.jump);
            EXPECT_EQ(PrintIr(jump.Cfg()), PrintIr(spelled.Cfg())) << IlOpName(test.jump) << " relation " << relation;
        }
    }
}

// The moves of 72, 80 and 189: 78, 48 48, 2, 4 (the destination's value marked where the control field asks);
// 57, 48 48, 2, 4; 48 48, 79, 2, 4 (the move is a root of what the outputs depend on).
TEST(ActionWords, MovesAreTheirWords) {
    const Words address = {17, 78, 48, 48, 2, 4, 38};
    const Words alias = {17, 57, 48, 48, 2, 4, 38};
    const Words invariant = {17, 48, 48, 79, 2, 4, 38};
    const Program programs[] = {
        {{IlOp::MovAddress, {kR2NegatedZyxw}, 0, 0, 0b1011}, address},
        {{IlOp::MovAddress, {kR2NegatedZyxw}, 1, 0, 0b1011}, address},
        {{IlOp::MovAliasC, {kR2NegatedZyxw}, 0, 0, 0b1011}, alias},
        {{IlOp::MovInvariant, {kR2NegatedZyxw}, 0, 0, 0b1011}, invariant},
    };
    for (const Program& program : programs) {
        ExpectSameResults(program, 15);
        const Translation translated({program.shape.Instruction()});
        const Translation read(IlLines{});
        ASSERT_EQ(translated.status, ScStatus::Ok);
        ASSERT_EQ(read.status, ScStatus::Ok);
        ScCfg& cfg = read.Cfg();
        ASSERT_EQ(cfg.compiler.RunGuarded([&] { WordReader(cfg, program.shape).Run(program.words); }), ScStatus::Ok);
        const auto marks = [](const ScCfg& graph) {
            const ScOperand* value = graph.valueTable->Find(OperandKind::Temp, 0);
            const bool rounds = value != nullptr && value->flags.Has(ValueFlag::RoundsIndex);
            size_t feeding = 0;
            for (const ScBlock* block : graph.Blocks()) {
                for (const ScInst* inst : block->Insts()) {
                    feeding += inst->HasFlag(InstFlag::FeedsOutput);
                }
            }
            return std::tuple(rounds, graph.dependenceRoots.Size(), feeding);
        };
        EXPECT_EQ(marks(translated.Cfg()), marks(cfg)) << IlOpName(program.shape.op) << " " << program.shape.control;
    }
}

// The level query of 59 is 48 113, 75, 2, 4: its resource and the coordinates that the resource was declared with.
TEST(ActionWords, LevelQueryNamesItsResource) {
    const Words words = {17, 48, 113, 75, 2, 4, 38};
    using IlFormat::Float;
    for (bool unnormalized : {false, true}) {
        const IlLines declaration = {IlDclResource(0, IlDimension::Texture2D, {Float, Float, Float, Float}),
                                     IlDclResource(3, IlDimension::Texture2D, {Float, Float, Float, Float})
                                         .Set(il::dcl_resource::kUnnormalized, unnormalized)};
        const Shape shape{IlOp::LegacyQueryLod, {kR2NegatedZyxw}, 0, 0, 0b1011};
        IlLines lines = declaration;
        lines.push_back(shape.Instruction().Set(il::sample::kResource, 3));
        const Translation translated(lines);
        const Translation read(declaration);
        ASSERT_EQ(translated.status, ScStatus::Ok);
        ASSERT_EQ(read.status, ScStatus::Ok);
        ScCfg& cfg = read.Cfg();
        ASSERT_EQ(cfg.compiler.RunGuarded([&] { WordReader(cfg, shape, 3).Run(words); }), ScStatus::Ok);
        const auto query = [](const ScCfg& graph) {
            for (const ScBlock* block : graph.Blocks()) {
                for (const ScInst* inst : block->Insts()) {
                    if (inst->Is(IrOp::LegacyQueryLod)) {
                        return std::pair(inst->Payload().resource.number, inst->Payload().resource.coordinateForm);
                    }
                }
            }
            return std::pair(-1, CoordinateForm::Unset);
        };
        EXPECT_EQ(query(translated.Cfg()), query(cfg)) << unnormalized;
        EXPECT_EQ(query(cfg).second, unnormalized ? CoordinateForm::Unnormalized : CoordinateForm::Normalized);
        EXPECT_EQ(PrintIr(translated.Cfg()), PrintIr(cfg));
    }
}

}  // namespace
}  // namespace yub::test
