#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/device/object_factory.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/state/table_rings.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlComputeShader;
class HwlDevice;
class HwlDomainShader;
class HwlFetchProgram;
class HwlGeometryShader;
class HwlHullShader;
class HwlPipelineStage;
class HwlPixelShader;
class HwlPixelStage;
class HwlShaderObject;
class HwlShaderRings;
class HwlStreamOutState;
class HwlVertexShader;

// The classes of slots whose use the shader state tracks for each stage.
enum class SlotClass : uint32_t { ConstantBuffers = 0, Resources = 1, Samplers = 2, VertexBuffers = 3, Uavs = 4 };

// Turns the bound pipeline stages into hardware shader objects, stage registers and the internal constant tables
// before a draw or a dispatch. The device's setters mark what changed; Commit works out which objects the combination
// of stages needs, and writes only the state whose key or binding changed since the last commit.
class HwlShaderState {
public:
    // How the device tessellates: 0 on the chip, 1 off the chip, 2 off the chip with no patches on it.
    enum class TessellationMode : uint32_t { OnChip = 0, OffChip = 1, OffChipOnly = 2 };

    // Of the stage-combination word.
    static constexpr uint32_t kGeometry = 1u << 0;
    static constexpr uint32_t kTessellation = 1u << 1;
    static constexpr uint32_t kPixelReadsPrimitive = 1u << 2;
    static constexpr uint32_t kStreamOut = 1u << 3;
    static constexpr uint32_t kLineCondition = 1u << 4;

    // Of the dirty mask: what the next commit writes.
    static constexpr uint32_t kVertexInputs = 1u << 0;
    static constexpr uint32_t kVertexObject = 1u << 1;
    static constexpr uint32_t kHullObject = 1u << 2;
    static constexpr uint32_t kDomainObject = 1u << 3;
    static constexpr uint32_t kGeometryObject = 1u << 4;
    static constexpr uint32_t kPixelObject = 1u << 5;
    static constexpr uint32_t kComputeObject = 1u << 6;
    static constexpr uint32_t kPixelInputs = 1u << 7;
    static constexpr uint32_t kGeometryConstants = 1u << 8;
    // Then hull, domain, geometry, pixel and compute up to bit 14.
    static constexpr uint32_t kFirstStageTable = 1u << 9;
    static constexpr uint32_t kResourceInfo = 1u << 15;
    static constexpr uint32_t kTopology = 1u << 16;

    static constexpr uint32_t kStages = 6;
    static constexpr uint32_t kSlotClasses = 5;
    static constexpr uint32_t kResourceInfoEntries = 129;
    static constexpr uint32_t kPixelInputSlots = 32;
    static constexpr uint32_t kSamplePositionBytes = 2048;

    // What the topology tells the primitive set-up.
    struct Topology {
        uint32_t primitiveType = 0;
        uint32_t verticesPerPrimitive = 0;
        // 0 unless a patch list.
        uint32_t patchControlPoints = 0;
        bool adjacency = false;
        bool strip = false;
    };

    // The keys of the objects that a draw needs.
    struct DrawKeys {
        HwlShaderKey vertex;
        HwlShaderKey hull;
        HwlShaderKey domain;
        HwlShaderKey geometry;
        HwlShaderKey pixel;

        bool operator==(const DrawKeys&) const = default;
    };

    // The sizes of the on-chip geometry ring and the register words that follow from them.
    struct GeometrySizing {
        uint32_t exportItemSize = 0;
        uint32_t ringItemSize = 0;
        uint32_t exportVertices = 0;
        uint32_t primitives = 0;
        uint32_t localSize = 0;
        uint32_t exportLocalBytes = 0;
    };

    // The words of the geometry stage's group registers: the on-chip ring's sizes, the primitives of a group (the
    // ring-count register's), the export vertices of a group and the copy stage's ratio.
    struct GeometryGroupWords {
        uint32_t onChipSizes = 0;
        uint32_t ringCount = 0;
        uint32_t exportVertices = 0;
        uint32_t copyRatio = 0;
    };

    // The constants that the hull and domain stages find their patches' layout in, all in bytes but the patch count:
    // the input and output strides of a control point, the patches of a group, where the stored outputs begin,
    // the constants of a patch and where they begin, a patch's outputs, the clamp of the tessellation factors (a
    // float) and the register of the cull factor. Without tessellation, a geometry stage that reads patches finds
    // the vertex ring's item in the first.
    struct GeometryConstants {
        uint32_t inputStride = 0;
        uint32_t outputStride = 0;
        uint32_t patches = 0;
        uint32_t storedOutputsBase = 0;
        uint32_t patchConstantBytes = 0;
        uint32_t patchConstantsBase = 0;
        uint32_t patchOutputBytes = 0;
        uint32_t factorClamp = 0;
        uint32_t cullFactorRegister = 0;
        bool operator==(const GeometryConstants&) const = default;
    };
    static_assert(sizeof(GeometryConstants) == 9 * sizeof(uint32_t));

