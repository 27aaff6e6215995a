// The instructions of the driver's vertex fetch programs, in the words of the compiler's own opcode tables, so that
// they run on the same chips as the shaders that call them.

#include "compiler/include/hw/fetch_code.h"

#include <bit>
#include <new>

#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/isa/immediates.h"
#include "compiler/mc/isa/mc_encoder.h"

namespace yub::sc {
namespace {

using enum McOp;

// Sets the width of the scalar load in LoadDescriptor: four dwords.
constexpr uint32_t kDescriptorBytes = 16;

// The caller's words, which never grow beyond their span; a write past the end is counted as an overflow.
class BoundedWords {
public:
    explicit BoundedWords(std::span<uint32_t> words) : words_(words) {}

    uint32_t* begin() { return words_.data(); }
    uint32_t* end() { return words_.data() + size_; }
    uint32_t& operator[](size_t index) { return At(static_cast<uint32_t>(index)); }
    // The size is a high-water mark, so writing at an index also makes all words below it part of
    // the code. Past the span the caller gets a spare word to write to, the size stays as it is,
    // and the overflow flag is never cleared.
    uint32_t& At(uint32_t index) {
        if (index >= words_.size()) {
            overflow_ = true;
            return spare_;
        }
        // Fills any gap with zeros: with a size of 2, At(5) clears words 2 to 5 and leaves a size
        // of 6.
        for (; size_ <= index; ++size_) {
            words_[size_] = 0;
        }
        return words_[index];
    }
    bool Overflowed() const { return overflow_; }

private:
    std::span<uint32_t> words_;
    uint32_t size_ = 0;
    uint32_t spare_ = 0;
    bool overflow_ = false;
};

constexpr McGeneration GenerationOf(ScCodeEncoding encoding) {
    return encoding == ScCodeEncoding::Older ? McGeneration::Gen13 : McGeneration::Gen15;
}

constexpr McOp TypedLoadOp(uint32_t components) {
    constexpr McOp kOps[] = {TbufferLoadFormatX, TbufferLoadFormatXy, TbufferLoadFormatXyz, TbufferLoadFormatXyzw};
    // The mask keeps the index inside the table, but a count of 0 would wrap round to the
    // four-component load, so LoadTyped refuses bad counts before calling this.
    return kOps[(components - 1) & 3];
}

}  // namespace

struct ScFetchCodeWriter::State {
    State(ScCodeEncoding encoding, std::span<uint32_t> words) : words(words), encoder(GenerationOf(encoding)) {
        // Inside the constructor a plain `words` is the caller's span; `this->words` is the
        // bounded member, through which overflows are noticed.
        encoder.SetCode(this->words);
    }

