#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/shaderxlate/device/dwarf_line_writer.h"
#include "driver/shaderxlate/device/growable_buffer.h"
#include "support/bits.h"

namespace yub {

class DeviceDxbcTranslator;

// Facts of a program that the translator gathers in its information flags.
enum class ProgramFlag : uint32_t {
    Interfaces = 1 << 3,
    StreamUsed = 1 << 4,  // stream n is bit 4 + n
    ExplicitLod = 1 << 8,
    SinCos = 1 << 9,
    CoverageInput = 1 << 10,
    Discards = 1 << 11,
    RenderTargetArrayIndex = 1 << 12,
    ResourceDeclared = 1 << 13,
    UavDeclared = 1 << 14,
};

// Where the hardware layer may change the IL later, and how.
enum class PatchKind : uint32_t {
    ProgramExit = 0,   // the exit of a pixel program
    OutputCopy = 1,    // the copy of a shadowed output into its output register
    CoverageCopy = 2,  // the copy of the input coverage mask into its temp
    Sampling = 3,      // the main word of a sampling instruction whose result goes through a temp
};

struct PatchPoint {
    static constexpr uint32_t kWords = 6;

    PatchKind kind = PatchKind::ProgramExit;
    uint32_t byteOffset = 0;         // in the IL
    uint32_t size = 0;               // Sampling: of the instruction, in bytes
    uint32_t value = 0;              // OutputCopy: the output; CoverageCopy: the temp
    uint32_t sampler = 0;            // Sampling
    uint32_t destinationOffset = 0;  // Sampling: of the destination token from the main word, in bytes
};

// What the translation learns of a program, and the patch points it leaves.
class DxbcProgramInfo {
public:
    static constexpr uint32_t kResourceCount = 128;
    static constexpr uint32_t kFirstTranslatorTemp = 4105;

    // The patch-point array is made with the object.
    DxbcProgramInfo() = default;

    void Reset();
    // Copies what a rewrite carries over; the patch points replace this one's.
    void CopyFrom(const DxbcProgramInfo& other);
    // A point that cannot be stored is not counted, and Lost() says so.
    void AddPatchPoint(PatchKind kind, uint32_t byteOffset, uint32_t size, uint32_t value, uint32_t sampler,
                       uint32_t destinationOffset);
    void SetStreamUsed(uint32_t stream);

    uint32_t PatchPointCount() const { return patchPointCount_; }
    PatchPoint GetPatchPoint(uint32_t index) const;
    void SetPatchPointOffset(uint32_t index, uint32_t byteOffset) {
        patchPoints_[index * PatchPoint::kWords + 1] = byteOffset;
    }
    bool Lost() const { return lostPatchPoint_ || patchPoints_.Lost(); }
    void FreePatchPoints() { patchPoints_.Release(); }

    bool Has(ProgramFlag flag) const { return (flags & ToUnderlying(flag)) != 0; }
    void Set(ProgramFlag flag) { flags |= ToUnderlying(flag); }
    uint32_t NewTemp() { return nextTemp++; }
    uint32_t NewLiteral() { return nextLiteral++; }

    std::array<uint32_t, kResourceCount> resourceComponentUsage{};
    uint32_t flags = 0;
    uint32_t samplersUsed = 0;
    uint32_t nextLiteral = 0;
    uint32_t nextTemp = kFirstTranslatorTemp;
    uint32_t subroutinesBegun = 0;
    uint32_t interfaceSlots = 0;
    uint32_t shadowedOutputs = 0;
    uint32_t halfOutputs = 0;
    uint32_t dynamicallyIndexedResources = 0;
    uint32_t resourceCount = 0;
    uint32_t constantBufferCount = 0;
    std::array<uint32_t, 3> threadGroupSize{};

private:
    DwordArray patchPoints_;
    uint32_t patchPointCount_ = 0;
    bool lostPatchPoint_ = false;
};

// What the device keeps of a shader it has turned into IL.
class IlProgramRecord {
public:
    static constexpr uint32_t kNoLanguage = 15;

    // Runs the translation. Null when it fails or memory runs out.
    [[nodiscard]] static UniquePtr<IlProgramRecord> Create(DeviceDxbcTranslator* translator,
                                                           std::span<const uint32_t> program);
    // Holds a copy of IL that the device already has. Null for no words or no memory.
    [[nodiscard]] static UniquePtr<IlProgramRecord> CreateFromIl(const uint32_t* words, uint32_t byteSize);
    // The source's IL with code inserted at its patch points by the rewriter of `kind` (1 to 6). A kind outside
    // those gives a record without IL; null when memory runs out.
    [[nodiscard]] static UniquePtr<IlProgramRecord> CreateRewritten(uint32_t kind, const IlProgramRecord* source,
                                                                    const void* argument);
    static void Destroy(IlProgramRecord* record) { Delete(record); }
    static void FreeBuffers(IlProgramRecord* record);

    IlProgramRecord() = default;
    IlProgramRecord(const IlProgramRecord&) = delete;
    IlProgramRecord& operator=(const IlProgramRecord&) = delete;
    ~IlProgramRecord();

    [[nodiscard]] bool SetIlWords(const uint32_t* words, uint32_t byteSize);
    void CreateLineWriter() { lineWriter_ = New<DwarfLineWriter>(); }
    void CreateNameMap() { nameMap_ = New<ByteBuffer>(); }

    std::span<const uint32_t> Il() const { return {ilWords_, ilSize_ / 4}; }
    uint32_t IlSize() const { return ilSize_; }
    uint32_t IlLanguage() const { return ilLanguage_; }
    DxbcProgramInfo& Info() { return info_; }
    const DxbcProgramInfo& Info() const { return info_; }
    DwarfLineWriter* LineWriter() const { return lineWriter_.get(); }
    ByteBuffer* NameMap() const { return nameMap_.get(); }
    uint32_t DebugArrayNumber() const { return debugArrayNumber_; }
    uint32_t ThreadGroupIdSlot() const { return threadGroupIdSlot_; }

private:
    friend class DeviceDxbcTranslator;

    uint32_t* ilWords_ = nullptr;
    uint32_t ilSize_ = 0;
    uint32_t ilLanguage_ = kNoLanguage;
    DxbcProgramInfo info_;
    UniquePtr<DwarfLineWriter> lineWriter_;
    uint32_t debugArrayNumber_ = 0;
    uint32_t threadGroupIdSlot_ = 0;
    UniquePtr<ByteBuffer> nameMap_;
};

}  // namespace yub