    // Of a stage's resource-info image.
    struct ResourceInfo {
        uint32_t samples = 0;
        uint32_t samplePositionRow = 0;
        uint32_t reserved0 = 0;
        uint32_t reserved1 = 0;
    };
    static_assert(sizeof(ResourceInfo) == 16);

    // The slots that the current objects read, as their slot-usage masks give them: a bit per pair of slots.
    struct SlotUsage {
        uint64_t resources = 0;
        uint64_t uavs = 0;

        bool operator==(const SlotUsage&) const = default;
    };

    // What the last draw told the primitive group.
    struct DrawInputs {
        // The draw's argument for the group update.
        uint32_t groupArgument = 0;
        // 1 when the draw has more than one instance.
        uint32_t instanced = 0;
        // The multi-instance flag last written.
        uint32_t multiInstance = 0;
    };

    explicit HwlShaderState(HwlDevice& device);
    ~HwlShaderState();
    HwlShaderState(const HwlShaderState&) = delete;
    HwlShaderState& operator=(const HwlShaderState&) = delete;

    HResult Init();

    // The per-draw work: objects, registers and tables of what changed.
    void Commit();
    // Writes the changed constant tables; `light` when only tables and their bindings changed.
    void UploadTables(bool light);
    // Writes everything the current objects need into a fresh chunk.
    void ReemitAll();
    // The stage-enable word and the primitive set-up, again.
    void EmitPrimitiveSetup(HwlCmdBuf& buffer) const;
    // Records the code of the current objects in a fresh chunk.
    void AddReferences(HwlCmdBuf& buffer) const;
    void AddComputeReferences(HwlCmdBuf& buffer) const;

    // Makes the stage that runs when no pixel stage is bound. E_FAIL when it cannot be made.
    HResult GetDefaultPixelStage();
    void MarkSlot(DdiStage stage, SlotClass slotClass, uint32_t slot);
    // A stage that goes away takes its objects with it. While it is the current one of its kind, the state drops its
    // objects and the stage combinations that need it until the next commit.
    void ForgetStage(const HwlPipelineStage& stage);
    // The stage's tables are committed again at the next draw.
    void MarkStageChanged(DdiStage stage);
    void SetResourceInfo(DdiStage stage, uint32_t slot, uint32_t samples, int32_t quality);
    void SetTopology(uint32_t topology);
    void ClearChangeMask() { changeMask_ = 0; }
    // From the draw packets: refines the primitive group for the draw's inputs and writes it when they changed.
    void UpdateGroupForDraw(const DrawInputs& inputs);
    // The wave limit of the pixel stage, 0 for none.
    uint32_t PixelWaveLimit() const;

    // The buffers that pipelines with resource-info tables read, made once for the device.
    HResult EnsureSamplePositionBuffer();
    HResult EnsureResourceInfoBuffer(DdiStage stage);

    // The row of the sample-position buffer that a resource's pattern starts at.
    static uint32_t SamplePositionRow(uint32_t samples, int32_t quality);
    // The sample-position buffer's contents.
    static std::array<std::byte, kSamplePositionBytes> SamplePositions();
    static Topology TopologyOf(uint32_t topology);
    // The interface slots of the stage's program: the entries of its internal constant table.
    static uint32_t StageTableSlots(const HwlPipelineStage& stage);

