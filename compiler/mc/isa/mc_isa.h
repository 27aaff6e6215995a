#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/hw/descriptor.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mc/isa/operand_codes.h"

namespace yub::sc {

// Abilities of the vector ALU that passes ask about.
enum class McFeature : uint8_t {
    SubDword = 1,               // One-word instructions can read and write parts of registers.
    SubDwordScalarSources = 2,  // They can do so with scalar registers and constants too.
    LaneShuffle = 4,            // One-word instructions can take source 0 from another lane.
    HalfSelect = 16,            // Three-operand instructions can select register halves.
};

// Ways in which a scalar memory instruction can be given its offset.
enum class SmemOffsetForm : uint8_t {
    Literal = 1,               // Any 32-bit constant.
    RegisterAndImmediate = 2,  // A second offset beside the first.
    Register = 4,              // A scalar register other than m0.
};

// Which fields of the mode register govern a float operand.
enum class FloatClass : uint8_t { None, Single, Double };

struct FloatClassPair {
    FloatClass src;
    FloatClass dst;
};

// A run of bits in a hardware register.
struct HwRegField {
    uint32_t offset = 0;
    uint32_t width = 0;

    uint32_t Mask() const { return LowMask(width) << offset; }
};

// What a GPU generation's instruction set offers, independently of any compile. McHwInfo adds what depends on one.
class McIsa {
public:
    using enum McGeneration;

    explicit constexpr McIsa(McGeneration generation) : generation_(generation) {}

    McGeneration Generation() const { return generation_; }
    McLayout Layout() const { return LayoutOf(generation_); }

    // Sizes.

    static constexpr uint32_t SimdsPerCu() { return 4; }
    static constexpr uint32_t MaxWavesPerSimd() { return 10; }
    static constexpr uint32_t SgprCount() { return 104; }
    static constexpr uint32_t VgprCount() { return 256; }
    static constexpr uint32_t MaxGroupThreads() { return 1024; }
    uint32_t SgprFileSize() const { return From(Gen15) ? 800 : 512; }
    uint32_t LdsSizeBytes() const { return From(Gen14) ? 65536 : 32768; }
    // LDS is allocated in units of 2 to this power bytes.
    uint32_t LdsGranuleShift() const { return From(Gen14) ? 9 : 8; }
    static constexpr uint32_t FirstUserDataSgpr() { return 0; }
    static constexpr uint32_t FirstReturnVgpr() { return 0; }

    // Opcodes.

    // Whether the compiler may use the opcode; it may still have to expand it.
    bool IsOpcodeAvailable(McOp op) const { return OpInfo(op).availableOn.Contains(generation_); }
    bool HasHwOpcode(McOp op) const { return OpInfo(op).nativeOn.Contains(generation_); }
    // Whether it is a hardware instruction in the range that layout B keeps for those without a one-word form.
    bool HasLargeHwOpcode(McOp op) const { return HwOpcode(op) >= (From(Gen15) ? 448 : 512); }
    HwOp HwOpcode(McOp op) const { return sc::HwOpcode(generation_, op); }
    HwOp VopcHwOpcode(McOp op, McCond cond) const { return CompareHwOpcode(generation_, op, cond); }
    HwOp SwappedVopcHwOpcode(McOp op, McCond cond) const { return SwappedCompareHwOpcode(generation_, op, cond); }
    bool CanSwapCompare(McOp op, McCond cond) const { return SwappedVopcHwOpcode(op, cond) != kNoHwOpcode; }
    CompareTableEntry VopcEntry(HwOp number) const { return sc::VopcEntry(generation_, number); }

    // The vector ALU.

    bool HasFeature(McFeature feature) const {
        return From(Gen15) && (feature == McFeature::SubDword || feature == McFeature::LaneShuffle);
    }
    // Whether a part of a register has to be extracted before an instruction can read it.
    bool NeedsSliceExtract() const { return !HasFeature(McFeature::SubDword); }
    // Whether an integer opcode takes modifiers as the float ones do.
    bool HasIntModifiers(McOp op) const { return From(Gen15) && OpInfo(op).flags.Has(McOpFlag::IntegerArithmetic); }
    bool HasIntClamp(McOp op) const;
    bool HasRotateSwizzle() const { return From(Gen15); }
    // Whether some of the swizzle modes of the bit set are there: the first two on every generation, the rotations
    // (4 and 8) where the rotate form is.
    bool SupportsSwizzleMode(uint32_t modes) const { return (modes & (HasRotateSwizzle() ? 15u : 3u)) != 0; }
    // Whether an indexed access to a buffer that is not swizzled is checked against the buffer's records by its index
    // alone, whatever its offset; later generations check the bytes it reaches.
    bool BoundsIndexedAccessByRecords() const { return !From(Gen15); }
    // The destination of a quad sum of absolute differences must not overlap its first two sources.
    static constexpr bool SadNeedsNoOverlap() { return true; }

    // Floating point.

