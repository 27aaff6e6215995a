#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/include/compile_output.h"

namespace yub::sc {

class KeyedMultimap;
class McInst;
class ScCompiler;
class ScDebugInfoTracker;
struct ProgramResources;

// One input or output of a stage. Variables that share a register have a slot each.
struct InterfaceSlot {
    InterfaceUsage usage{};
    uint32_t usageIndex = 0;
    uint32_t reg = 0;  // The register, or the parameter that it is exported as.
    uint32_t componentMask = 0;
    bool halfPrecision = false;
    bool packed = false;  // The upper halves carry a second variable, of index `packedUsageIndex`.
    uint32_t packedUsageIndex = 0;
    uint32_t memorySlot = 0;  // Its place when parameters go through memory.

    // Of a pixel input.
    uint32_t defaultValue = 0;
    bool flatShaded = false;
    bool linear = false;
};

// A part of each thread's scratch memory, measured in dwords.
struct ScratchRegion {
    uint32_t count = 0;
    uint32_t unitsPerElement = 0;
    uint32_t startOffset = 0;

    uint32_t End() const { return startOffset + count * unitsPerElement; }
};

// The kinds of the records in ShaderRegLayout::instRecords: which elements of the stage's memory an access touches.
enum class ElementAccess : uint32_t { PatchConstant = 0, OutputPoint = 1, InputPoint = 2, GeometryInput = 3 };

// What the lowering, the register allocator and the assembler decide about a shader's interface with the hardware.
// Build turns it into the client's output. Each stage has a class of its own (stage_layouts.h).
class ShaderRegLayout {
public:
    // The layout of the compiler's stage, in the function arena. Needs the hardware description.
    static ShaderRegLayout* Create(ScCompiler& compiler);
    ShaderRegLayout(const ShaderRegLayout&) = delete;

    template <typename T>
    T& As() {
        YUB_ASSERT(T::Covers(stage_));
        return static_cast<T&>(*this);
    }

    virtual void Build(ScCompileOutput& out);
    // The word that goes beside the code: no stage gives it a meaning.
    virtual uint32_t ReservedAnswer() const { return 0; }

    // 0 when it is not known.
    virtual uint32_t ThreadsPerGroup() const;
    bool IsVertexLike() const { return stage_ == ShaderStage::Vertex || stage_ == ShaderStage::Domain; }
    bool IsDomainFeedingGeometry() const;
    // A dispatch-draw vertex shader: it returns to code of the client's, which must know the registers it uses.
    bool TracksRegisterUsage() const;
    // Whether the instruction's float result must be exact, its NaNs included.
    bool IsFloatRewriteBlocked(const McInst& inst) const;
    // Whether the instruction runs in IEEE mode. The hardware has one mode for the whole program, the one the layout
    // reports, whatever the instruction's own marks say.
    bool IeeeMode(const McInst&) const { return ieeeMode; }

    // Adds an input of a pixel shader or an output of a stage before it.
    void DeclareInterfaceSlot(const InterfaceSlot& slot);
    // Reports a binding that the compiler has placed in user-data registers. One that is not `listed` only takes them.
    void AddUserDataEntry(const UserDataEntry& entry, bool listed);

    // Returns the number of the region.
    uint32_t AddScratchRegion(uint32_t count, uint32_t unitsPerElement);
    uint32_t ScratchEnd() const { return scratchRegions.Empty() ? 0 : scratchRegions.Back().End(); }
    void SetUnboundedStack() { unboundedStack = true; }
    // Both are 0 for a region that does not exist.
    uint32_t ArrayBase(uint32_t region) const { return scratchRegions.ValueAt(region).startOffset; }
    uint32_t ArrayStride(uint32_t region) const { return scratchRegions.ValueAt(region).unitsPerElement; }

    // One above the highest register in use.
    uint32_t TotalVectorRegisters() const { return stats.vectorRegisters; }
    uint32_t TotalScalarRegisters() const { return stats.scalarRegisters; }
    void RaiseVectorRegisters(uint32_t count) { stats.vectorRegisters = std::max(stats.vectorRegisters, count); }
    void RaiseScalarRegisters(uint32_t count) { stats.scalarRegisters = std::max(stats.scalarRegisters, count); }
    // Does nothing unless TracksRegisterUsage.
    void MarkUsedRegisters(uint32_t first, uint32_t count, bool scalar);

    ScStatistics& stats;  // The client's.
    ScTuning tuning;

    // From the lowering.
    ArenaVector<InterfaceSlot> inputs;
    ArenaVector<InterfaceSlot> outputs;
    uint32_t maxOutputRegister = 0;
    ArenaVector<ScratchRegion> scratchRegions;
    bool unboundedStack = false;  // The call stack may outgrow its region.
    uint32_t userRegisterCount = 0;
    uint32_t ldsBytes = 0;
    bool selectiveProtection = false;  // Only the instructions marked as precise must be exact.
    bool usesPrimitiveId = false;
    bool flatAddressesZeroUpper = false;  // Every flat address has a zero upper half.
    bool loadsWaveInfo = false;           // The hardware passes the wave's place in its group or draw.
    bool hasIndexedTemps = false;
    ScBitMask<1024> usedUavs;
    ScBitMask<1024> writtenUavs;
    std::span<uint32_t> constantData;  // The immediate constant buffer, in the client's memory.
    KeyedMultimap& instRecords;        // By machine instruction id; only those that the assembler marks count.
    ScDebugInfoTracker& debugTracker;

    // The mode that a wave starts in.
    uint8_t floatMode = 0;  // Rounding modes in bits 0-3, denormal modes in bits 4-7.
    bool clampNanToZero = true;
    bool ieeeMode = false;
    bool clampF16Overflow = false;

    // From the scheduler to the register allocator; 0 for no limit.
    uint32_t vectorRegisterLimit = 0;
    uint32_t scalarRegisterLimit = 0;

    // From the register allocator and the back-end hooks.
    int32_t scratchOffsetRegister = -1;
    int32_t scratchDescriptorRegister = -1;
    ScRegisterReport registerReport;

    // From the assembler.
    std::span<uint32_t> code;  // In the client's memory.
    uint32_t asmVectorRegisters = 0;
    uint32_t asmScalarRegisters = 0;
    bool readsInputRegister = false;
    ScNamedBlob debugObject;
    // Asks the assembler to watch the vector registers that instructions write for the register that holds an input.
    bool checksSpecialVgprWrites = false;

protected:
    explicit ShaderRegLayout(ScCompiler& compiler);
    ~ShaderRegLayout() = default;

    // These two need the base's Build to have run.
    ProgramResources Resources() const;
    uint32_t LdsUnits() const;
    bool UsesOffchipTessellation() const;

    ScCompiler& compiler_;

private:
    struct PlacedBinding {
        UserDataEntry entry;
        bool listed;
    };

    uint32_t ScratchWords() const;
    void BuildUserData(ScCompileOutput& out);
    void BuildScratchBlob(ScNamedBlob& blob) const;

    ShaderStage stage_;
    ArenaVector<PlacedBinding> userData_;  // By first register, then by size.
};

}  // namespace yub::sc