    HwlShaderObjectCache& Cache() const { return *cache_; }
    HwlShaderRings* Rings() const { return rings_.get(); }
    // The table rings of a stage, null for a stage that the device does not have.
    HwlStageRings* StageRings(DdiStage stage) const { return stageRings_[ToUnderlying(stage)].get(); }
    // The last check of a new stage: whether the state can run it, that is whether it keeps the table rings through
    // which the stage's descriptors reach each draw. A device without the hull and domain stages has none for them.
    bool CanRunStage(const HwlPipelineStage& stage) const;
    HwlTableRing* GlobalRing(GlobalTable table) const { return globalRings_[ToUnderlying(table)].get(); }
    uint64_t GlobalPending(GlobalTable table) const { return standAlonePending_[ToUnderlying(table)]; }
    // Of a stand-alone table whose entries changed, such as the stream-output targets.
    void MarkGlobalEntries(GlobalTable table, uint64_t entries) { standAlonePending_[ToUnderlying(table)] |= entries; }
    TessellationMode Tessellation() const { return tessellation_; }
    uint32_t DirtyMask() const { return dirtyMask_; }
    uint32_t ChangeMask() const { return changeMask_; }
    uint32_t CombinationWord() const { return combination_; }
    const DrawKeys& Keys() const { return keys_; }
    const Topology& CurrentTopology() const { return topology_; }
    uint32_t StageEnableWord() const { return stageEnable_; }
    uint32_t PrimitiveGroupWord() const { return primitiveGroup_; }
    uint32_t TessellationConfigWord() const { return tessConfig_; }
    uint32_t TessellationParamWord() const { return tessParam_; }
    // The export stage's second resource word with the local memory of a tessellated group.
    uint32_t HookWord() const { return hookWord_; }
    uint32_t PatchesPerGroup() const { return patchesPerGroup_; }
    // The word of context register 0x2AD that the last commit wrote.
    uint32_t PixelViewportIndexWord() const { return pixelViewportIndexWord_; }
    // Bytes of local memory that a tessellated group takes.
    uint32_t TessellationLocalBytes() const { return tessLocalBytes_; }
    const GeometryConstants& GeometryConstantRecord() const { return geometryConstants_; }
    const GeometryGroupWords& GroupWords() const { return groupWords_; }
    const GeometrySizing& Sizing() const { return sizing_; }
    uint32_t PixelInputCount() const { return pixelInputCount_; }
    // Recorded by the usage commit of the last table upload: of the graphics objects that run, and of the compute
    // object.
    const SlotUsage& GraphicsSlotUsage() const { return graphicsUsage_; }
    const SlotUsage& ComputeSlotUsage() const { return computeUsage_; }
    const std::array<uint32_t, kPixelInputSlots>& PixelInputs() const { return pixelInputs_; }
    uint64_t SlotMask(DdiStage stage, SlotClass slotClass) const {
        return slotMasks_[ToUnderlying(stage)][ToUnderlying(slotClass)];
    }
    const ResourceInfo& ResourceInfoAt(DdiStage stage, uint32_t slot) const {
        return resourceInfo_[ToUnderlying(stage)][slot];
    }
    HwlPipelineStage* DefaultPixelStage() const;
    GpuMemoryObject* SamplePositionBuffer() const { return samplePositions_.get(); }
    // The user-data register base of the vertex hardware stage that the last commit chose, and the next register.
    uint32_t VertexUserDataBase() const { return vertexUserDataBase_; }
    // The limit that the draw-time validation keeps, against which the draws test their counts: the 16-bit size field
    // (primitives less one) of the primitive-group word that the last commit computed.
    uint16_t TrackedLimit() const { return trackedLimit_; }

    HwlFetchProgram* FetchProgram() const { return fetch_; }
    HwlVertexShader* VertexObject() const { return vertex_; }
    HwlGeometryShader* GeometryObject() const { return geometry_; }
    HwlDomainShader* DomainObject() const { return domain_; }
    HwlHullShader* HullObject() const;
    HwlPixelShader* PixelObject() const { return pixel_; }
    HwlComputeShader* ComputeObject() const { return compute_; }

    // The on-chip geometry ring's sizes for an export object and a geometry object; false when the ring cannot be on
    // the chip, when the words of the failure case are set.
    bool SizeOnChipGeometry(const HwlShaderObject& exportObject, const HwlGeometryShader& geometry, bool onChip);
    // The patches whose inputs, outputs and constants fit the local memory of a group in a tessellation mode.
    uint32_t PatchesThatFit(const HwlShaderObject& exportObject, const HwlHullShader& hull,
                            TessellationMode mode) const;

