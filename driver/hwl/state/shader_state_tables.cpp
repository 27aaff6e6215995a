// The stages' tables and rings: the interface tables, the constant buffers that the driver binds itself, and the
// scratch rings that the current objects need.

#include "driver/hwl/state/shader_state.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/program_header.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/bound_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state_rules.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/shaderxlate/device/program_record.h"
#include "support/align.h"

namespace yub {
namespace {

using namespace shaderstate;

// An instance of the device's interface bindings, packed into one word, and its four words in a stage's table.
constexpr BitField<12, 4> kInstanceFirst{};
constexpr BitField<0, 12> kInstanceSecond{};
constexpr BitField<20, 7> kInstanceThird{};
constexpr BitField<16, 4> kInstanceFourth{};
constexpr uint32_t kStageTableInstanceWords = 4;
// The instance and its function-table selector.
constexpr uint32_t kStageTableEntryWords = kStageTableInstanceWords + 1;
constexpr uint32_t kConstantRowBytes = 16;

}  // namespace

HResult HwlShaderState::CreateTableRings() {
    for (uint32_t i = 0; i < kGlobalTables; ++i) {
        globalRings_[i] = New<HwlTableRing>(device_);
        if (!globalRings_[i]) {
            return kOutOfMemory;
        }
        YUB_RETURN_IF_FAILED(globalRings_[i]->Init(i | HwlDescriptorTables::kGlobalBit));
    }
    const bool tessellationStages = device_.Device().Level() >= InterfaceLevel::Version11_0;
    auto make = [&]<typename Rings>(DdiStage stage, bool wanted) {
        if (wanted) {
            stageRings_[ToUnderlying(stage)] = New<Rings>(device_);
        }
        return !wanted || stageRings_[ToUnderlying(stage)] != nullptr;
    };
    // Compute has its tables where it has its scratch.
    const bool made = make.operator()<HwlStageRingsVertex>(DdiStage::Vertex, true) &&
                      make.operator()<HwlStageRingsGeometry>(DdiStage::Geometry, true) &&
                      make.operator()<HwlStageRingsWithKind4>(DdiStage::Pixel, true) &&
                      make.operator()<HwlStageRings>(DdiStage::Hull, tessellationStages) &&
                      make.operator()<HwlStageRings>(DdiStage::Domain, tessellationStages) &&
                      make.operator()<HwlStageRingsWithKind4>(DdiStage::Compute, rings_->ScratchCompute() != nullptr);
    if (!made) {
        return kOutOfMemory;
    }
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        if (stageRings_[stage]) {
            YUB_RETURN_IF_FAILED(stageRings_[stage]->Init(stage));
        }
    }
    return kOk;
}

void HwlShaderState::UploadTables(bool light) {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.alwaysUploadTables) {
        for (auto& stage : slotMasks_) {
            stage.fill(~uint64_t{0});
        }
        standAlonePending_.fill(~uint64_t{0});
    }
    // A light upload writes the tables only when the resource-info tables changed.
    if (!light || Has(dirtyMask_, kResourceInfo)) {
        UploadGeometryConstants();
        UploadStageTables();
        UploadResourceInfo();
    }
    if (light) {
        dirtyMask_ &= ~kResourceInfo;
    }
    CommitUsage();
    if (!light) {
        for (uint32_t i = 0; i < kGlobalTables; ++i) {
            if (standAlonePending_[i] == 0) {
                continue;
            }
            HwlTableRing& ring = *globalRings_[i];
            const std::span<const uint32_t, 2> before = ring.Address();
            const std::array<uint32_t, 2> was = {before[0], before[1]};
            ring.Invalidate();
            ring.Commit(standAloneRingMasks_[i], standAlonePending_[i]);
            // The stages point at the old copy, whose descriptors may name memory that is gone.
            if (ring.Address()[0] != was[0] || ring.Address()[1] != was[1]) {
                changeMask_ |= kAllStageChanges;
            }
        }
    }
    CommitStageRings();
}

