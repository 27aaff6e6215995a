#pragma once

// The library of built-in programs that the draw and compute passes of the internal operations run. It places the
// programs' code in GPU memory that it obtains through its owner's callbacks, hands the entries out by list and
// index, and each entry writes itself into an operation's command stream.

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/op_record.h"
#include "driver/formats/program_ids.h"

namespace yub::iop {

class InternalOpDevice;
struct InternalOpState;
struct InternalShaderSet;

struct ShaderRegPair {
    uint32_t reg = 0;
    uint32_t value = 0;
};

// `count` user-data registers from `slot` above the stage's first one receive what `kind` names.
struct UserDataDesc {
    uint32_t kind = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t slot = 0;
    uint32_t count = 0;
};

struct VsOutputDesc {
    uint32_t semantic = 0;
    uint32_t index = 0;
    uint32_t slot = 0;
    uint32_t reserved = 0;
};

struct PsInputDesc {
    uint32_t semantic = 0;
    uint32_t index = 0;
    uint32_t slot = 0;
    uint32_t flat = 0;
    uint32_t reserved = 0;
};

// Rows of the output sequences of a pixel program: row (t * 10 + k) is target t's sequence for format code k.
using OutputPatchTable = uint32_t;

enum class ShaderList : uint32_t { Vertex = 0, Pixel = 1, Compute = 2, Unregistered = 3 };

// A program's two register lists and its user data, as its registration gives them and its entry keeps them.
struct InternalShaderLists {
    const ShaderRegPair* listA = nullptr;
    uint32_t countA = 0;
    const ShaderRegPair* listB = nullptr;
    uint32_t countB = 0;
    const UserDataDesc* listC = nullptr;
    uint32_t countC = 0;
};

// What a registration hands the library for one program.
struct InternalShaderRecord : InternalShaderLists {
    const uint32_t* code = nullptr;
    uint32_t codeSize = 0;
    ShaderList list = ShaderList::Unregistered;
    // VsOutputDesc records of a vertex program, PsInputDesc records of a pixel program.
    const void* listD = nullptr;
    uint32_t countD = 0;
    const uint32_t* patchOffsets = nullptr;
    uint32_t patchLength = 0;
    const OutputPatchTable* patchTable = nullptr;
    uint32_t targetCount = 0;
    uint32_t prebuilt = 0;
};

// What the emitters read of an operation besides its stream: the colour formats, the constant and sampler rows,
// and the writers of the bindings that the user-data kinds name. The draw and compute passes fill it.
class ShaderBindingWriter {
public:
    virtual ~ShaderBindingWriter() = default;
    virtual void WriteResource(InternalOpState& state, uint32_t stage, uint32_t reg, uint32_t count, uint32_t c) = 0;
    virtual void WriteConstantBuffer(InternalOpState& state, uint32_t stage, uint32_t reg) = 0;
    virtual void WriteComputeOutput(InternalOpState& state, const UserDataDesc& desc, uint32_t reg, uint32_t count,
                                    uint32_t c) = 0;
    virtual void WriteResourceTable(InternalOpState& state, uint32_t stage, uint32_t reg, const UserDataDesc& desc,
                                    uint32_t c) = 0;
    virtual void WriteComputeOutputTable(InternalOpState& state, const UserDataDesc& desc, uint32_t reg,
                                         uint32_t c) = 0;
};

struct ShaderRows {
    const std::array<uint32_t, 4>* rows = nullptr;
    uint32_t count = 0;
};

struct ShaderEmitInputs {
    uint32_t colourFormatWord = 0;
    ShaderRows vsConstants;
    ShaderRows psConstants;
    ShaderRows csConstants;
    ShaderRows psSamplers;
    ShaderRows csSamplers;
    ShaderBindingWriter* bindings = nullptr;
};

class InternalShaderEntry : public InternalShaderLists {
public:
    virtual ~InternalShaderEntry() = default;

    virtual void PlaceMapped(uint32_t allocation, uint64_t address, void* cpu);
    virtual void PlaceViaCommands(InternalOpState& state, uint32_t allocation, uint64_t address);
    virtual uint32_t GetCodeSize() const { return codeSize; }
    virtual uint32_t GetAllocSize() const { return allocSize; }
    void SetBlob(const InternalShaderRecord& record);
    // False for a program whose machine code the variant lacks: the passes answer such operations as unsupported.
    bool HasCode() const { return code != nullptr && codeSize != 0; }
    // Whether the entry has all that its emitter writes, its code placed in GPU memory among it (a placement that
    // failed leaves none to point the program at); the passes check it before they write anything.
    virtual bool CanEmit() const { return HasCode() && placed != 0; }

    uint32_t allocation = 0;
    uint64_t address = 0;
    const uint32_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t allocSize = 0;
    ShaderList list = ShaderList::Unregistered;
    uint32_t placed = 0;
    // Where the entry's code is placed: in the shared block, or under locked placement in an allocation of its own;
    // an entry of neither is not placed.
    static constexpr uint32_t kSharedBlock = 0;
    static constexpr uint32_t kOwnAllocation = 1;
    static constexpr uint32_t kUnassigned = 2;
    uint32_t category = kUnassigned;
    // The allocation that on-demand placement made for this entry alone, 0 when none; freed with the library.
    uint32_t ownAllocation = 0;

protected:
    void WriteUserData(InternalOpState& state, const ShaderEmitInputs& inputs, uint32_t stage) const;
    void ZeroUnfilledUserData(InternalOpState& state, uint32_t stage, uint32_t base) const;
};

// The entries of the vertex and compute lists.
class InternalShader : public InternalShaderEntry {
public:
    void PlaceViaCommands(InternalOpState& state, uint32_t allocation, uint64_t address) override;