    // The shader registers (absolute offsets) that direct draws write their first vertex and instance into, as the
    // bound vertex stage's user data places them; 0 where it reads neither.
    uint32_t BaseVertexRegister() const { return baseVertexRegister_; }
    uint32_t StartInstanceRegister() const { return startInstanceRegister_; }
    void SetDrawRegisters(uint32_t baseVertex, uint32_t startInstance) {
        baseVertexRegister_ = baseVertex;
        startInstanceRegister_ = startInstance;
    }

private:
    bool HasGeometry() const { return (combination_ & kGeometry) != 0; }
    bool HasTessellation() const { return (combination_ & kTessellation) != 0; }
    void BuildCombination();
    void BuildKeys();
    void ChooseGeometryRing();
    void KeepUnfitPatchesOnChip();
    void NoteChanges();
    void FetchObjects();
    void EmitObjects(HwlCmdBuf& buffer);
    void EmitStreamOutState(HwlCmdBuf& buffer);
    void EmitVertexObject(HwlCmdBuf& buffer);
    void BuildPixelInputs();
    void UpdateStageEnable();
    void UpdatePrimitiveSetup();
    void UpdatePixelViewportIndexWord();
    uint32_t ComputePatchesPerGroup(const HwlHullShader& hull, TessellationMode mode);
    void UpdateTessellationSetup(const HwlHullShader& hull);
    TessellationMode HullMode() const { return static_cast<TessellationMode>(keys_.hull.flags); }
    void RefineGroupWord(const DrawInputs& inputs);
    void UpdateGeometryRegisters(HwlCmdBuf& buffer);
    void EmitRegisters(HwlCmdBuf& buffer);
    void UploadGeometryConstants();
    void UploadStageTables();
    void UploadResourceInfo();
    HResult BindInternalBuffer(DdiStage stage, uint32_t slot, std::span<const std::byte> contents, GpuMemoryPtr& held);
    void BindBuffer(DdiStage stage, uint32_t slot, GpuMemoryObject* memory);
    void CommitRings();
    HResult CreateTableRings();
    void CommitStageRings();
    void CommitUsage();
    HwlStageTableUse TableUseOf(DdiStage stage, const HwlShaderObject& object) const;

    HwlDevice& device_;

    uint32_t stageEnable_ = 0;
    uint32_t primitiveGroup_ = 0;
    uint32_t tessConfig_ = 0;
    uint32_t tessParam_ = 0;
    GeometryGroupWords groupWords_;
    uint32_t primitiveType_ = 0;
    uint32_t hookWord_ = 0;
    uint32_t exportRsrc2_ = 0;
    // Context register 0x2AD (685).
    uint32_t pixelViewportIndexWord_ = 0;
    uint32_t patchesPerGroup_ = 0;
    uint32_t tessLocalBytes_ = 0;
    // The hull object was written by this commit: the tessellation rings follow it.
    bool hullEmitted_ = false;
    // The stream-output state that the stream programs, if any.
    const HwlStreamOutState* streamOutEmitted_ = nullptr;
    std::array<uint32_t, kPixelInputSlots> pixelInputs_{};
    uint32_t pixelInputCount_ = 0;
    uint32_t dirtyMask_ = 0;
    uint32_t changeMask_ = 0;

    std::array<HwlPipelineStage*, kStages> bound_{};
    HwlFetchProgram* fetch_ = nullptr;
    HwlVertexShader* vertex_ = nullptr;
    HwlShaderObject* hull_ = nullptr;
    HwlDomainShader* domain_ = nullptr;
    HwlGeometryShader* geometry_ = nullptr;
    HwlPixelShader* pixel_ = nullptr;
    HwlComputeShader* compute_ = nullptr;
    uint32_t vertexUserDataBase_ = 0;

    DrawKeys keys_;
    DrawKeys previousKeys_;
    uint32_t combination_ = 0;
    uint32_t previousCombination_ = 0;
    DrawInputs lastDraw_;

    UniquePtr<HwlPixelStage> defaultPixel_;
    // A secondary device's: its primary's default stage.
    HwlPipelineStage* sharedDefaultPixel_ = nullptr;
    bool defaultPixelFailed_ = false;
    UniquePtr<HwlShaderObjectCache> cache_;
    UniquePtr<HwlShaderRings> rings_;
    TessellationMode tessellation_ = TessellationMode::OnChip;
    GeometrySizing sizing_;
    Topology topology_;
    GeometryConstants geometryConstants_;
    GpuMemoryPtr geometryConstantBuffer_;
    // The internal constant table of each stage, by DDI stage.
    std::array<GpuMemoryPtr, kStages> stageTables_{};

    std::array<std::array<uint64_t, kSlotClasses>, kStages> slotMasks_{};
    GlobalTableRings globalRings_{};
    std::array<UniquePtr<HwlStageRings>, kStages> stageRings_{};
    std::array<uint64_t, kGlobalTables> standAlonePending_{};
    std::array<uint64_t, kGlobalTables> standAloneRingMasks_{};
    GpuMemoryPtr samplePositions_;
    std::array<GpuMemoryPtr, kStages> resourceInfoBuffers_{};
    std::array<std::array<ResourceInfo, kResourceInfoEntries>, kStages> resourceInfo_{};
    std::array<bool, kStages> resourceInfoChanged_{};
    std::array<bool, kStages> samplePositionsBound_{};
    SlotUsage graphicsUsage_;
    SlotUsage computeUsage_;
    uint16_t trackedLimit_ = 0;
    uint32_t baseVertexRegister_ = 0;
    uint32_t startInstanceRegister_ = 0;
};

}  // namespace yub
