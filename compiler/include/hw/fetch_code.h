#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compiler/include/hw/data_format.h"

namespace yub::sc {

// The two instruction encodings of the chips that run machine code: that of generations 13 and 14, and that of 15
// and 16.
enum class ScCodeEncoding : uint8_t { Older, Newer };

// Writes the machine words of a small subroutine that the driver makes itself: the vertex fetch program that a
// vertex shader calls to load its inputs. Registers are numbers, sources are source codes (below). What does not fit
// into the words given, or cannot be encoded, makes Failed() true; the words are then not to be run.
class ScFetchCodeWriter {
public:
    // Source codes.
    static constexpr uint32_t kZero = 128;
    static constexpr uint32_t kOne = 129;
    static constexpr uint32_t kFloatOne = 242;
    static constexpr uint32_t InlineInteger(uint32_t value) { return kZero + value; }  // Up to 64.
    static constexpr uint32_t Vgpr(uint32_t reg) { return 256 + reg; }
    static constexpr uint32_t Sgpr(uint32_t reg) { return reg; }

    ScFetchCodeWriter(ScCodeEncoding encoding, std::span<uint32_t> words);
    ~ScFetchCodeWriter();
    ScFetchCodeWriter(const ScFetchCodeWriter&) = delete;
    ScFetchCodeWriter& operator=(const ScFetchCodeWriter&) = delete;

    // Scalar instructions. A literal source takes a word after its instruction.
    void MoveScalar(uint32_t sdst, uint32_t src);
    void MoveScalarLiteral(uint32_t sdst, uint32_t value);
    // sdst = the field of `src` that `fieldLiteral` names: its offset in bits 0-4, its width in bits 16-22.
    void BitExtractLiteral(uint32_t sdst, uint32_t src, uint32_t fieldLiteral);
    void AndScalarLiteral(uint32_t sdst, uint32_t src, uint32_t value);
    // Jumps to the address in the register pair and leaves the return address there.
    void SwapProgramCounter(uint32_t pair);
    // Four dwords from the address in the register pair `basePair`, `dwordOffset` dwords on.
    void LoadDescriptor(uint32_t sdst, uint32_t basePair, uint32_t dwordOffset);
    void WaitForScalarMemory();
    void WaitForVectorMemory();

    // Vector instructions.
    void MoveVector(uint32_t vdst, uint32_t src);
    void MoveVectorLiteral(uint32_t vdst, uint32_t value);
    void AddInteger(uint32_t vdst, uint32_t src0, uint32_t vsrc1);
    // vdst = src0 - vsrc1.
    void SubtractInteger(uint32_t vdst, uint32_t src0, uint32_t vsrc1);
    // vdst = vsrc1 >> src0.
    void ShiftRight(uint32_t vdst, uint32_t shiftSrc, uint32_t vsrc1);
    void MultiplyFloatLiteral(uint32_t vdst, uint32_t vsrc, float factor);
    void MultiplyLow(uint32_t vdst, uint32_t src0, uint32_t src1);
    void MultiplyHigh(uint32_t vdst, uint32_t src0, uint32_t src1);
    void ConvertToFloat(uint32_t vdst, uint32_t src);
    void ConvertToUnsigned(uint32_t vdst, uint32_t src);
    // A typed load of 1 to 4 components into registers from `vdata` on: by the index in `vaddr`, or with `byOffset`
    // by the byte offset in it.
    struct TypedLoad {
        uint32_t vdata = 0;
        uint32_t vaddr = 0;
        uint32_t descriptor = 0;  // The first of four scalar registers.
        uint32_t components = 4;
        HwDataFormat dataFormat = HwDataFormat::X32Y32Z32W32;
        HwNumberFormat numberFormat = HwNumberFormat::Float;
        bool byOffset = false;
        uint32_t offset = 0;  // In bytes, below 4096.
    };
    void LoadTyped(const TypedLoad& load);

    uint32_t Size() const;
    bool Failed() const;

private:
    struct State;
    State& Self();
    const State& Self() const;

    static constexpr size_t kStateBytes = 512;
    alignas(16) std::byte state_[kStateBytes];
};

}  // namespace yub::sc