    // NotSupported, with nothing written, for an entry that cannot be emitted.
    OpStatus EmitVertexShader(InternalOpState& state, const ShaderEmitInputs& inputs) const;
    OpStatus EmitComputeShader(InternalOpState& state, const ShaderEmitInputs& inputs) const;
    // Zero the three first; nothing when one is null.
    void GetThreadGroupSize(uint32_t* x, uint32_t* y, uint32_t* z) const;
    // The kind-0 descriptor with c = 0 that the draw pass points at its rectangle data; null when there is none.
    const UserDataDesc* RectDataDesc() const;

    const VsOutputDesc* outputs = nullptr;
    uint32_t outputCount = 0;
};

class InternalPixelShader : public InternalShaderEntry {
public:
    static constexpr uint32_t kFormatCodes = 10;
    static constexpr uint32_t kMaxTargets = 3;

    void PlaceMapped(uint32_t allocation, uint64_t address, void* cpu) override;
    void PlaceViaCommands(InternalOpState& state, uint32_t allocation, uint64_t address) override;
    uint32_t GetCodeSize() const override;
    uint32_t GetAllocSize() const override;

    // A program with colour targets also needs the output-patch rows of its variants.
    bool CanEmit() const override {
        return InternalShaderEntry::CanEmit() &&
               (targetCount == 0 || (patchTable != nullptr && patchOffsets != nullptr));
    }
    // NotSupported, with nothing written, for an entry that cannot be emitted.
    OpStatus EmitPixelShader(InternalOpState& state, const ShaderEmitInputs& emit, const InternalShader& vertex) const;

    bool IsPrebuilt() const { return prebuilt != 0 && targetCount > 0; }
    // The stride of the ten prebuilt copies.
    uint32_t CopyStride() const { return (codeSize & ~255u) + 256; }
    // Byte offsets of the format slot X and the change flag Y after the code and its table.
    uint32_t FormatSlotOffset() const;
    uint32_t ChangeFlagOffset() const { return FormatSlotOffset() + 4; }
    // Whether a colour-format word addresses rows that exist (codes below ten in every target used).
    bool IsFormatWordValid(uint32_t word) const;

    const PsInputDesc* inputs = nullptr;
    uint32_t inputCount = 0;
    const uint32_t* patchOffsets = nullptr;
    uint32_t patchLength = 0;
    const OutputPatchTable* patchTable = nullptr;
    uint32_t targetCount = 0;
    uint32_t prebuilt = 0;

private:
    uint32_t TableBytes() const { return targetCount * patchLength * 4 * kFormatCodes; }
    const ShaderRegPair* FindListB(uint32_t reg) const;
    uint64_t SelectVariant(InternalOpState& state, uint32_t word) const;
};

class InternalShaderLibrary {
public:
    static constexpr uint32_t kVertexCount = static_cast<uint32_t>(VertexProgramId::None);
    static constexpr uint32_t kPixelCount = static_cast<uint32_t>(PixelProgramId::None);
    static constexpr uint32_t kComputeCount = static_cast<uint32_t>(ComputeProgramId::None);
    // The GPU allocation kinds of the code block: filled through a CPU mapping, or by command-stream writes.
    static constexpr uint32_t kMappedKind = 6;
    static constexpr uint32_t kCommandWrittenKind = 4;
    static constexpr uint32_t kCodeAlignment = 256;

    explicit InternalShaderLibrary(InternalOpDevice& owner);
    // Frees the entries' own allocations, the shared block, and destroys the placement lock.
    virtual ~InternalShaderLibrary();

    InternalShaderLibrary(const InternalShaderLibrary&) = delete;
    InternalShaderLibrary& operator=(const InternalShaderLibrary&) = delete;

    void Register(uint32_t index, const InternalShaderRecord& record);
    // Places the code of every registered program in one mapped block.
    virtual OpStatus UploadAll();
    // The upload through the stream of an operation state, for devices of several instances.
    virtual OpStatus UploadDeferred(InternalOpState& state);
    virtual OpStatus UploadAllViaCommands(InternalOpState& state);
    // Places one entry in an allocation of its own, under the host's placement lock.
    virtual OpStatus PlaceOne(InternalShaderEntry& entry);
    // The entries, placed on first use when they are not yet; null for None.
    InternalShader* GetVertexShader(VertexProgramId program);
    InternalPixelShader* GetPixelShader(PixelProgramId program);
    InternalShader* GetComputeShader(ComputeProgramId program);
    virtual void AssignCategories();
    void AdjustAllocRequest(GpuAllocRequest& request) const;

    uint32_t TotalSize() const { return totalSize_; }
    uint32_t CategorySize(uint32_t category) const { return categorySizes_[category]; }
    const GpuMemRecord& SharedBlock() const { return sharedBlock_; }
    LockHandle PlacementLock() const { return placementLock_; }
    InternalOpDevice& Owner() const { return owner_; }

private:
    template <typename F>
    void ForEachEntry(F&& f);
    template <typename T>
    T* Get(T& entry);

    uint32_t totalSize_ = 0;
    std::array<uint32_t, 2> categorySizes_{};
    InternalOpDevice& owner_;
    GpuMemRecord sharedBlock_;
    LockHandle placementLock_ = nullptr;
    std::array<InternalShader, kVertexCount> vertex_;
    std::array<InternalPixelShader, kPixelCount> pixel_;
    std::array<InternalShader, kComputeCount> compute_;
};

// Makes the device's library (null when no block can be had) and registers the programs of its chip family.
OpStatus InitInternalShaders(InternalShaderSet& set, InternalOpDevice& owner);

}  // namespace yub::iop
