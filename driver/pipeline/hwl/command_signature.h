#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/hwl/packets/registers.h"

namespace yub {

class HwlCmdList;
class HwlComputePso;
class HwlListRecorder;
class HwlDescriptorLayout;
class HwlSurface;

// One argument of an indirect execution, in the hardware layer's terms.
struct HwlIndirectArgument {
    enum Type : uint32_t {
        Draw = 0,
        DrawIndexed = 1,
        Dispatch = 2,
        VertexBuffer = 3,
        IndexBuffer = 4,
        Constants = 5,
        RootView = 6,
    };

    uint32_t type = 0;
    uint32_t size = 0;
    std::array<uint32_t, 3> words{};
};

struct HwlCommandSignatureDesc {
    static constexpr uint32_t kStages = 6;

    std::span<const HwlIndirectArgument> arguments;
    std::array<HwlDescriptorLayout*, kStages> layouts{};
    uint32_t argumentCount = 0;
    uint32_t vertexBufferSlots = 0;
    uint32_t byteStride = 0;
};

class HwlGpuDevice;

// One step of the internal pass that turns an argument record into commands.
struct HwlSignatureRecord {
    enum Operation : uint32_t {
        VertexBuffer = 1,
        Registers = 2,
        Table = 3,
        TableAddress = 4,
        Draw = 5,
        DrawIndexed = 6,
        Dispatch = 7,
    };

    uint32_t operation = 0;
    uint32_t argumentOffset = 0;
    uint32_t outputOffset = 0;
    // A register base, or an offset into the record's table area.
    uint32_t target = 0;
    uint32_t value = 0;
    uint32_t count = 0;

    bool operator==(const HwlSignatureRecord&) const = default;
};

// The records of a signature with arguments before its draw or dispatch, and what they need of each argument
// record's output and table area.
struct HwlSignatureRecords {
    // Placeholders for the vertex-stage bases, which the pass resolves to the stage the pipeline runs it on.
    static constexpr uint32_t kVertexStageBase = 0xCCCCCCCC;
    static constexpr uint32_t kDomainStageBase = 0xDDDDDDDD;
    static constexpr uint32_t kComputeBase = packets::kComputeUserData;

    HeapVector<HwlSignatureRecord> records;
    // The record count rounded up to a multiple of 8, times the record size.
    uint32_t areaBytes = 0;
    uint32_t outputDwords = 0;
    uint32_t tableBytes = 0;
    bool indexed = false;
    // Of a draw signature: where each graphics stage's spill table lies in an argument record's table area, the
    // stages whose tables the records fill and whose user data they write (a bit per stage), whether they set
    // vertex buffers, whose descriptors start the table area, and whether the index buffer is an argument.
    std::array<uint32_t, 5> stageTableOffsets{};
    uint32_t stagesWithTables = 0;
    uint32_t stagesWritten = 0;
    uint32_t vertexBufferBytes = 0;
    bool vertexBuffers = false;
    bool indexBufferArgument = false;
};

// The per-GPU part of a command signature, which records an indirect execution.
class HwlCommandSignature {
public:
    // What the last argument makes of the signature.
    enum class Kind : uint32_t { None = 0, Draw = 1, Dispatch = 2, DrawWithArguments = 3, DispatchWithArguments = 4 };

    // Null when the signature cannot be made.
    static HwlCommandSignature* Create(HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc);
    // MissingData for an argument that a draw signature cannot carry.
    static HwlStatus BuildRecords(const HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc, Kind kind,
                                  HwlSignatureRecords& out);

    // The views of the internal pass, in the order of its descriptor table.
    static constexpr uint32_t kPassViews = 6;

    HwlCommandSignature();
    HwlCommandSignature(HwlGpuDevice* owner, Kind kind, uint32_t byteStride, bool indexed);
    // The internal pipeline goes before its layout.
    virtual ~HwlCommandSignature();

    Kind GetKind() const { return kind_; }
    const HwlComputePso* InternalPipeline() const { return pipeline_.get(); }
    bool Indexed() const { return indexed_; }
    uint32_t ByteStride() const { return byteStride_; }

    virtual void Release();
    virtual void Execute(HwlListRecorder& list, uint32_t maxCount, const HwlSurface* arguments, uint64_t argumentOffset,
                         const HwlSurface* count, uint64_t countOffset);
    void ExecuteOn(HwlCmdList& list, uint32_t maxCount, const HwlSurface* arguments, uint64_t argumentOffset,
                   const HwlSurface* count, uint64_t countOffset);

private:
    // The internal pipeline and its layout, for the records built.
    HwlStatus CreateInternalPipeline();
    void ExecuteWithArguments(HwlCmdList& list, uint32_t maxCount, uint64_t arguments, uint64_t countAddress);
    // Each argument record's table starts as a copy of the list's tables, so that what the signature does not set
    // keeps its value.
    void CopyListTables(HwlCmdList& list, uint32_t records, uint64_t tableAddress);
    // One batch of `records` argument records from `arguments` on; `taken` of the count went to earlier batches.
    void ExecuteBatch(HwlCmdList& list, uint32_t records, uint64_t arguments, uint64_t countAddress, uint32_t taken);
    // The steps of a batch.
    struct BatchUploads;
    bool UploadBatchInputs(HwlCmdList& list, uint32_t records, uint32_t taken, BatchUploads& uploads);
    void WriteBatchParameters(HwlCmdList& list, uint32_t records, uint32_t taken, uint64_t tableAddress,
                              uint32_t* parameters) const;
    void WritePassViews(const BatchUploads& uploads, uint32_t records, uint64_t arguments, uint64_t countAddress) const;
    void RunPass(HwlCmdList& list, uint32_t records, const BatchUploads& uploads);
    bool IsComputeVariant(const HwlCmdList& list) const;
    // Filler in each record's output slot, until the pass writes its commands there.
    void FillOutput(uint32_t* output, uint32_t stream, uint32_t records) const;

    HwlGpuDevice* owner_ = nullptr;
    Kind kind_ = Kind::None;
    uint32_t byteStride_ = 0;
    bool indexed_ = false;
    HwlSignatureRecords records_;
    UniquePtr<HwlDescriptorLayout> layout_;
    UniquePtr<HwlComputePso> pipeline_;
};

}  // namespace yub