    BoundedWords words;
    McEncoder encoder;
    bool badOperand = false;
};

ScFetchCodeWriter::ScFetchCodeWriter(ScCodeEncoding encoding, std::span<uint32_t> words) {
    // The state is built in storage inside the writer, without a heap allocation. If State
    // outgrows kStateBytes the build stops here, and the constant must be raised.
    static_assert(sizeof(State) <= kStateBytes && alignof(State) <= 16);
    ::new (state_) State(encoding, words);
}

ScFetchCodeWriter::~ScFetchCodeWriter() {
    // Placement new has no matching delete, so the destructor is called by hand.
    Self().~State();
}

ScFetchCodeWriter::State& ScFetchCodeWriter::Self() {
    // The storage has another type than the object built in it, so std::launder is needed to get a
    // valid pointer to the State.
    return *std::launder(reinterpret_cast<State*>(state_));
}

const ScFetchCodeWriter::State& ScFetchCodeWriter::Self() const {
    return *std::launder(reinterpret_cast<const State*>(state_));
}

void ScFetchCodeWriter::MoveScalar(uint32_t sdst, uint32_t src) {
    Self().encoder.EncodeSop1(SMovB32, sdst, src);
}

void ScFetchCodeWriter::MoveScalarLiteral(uint32_t sdst, uint32_t value) {
    McEncoder& e = Self().encoder;
    e.EncodeSop1(SMovB32, sdst, e.Literal(value));
}

// The literal packs the field for s_bfe_u32: the first bit in the low bits and the width from bit
// 16 up. 0x00080010 takes 8 bits starting at bit 16.
void ScFetchCodeWriter::BitExtractLiteral(uint32_t sdst, uint32_t src, uint32_t fieldLiteral) {
    McEncoder& e = Self().encoder;
    e.EncodeSop2(SBfeU32, sdst, src, e.Literal(fieldLiteral));
}

void ScFetchCodeWriter::AndScalarLiteral(uint32_t sdst, uint32_t src, uint32_t value) {
    McEncoder& e = Self().encoder;
    e.EncodeSop2(SAndB32, sdst, src, e.Constant(value));
}

// The same pair is target and destination: the jump goes to the address it held, and afterwards it
// holds the address to return to.
void ScFetchCodeWriter::SwapProgramCounter(uint32_t pair) {
    Self().encoder.EncodeSop1(SSwappcB64, pair, pair);
}

void ScFetchCodeWriter::LoadDescriptor(uint32_t sdst, uint32_t basePair, uint32_t dwordOffset) {
    State& self = Self();
    const McGeneration generation = self.encoder.Isa().Generation();
    // The base field counts register pairs and the offset is passed in bytes. A basePair of 6 with
    // a dwordOffset of 8 gives 3 and 32, so basePair must be even.
    self.encoder.EncodeSmem(SmemHwOpcode(generation, SLoadDwordx, kDescriptorBytes),
                            {.data = sdst, .basePair = basePair / 2, .offset = 4 * dwordOffset});
}

void ScFetchCodeWriter::WaitForScalarMemory() {
    // Only the scalar memory counter must reach zero. This belongs between LoadDescriptor and the
    // first use of the loaded registers.
    Self().encoder.EncodeSopp(SWaitcnt, WaitcntImmediate(kNoWait, kNoWait, 0));
}

void ScFetchCodeWriter::WaitForVectorMemory() {
    Self().encoder.EncodeSopp(SWaitcnt, WaitcntImmediate(0, kNoWait, kNoWait));
}

void ScFetchCodeWriter::MoveVector(uint32_t vdst, uint32_t src) {
    Self().encoder.EncodeVop1(VMovB32, vdst, src);
}

void ScFetchCodeWriter::MoveVectorLiteral(uint32_t vdst, uint32_t value) {
    McEncoder& e = Self().encoder;
    e.EncodeVop1(VMovB32, vdst, e.Constant(value));
}

void ScFetchCodeWriter::AddInteger(uint32_t vdst, uint32_t src0, uint32_t vsrc1) {
    // The VOP2 form also writes the carry to vcc, so nothing can be kept there across this call or
    // SubtractInteger.
    Self().encoder.EncodeVop2(VAddCoU32, vdst, src0, vsrc1);
}

void ScFetchCodeWriter::SubtractInteger(uint32_t vdst, uint32_t src0, uint32_t vsrc1) {
    Self().encoder.EncodeVop2(VSubCoU32, vdst, src0, vsrc1);
}

void ScFetchCodeWriter::ShiftRight(uint32_t vdst, uint32_t shiftSrc, uint32_t vsrc1) {
    // The operands are reversed: vsrc1 is the value and shiftSrc the distance, so a distance of 4
    // turns 0x120 into 0x12.
    Self().encoder.EncodeVop2(VLshrrevB32, vdst, shiftSrc, vsrc1);
}

void ScFetchCodeWriter::MultiplyFloatLiteral(uint32_t vdst, uint32_t vsrc, float factor) {
    McEncoder& e = Self().encoder;
    // The second source of a VOP2 must be a vector register, so the constant goes first, which a
    // product allows. It is passed as its bits: 0.5 becomes 0x3F000000.
    e.EncodeVop2(VMulF32, vdst, e.Constant(std::bit_cast<uint32_t>(factor)), vsrc);
}

void ScFetchCodeWriter::MultiplyLow(uint32_t vdst, uint32_t src0, uint32_t src1) {
    // VOP3 lets either source be a scalar. This keeps the low half of the 64-bit product and
    // MultiplyHigh the upper: 0x80000000 times 4 gives 0 here and 2 there.
    Self().encoder.EncodeVop3(VMulLoU32, vdst, src0, src1);
}

void ScFetchCodeWriter::MultiplyHigh(uint32_t vdst, uint32_t src0, uint32_t src1) {
    Self().encoder.EncodeVop3(VMulHiU32, vdst, src0, src1);
}

void ScFetchCodeWriter::ConvertToFloat(uint32_t vdst, uint32_t src) {
    Self().encoder.EncodeVop1(VCvtF32U32, vdst, src);
}

void ScFetchCodeWriter::ConvertToUnsigned(uint32_t vdst, uint32_t src) {
    Self().encoder.EncodeVop1(VCvtU32F32, vdst, src);
}

void ScFetchCodeWriter::LoadTyped(const TypedLoad& load) {
    State& self = Self();
    // The descriptor field counts groups of four registers: 12 becomes 3, while 6 has no encoding.
    // A refused load emits nothing, and the flag stays set for Failed().
    if (load.components == 0 || load.components > 4 || load.descriptor % 4 != 0) {
        self.badOperand = true;
        return;
    }
    // The vector address is either a byte offset or an index, never both, so offen and idxen are
    // opposites.
    self.encoder.EncodeMtbuf(TypedLoadOp(load.components), {.data = load.vdata,
                                                            .address = load.vaddr,
                                                            .resourceQuad = load.descriptor / 4,
                                                            .offset = load.offset,
                                                            .offen = load.byOffset,
                                                            .idxen = !load.byOffset,
                                                            .dataFormat = static_cast<uint32_t>(load.dataFormat),
                                                            .numFormat = static_cast<uint32_t>(load.numberFormat)});
}

uint32_t ScFetchCodeWriter::Size() const {
    // Counted in words, not bytes.
    return Self().encoder.NextIndex();
}

bool ScFetchCodeWriter::Failed() const {
    const State& self = Self();
    // Bad operands and overflows are remembered as they occur, so one check after the last
    // instruction covers the whole program.
    return self.badOperand || self.words.Overflowed() || self.encoder.Error() != McEncodeError::None;
}

}  // namespace yub::sc