    // Whether 16-bit floats follow a denormal mode; where they do not, their denormals are kept.
    bool HasF16FloatMode() const { return From(Gen15); }
    bool FlushF16Denormals() const { return HasF16FloatMode(); }
    // Whether minimum, maximum and median flush denormal operands as the mode asks.
    static constexpr bool MinMaxReturnsFlushed() { return false; }
    // Whether a minimum or maximum of the width gives what it gives for an operand to which +0 was added, whose
    // denormals the add flushed and whose -0 it made +0: none of them does.
    static constexpr bool CanDropAddZeroBeforeMinMax(bool /*half*/) { return false; }
    // Whether the result depends on the denormal mode on this generation.
    bool IsDenormSensitive(McOp op) const;
    // The same, but minimum, maximum and median count only if they flush.
    bool FlushesDenormsByMode(McOp op) const;
    FloatClassPair FloatClasses(McOp op) const;
    bool FractMayReturnOne() const { return generation_ == Gen13; }
    bool FractRoundsTowardZero() const { return generation_ == Gen14; }
    bool NeedsDivScaleMaskFixup() const { return generation_ == Gen13; }
    static constexpr bool NeedsTrigRangeReduction() { return true; }
    // Whether 16-bit instructions obey an extension bit of the mode register, and where that bit is.
    static constexpr bool UsesExtensionBit() { return false; }
    static constexpr uint32_t ExtensionBitOffset() { return 13; }

    // Constants. The code is kLiteralCode for a value that has no inline form.

    uint32_t InlineConstantCode16(uint16_t value) const;
    uint32_t InlineConstantCode(uint32_t value) const;
    uint32_t InlineConstantCode64(uint64_t value) const;
    bool IsInlineConstant16(uint16_t value) const { return InlineConstantCode16(value) != kLiteralCode; }
    bool IsInlineConstant(uint32_t value) const { return InlineConstantCode(value) != kLiteralCode; }
    bool IsInlineConstant64(uint64_t value) const { return InlineConstantCode64(value) != kLiteralCode; }
    // The literal that stands for a 64-bit constant of a source of this type; 0 if none does.
    static uint32_t Literal32For64(McDataType type, uint64_t value);
    // For a result scaled by 2 to the power of `shift`.
    static OutputModifier OutputModifierCode(int shift);

    // Memory.

    bool HasBufferAddr64() const { return !From(Gen15); }
    bool HasFlatScratch() const { return From(Gen14); }
    uint32_t FlatScratchLoCode() const { return From(Gen15) ? 102 : From(Gen14) ? 104 : 0; }
    uint32_t FlatScratchHiCode() const { return HasFlatScratch() ? FlatScratchLoCode() + 1 : 0; }
    bool IsFlatOffsetEncodable(int32_t offset) const { return From(Gen14) && offset == 0; }
    static constexpr bool IsGlobalOffsetEncodable(int32_t) { return false; }
    static constexpr bool IsScratchOffsetEncodable(int32_t) { return false; }
    bool IsSmemOffsetEncodable(uint32_t byteOffset) const { return byteOffset < (From(Gen15) ? 0x100000u : 0x400u); }
    bool SmemLoadTakes(SmemOffsetForm form) const { return form == SmemOffsetForm::Register || SmemStoreTakes(form); }
    bool SmemStoreTakes(SmemOffsetForm form) const { return generation_ == Gen14 && form == SmemOffsetForm::Literal; }
    bool WantsSmemBufferStrideCleared() const { return From(Gen15); }
    // Whether the record count of a raw buffer is in bytes and not in dwords.
    bool RawBufferRecordsTimes4() const { return From(Gen15); }
    bool HasBufferLoadToLds() const { return From(Gen14); }
    // Whether such a load adds its immediate offset to the LDS address too.
    bool LdsLoadAddsOffset() const { return From(Gen15); }
    // Whether a data-share access reads its size limit from m0.
    static constexpr bool LdsAccessReadsM0() { return true; }
    // Whether a data-share offset applies whatever the register part of the address is.
    bool DsOffsetAlwaysSafe(McOp op, bool gds) const;
    // Whether 16-bit memory data is held two to a register.
    bool PacksD16Data() const { return From(Gen16); }
    // The field of an image descriptor that a descriptor query with a non-zero selector reads.
    static constexpr DescriptorBits SelectorDescriptorField() { return {4, 27, 4}; }
    // An unbounded buffer of 32-bit floats. Generation 13 has no place for the last two arguments.
    std::array<uint32_t, 4> BuildBufferDescriptor(uint32_t address, uint32_t addressHigh, bool flag,
                                                  uint32_t memoryTypeCode) const;

    // Hardware registers.

    // One of the nine fields of the hardware-id register, counted from its low end; empty for any other index.
    HwRegField IdField(uint32_t index) const;
    static constexpr uint32_t HwRegFieldCode(uint32_t size, uint32_t offset) {
        return hwreg::FieldCode(hwreg::Id::HardwareId, size, offset);
    }
    static constexpr uint32_t ModeRegFieldCode(uint32_t size, uint32_t offset) {
        return hwreg::FieldCode(hwreg::Id::Mode, size, offset);
    }
    // The three bits at the top of the mode register.
    static constexpr HwRegField ModeTopField() { return {.offset = 29, .width = 3}; }