// The room that the tables of a draw may take, and the slots that its objects and the dispatch's object read.
void HwlShaderState::CommitUsage() {
    constexpr uint32_t kUsageCommitDwords = 336;
    constexpr uint32_t kUsageCommitSecondStreamDwords = 200;
    constexpr uint32_t kUsageCommitAllocations = 68;
    if (device_.ChipSettings().registerShadowMode == kReemitBoundState) {
        device_.Primary().ReserveAll(kUsageCommitDwords, kUsageCommitSecondStreamDwords, 0, kUsageCommitAllocations);
    }
    auto usageOf = [](std::initializer_list<const HwlShaderObject*> objects) {
        SlotUsage usage;
        for (const HwlShaderObject* object : objects) {
            if (object) {
                usage.resources |= object->ResourceSlotMask();
                usage.uavs |= object->UavSlotMask();
            }
        }
        return usage;
    };
    const std::initializer_list<const HwlShaderObject*> graphics = {vertex_, HasTessellation() ? hull_ : nullptr,
                                                                    HasTessellation() ? domain_ : nullptr,
                                                                    HasGeometry() ? geometry_ : nullptr, pixel_};
    graphicsUsage_ = usageOf(graphics);
    computeUsage_ = usageOf({compute_});
    // The global tables of unordered views are copied out for the views that their stages read, one bit a slot.
    auto viewsOf = [](std::initializer_list<const HwlShaderObject*> objects) {
        uint64_t slots = 0;
        for (const HwlShaderObject* object : objects) {
            if (object) {
                const auto& used = object->Output().usedUavs.words;
                slots |= uint64_t{used[0]} | uint64_t{used[1]} << 32;
            }
        }
        return slots;
    };
    standAloneRingMasks_[ToUnderlying(GlobalTable::OtherViews)] = viewsOf(graphics);
    standAloneRingMasks_[ToUnderlying(GlobalTable::ComputeViews)] = viewsOf({compute_});
}

HwlStageTableUse HwlShaderState::TableUseOf(DdiStage stage, const HwlShaderObject& object) const {
    const sc::ScCompileOutput& output = object.Output();
    HwlStageTableUse use = {.userData = output.userData,
                            .userDataBase = object.UserDataBase(),
                            .masks = {output.usage.constantBuffers, object.ResourceSlotMask(), output.usage.samplers,
                                      ~uint64_t{0}, object.ResourceSlotMask()},
                            .readsVertexBuffers = stage == DdiStage::Vertex && fetch_ != nullptr};
    if (stage == DdiStage::Vertex) {
        use.userDataBase = vertexUserDataBase_ != 0 ? vertexUserDataBase_ : object.UserDataBase();
    }
    if (stage == DdiStage::Geometry) {
        use.copyUserData = output.geometry.copyShader.userData;
    }
    return use;
}

// The stages whose tables changed, and that run, get their tables copied out and their addresses written.
void HwlShaderState::CommitStageRings() {
    const std::array<std::pair<DdiStage, const HwlShaderObject*>, kStages> stages = {{
        {DdiStage::Vertex, vertex_},
        {DdiStage::Pixel, pixel_},
        {DdiStage::Hull, HasTessellation() ? hull_ : nullptr},
        {DdiStage::Domain, HasTessellation() ? domain_ : nullptr},
        {DdiStage::Geometry, HasGeometry() ? geometry_ : nullptr},
        {DdiStage::Compute, compute_},
    }};
    for (const auto& [stage, object] : stages) {
        const uint32_t index = ToUnderlying(stage);
        HwlStageRings* rings = stageRings_[index].get();
        if (!Has(changeMask_, kStageChangeBit[index]) || !rings || !object || !object->IsCompiled()) {
            continue;
        }
        rings->Commit(slotMasks_[index], TableUseOf(stage, *object), ~uint64_t{0}, globalRings_);
    }
}

// A driver-owned buffer bound as a constant buffer of a stage. Its memory is fresh for every new content, since
// the GPU may still read the old one for earlier draws.
HResult HwlShaderState::BindInternalBuffer(DdiStage stage, uint32_t slot, std::span<const std::byte> contents,
                                           GpuMemoryPtr& held) {
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (!buffers) {
        return kOk;
    }
    // Constant buffers are read in whole rows: a buffer that ends inside one would lose its last words.
    const uint32_t size = AlignUp(static_cast<uint32_t>(contents.size()), kConstantRowBytes);
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(size, true, record));
    std::byte* mapped = record.memory->Map({});
    if (!mapped) {
        return kOutOfMemory;
    }
    std::memcpy(mapped, contents.data(), contents.size());
    std::memset(mapped + contents.size(), 0, size - contents.size());
    record.memory->Unmap();
    held = std::move(record.memory);
    BindBuffer(stage, slot, held.get());
    return kOk;
}

void HwlShaderState::BindBuffer(DdiStage stage, uint32_t slot, GpuMemoryObject* memory) {
    HwlConstantBuffers& buffers = *device_.ConstantBuffers();
    const HwlConstantBuffers::Binding binding = {
        .allocation = memory, .address = memory->GetGpuAddress(), .size = memory->GetSize()};
    buffers.SetBuffer(ToUnderlying(stage), slot, &binding);
    buffers.WriteBuffer(ToUnderlying(stage), slot);
    MarkSlot(stage, SlotClass::ConstantBuffers, slot);
}