    // Waits.

    static constexpr uint32_t MaxWaitCount(McWaitCounter counter) {
        return counter == McWaitCounter::Export ? waitcnt::kExport.kMax : waitcnt::kVectorMemory.kMax;
    }
    bool StoresCountOnExport() const { return generation_ == Gen13; }
    bool FenceWaitsForVmOnLds() const { return From(Gen14); }
    uint32_t ValuToVmemLatency() const { return From(Gen14) ? 2 : 3; }
    uint32_t ValuToExportLatency() const { return From(Gen14) ? 0 : 2; }

    // Hazards that the assembler pads. A depth is the number of instructions for which a write stays hazardous.

    // Whether hazards outlive a block whatever the options are.
    bool TracksHazardsAcrossBlocks() const { return From(Gen14); }
    // Whether a vector memory instruction needs wait states after a write of its scalar sources.
    bool NeedsWaitStateInsertion() const { return From(Gen15); }
    // Whether a GDS access or a message needs a wait state after a write of m0.
    bool HasM0ReadHazard() const { return From(Gen15); }
    // Whether a plain data-share access needs a wait state after a write of m0. No generation here needs one.
    static constexpr bool M0HazardForLds() { return false; }
    uint32_t VgprToShuffleHazardDepth() const { return From(Gen15) ? 2 : 0; }
    uint32_t ExecToShuffleHazardDepth() const { return From(Gen15) ? 5 : 0; }
    uint32_t SgprToVmemHazardDepth() const { return From(Gen15) ? 5 : 0; }
    uint32_t HwRegHazardDepth() const { return From(Gen15) ? 2 : From(Gen14) ? 1 : 0; }
    uint32_t WideStoreHazardDepth() const { return From(Gen14) ? 1 : 0; }

    // Exports.

    // The words of a patchable export sequence, its export included.
    uint32_t ExportSequenceWords() const { return From(Gen15) ? 6 : 4; }
    // A v_nop.
    static constexpr uint32_t NopWord() { return 0x7E000000; }

    // Further answers of the description, which no pass of this back end asks. What they stand for is not settled;
    // they keep their values so that a pass that comes to ask them finds them.

    static constexpr uint32_t ConstQueryA() { return 0; }
    static constexpr uint32_t ConstQueryB() { return 0; }
    static constexpr uint32_t ConstQueryC() { return 0; }
    static constexpr uint32_t ConstQueryD() { return 0; }
    static constexpr uint32_t ConstQueryE() { return 0; }
    static constexpr uint32_t ConstQueryF() { return 13; }
    static constexpr uint32_t ConstQueryG() { return 13; }
    static constexpr uint32_t ConstQueryH() { return 7; }
    static constexpr uint32_t ConstQueryI() { return 2; }
    static constexpr uint32_t ConstQueryJ() { return 3; }
    static constexpr uint32_t ConstQueryK() { return 0; }
    static constexpr uint32_t ConstQueryL() { return 5; }
    static constexpr uint32_t ConstQueryM() { return 0; }
    static constexpr uint32_t ConstQueryN() { return 0; }
    static constexpr uint32_t ConstQueryO() { return 16; }
    static constexpr uint32_t ConstQueryQ() { return 0; }
    static constexpr uint32_t ConstQueryR() { return 0; }
    static constexpr uint32_t ConstQueryS() { return 1; }
    static constexpr uint32_t ConstQueryT() { return 0; }
    bool GenFlagA() const { return From(Gen14); }
    bool GenFlagB() const { return From(Gen15); }
    bool GenFlagD() const { return generation_ == Gen13; }
    bool GenFlagE() const { return From(Gen14); }
    bool GenFlagF() const { return !From(Gen15); }
    bool GenFlagH() const { return From(Gen16); }
    static constexpr bool GenFlagI() { return false; }
    static constexpr bool GenFlagJ() { return false; }
    bool GenFlagK() const { return From(Gen14); }
    bool GenFlagL() const { return From(Gen15); }
    static constexpr bool GenFlagP() { return true; }
    static constexpr bool GenFlagR() { return true; }
    static constexpr bool GenFlagU() { return false; }
    static constexpr bool GenFlagW() { return false; }
    static constexpr bool Allows16BitIntOps() { return false; }
    // Asked with an opcode; the answer does not depend on it.
    bool ValueTestE(McOp) const { return !From(Gen15); }
    // Whether the mask has one of the bits that the generation knows: two of them, four from generation 15.
    bool MaskTestB(uint32_t mask) const { return (mask & (From(Gen15) ? 0xFu : 0x3u)) != 0; }
    // The channels of a value of kind 0 or 1 (all four) or 2 (x, y and z); none for any other kind.
    static constexpr uint32_t ChannelMaskForKind(uint32_t kind) { return kind <= 1 ? 0xF : kind == 2 ? 0x7 : 0; }

private:
    bool From(McGeneration first) const { return generation_ >= first; }

    McGeneration generation_;
};

}  // namespace yub::sc