// The interface table of a stage: for each of its n slots the instance that the device binds there, unpacked into
// four words, then the function-table selectors of the n slots.
void HwlShaderState::UploadStageTables() {
    constexpr std::array<DdiStage, kStages> kOrder = {DdiStage::Vertex,   DdiStage::Hull,  DdiStage::Domain,
                                                      DdiStage::Geometry, DdiStage::Pixel, DdiStage::Compute};
    const HwlChipSettings& s = device_.ChipSettings();
    for (uint32_t i = 0; i < kStages; ++i) {
        const DdiStage stage = kOrder[i];
        const HwlPipelineStage* bound = bound_[ToUnderlying(stage)];
        if (!Has(dirtyMask_, kFirstStageTable << i) || !bound || !bound->Flags().Has(StageFlag::InternalTable)) {
            continue;
        }
        const uint32_t slots = StageTableSlots(*bound);
        if (slots == 0) {
            continue;
        }
        HeapVector<uint32_t> table;
        if (!table.Resize(size_t{slots} * kStageTableEntryWords)) {
            return;
        }
        const InterfaceList& interfaces = device_.Bindings().Stage(static_cast<BindStage>(i)).interfaces;
        const uint32_t count = std::min(interfaces.count, slots);
        for (uint32_t slot = 0; slot < count; ++slot) {
            const uint32_t packed = interfaces.instances[slot];
            uint32_t* entry = &table[size_t{slot} * kStageTableInstanceWords];
            entry[0] = kInstanceFirst.Get(packed);
            entry[1] = kInstanceSecond.Get(packed);
            entry[2] = kInstanceThird.Get(packed);
            entry[3] = kInstanceFourth.Get(packed);
            table[size_t{slots} * kStageTableInstanceWords + slot] = interfaces.second[slot];
        }
        if (Failed(BindInternalBuffer(stage, s.tableConstantSlot, std::as_bytes(std::span(table.data(), table.size())),
                                      stageTables_[ToUnderlying(stage)]))) {
            return;
        }
    }
}

uint32_t HwlShaderState::StageTableSlots(const HwlPipelineStage& stage) {
    const IlProgramRecord* record = stage.Code().record;
    return record ? record->Info().interfaceSlots : 0;
}

// The scratch that the current objects need; the rings grow to it, and every ring commits at every commit.
void HwlShaderState::CommitRings() {
    const HwlShaderObject* graphics[] = {vertex_, hull_, domain_, geometry_, pixel_};
    uint32_t graphicsScratch = 0;
    for (const HwlShaderObject* object : graphics) {
        if (object && object->IsCompiled()) {
            graphicsScratch = std::max(graphicsScratch, object->Output().scratchWords);
        }
    }
    if (HwlScratchRing* ring = rings_->ScratchGraphics()) {
        ring->Require(graphicsScratch);
    }
    // The rings between the geometry stages take the item sizes of the current export and geometry objects.
    const uint32_t geometryObjects = kVertexObject | kDomainObject | kGeometryObject | kTopology;
    const bool geometryChanged = Has(dirtyMask_, geometryObjects);
    if (geometryChanged) {
        const bool geometry = HasGeometry() && geometry_;
        rings_->EsGs()->SetSize(geometry ? sizing_.exportItemSize : 0);
        rings_->GsVs()->SetSize(geometry ? sizing_.ringItemSize : 0);
        rings_->GsVs()->SetGeometry(geometry ? geometry_ : nullptr);
    }
    if (HwlScratchRing* ring = rings_->ScratchCompute()) {
        ring->Require(compute_ && compute_->IsCompiled() ? compute_->Output().scratchWords : 0);
    }
    // The tessellation factors' ring, and the buffers of the patches that leave the chip.
    if (hullEmitted_ && rings_->TessFactor() && rings_->Offchip()) {
        const HwlChipSettings& s = device_.ChipSettings();
        rings_->TessFactor()->SetSize(s.tessFactorsPerEngine);
        if (HullMode() != TessellationMode::OnChip) {
            const bool offchipFactors = Has(keys_.domain.flags, shader_key::kDomainOffchipFactors);
            rings_->Offchip()->SetSize(s.offchipBuffers != 0 ? s.offchipBuffers
                                       : offchipFactors      ? s.defaultOffchipBuffers
                                                             : 0);
        }
    }
    for (HwlShaderRing* ring :
         std::initializer_list<HwlShaderRing*>{rings_->ScratchGraphics(), rings_->ScratchCompute(), rings_->EsGs(),
                                               rings_->GsVs(), rings_->TessFactor(), rings_->Offchip()}) {
        // A ring whose descriptors were rewritten leaves the global table of the rings to be copied out again.
        if (ring && ring->Commit()) {
            standAlonePending_[ToUnderlying(GlobalTable::Internal)] |= 1;
        }
    }
    hullEmitted_ = false;
}

}  // namespace yub
