/*
 * Builds a device's stack of layers and the forwarding tables that route each device function
 * through it. BuildLayers creates the layers in ascending kind order, then BuildForwardingTables
 * gives each one a table, all in one heap block, whose entries start out naming that layer.
 * nextTables_ links each layer to the table of the one below it, with index 0 leading to the first
 * layer. ThunkLookup later shortens these paths one function at a time, and DestroyLayers takes
 * everything down.
 */
#include <memory>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/layers/marker_layer.h"
#include "driver/device/layers/null_layer.h"

namespace yub {
namespace {

using CreatorTable = std::array<LayerCreator, kLayerKindCount>;

constexpr CreatorTable MakeCreators(bool withLower) {
    CreatorTable creators{};
    creators[ToUnderlying(LayerKind::Marker)] = MarkerLayer::Create;
    if (withLower) {
        creators[ToUnderlying(LayerKind::Null)] = NullLayer::Create;
        creators[ToUnderlying(LayerKind::Hardware)] = DeviceBase::Create;
    }
    return creators;
}

// A secondary device that only marks has no hardware device of its own.
constexpr CreatorTable kRestrictedSecondaryCreators = MakeCreators(false);
constexpr CreatorTable kSecondaryCreators = MakeCreators(true);
constexpr CreatorTable kPrimaryCreators = MakeCreators(true);

void FreeForwardingBlock(ForwardingTable* block, uint32_t count) {
    if (block) {
        std::destroy_n(block, count);
        DrvHeapFree(block);
    }
}

}  // namespace

HResult DdiDevice::BuildLayers() {
    const bool restricted = flags_.Has(DeviceFlag::Secondary) && flags_.Has(DeviceFlag::MarkAllShaderVisible);
    const CreatorTable& creators = !flags_.Has(DeviceFlag::Secondary) ? kPrimaryCreators
                                   : restricted                       ? kRestrictedSecondaryCreators
                                                                      : kSecondaryCreators;
    for (uint32_t kind = 1; kind < kLayerKindCount; ++kind) {
        // Kinds left null in the creator table are skipped, so a restricted secondary device ends
        // up with at most its marker layer.
        if (!creators[kind]) {
            continue;
        }
        const LayerCreateArgs args = {.device = *this,
                                      .parent = parent_ ? parent_->layers_[kind] : nullptr,
                                      .interfaceVersion = interfaceVersion_,
                                      .interfaceBuild = interfaceBuild_};
        // A creator that returns null leaves no gap: layerOrder_ takes the layers that exist,
        // packed from index 0, and the table linking relies on that.
        if (DeviceLayer* layer = creators[kind](args)) {
            layers_[kind] = layer;
            layerOrder_[layerCount_++] = static_cast<LayerKind>(kind);
        }
    }
    // A device without a hardware layer fails, except where its creator table had none to offer.
    if (!Hardware() && !restricted) {
        return kFail;
    }
    return BuildForwardingTables();
}

HResult DdiDevice::BuildForwardingTables() {
    if (layerCount_ == 0) {
        return kOutOfMemory;
    }
    void* block = DrvHeapAllocEx(layerCount_ * sizeof(ForwardingTable), HeapFill::None);
    if (!block) {
        return kOutOfMemory;
    }
    forwardingBlock_ = static_cast<ForwardingTable*>(block);
    for (uint32_t position = 0; position < layerCount_; ++position) {
        const LayerKind kind = layerOrder_[position];
        // The block is raw memory, so each table is constructed in place and later destroyed by
        // hand in FreeForwardingBlock.
        ForwardingTable* table = ::new (&forwardingBlock_[position]) ForwardingTable;
        for (uint16_t id = 0; id < kFunctionIdCount; ++id) {
            table->Set(id, layers_[ToUnderlying(kind)]);
        }
        if (position == 0) {
            nextTables_[0] = table;
        } else {
            const LayerKind previous = layerOrder_[position - 1];
            nextTables_[ToUnderlying(previous)] = table;
            layers_[ToUnderlying(previous)]->SetNextTable(table);
        }
        ownTables_[ToUnderlying(kind)] = table;
    }
    return kOk;
}

void DdiDevice::DestroyLayers() {
    for (uint32_t kind = 1; kind < kLayerKindCount; ++kind) {
        if (DeviceLayer* layer = std::exchange(layers_[kind], nullptr)) {
            layer->Destroy();
        }
    }
    // layerCount_ still tells how many tables the block holds, so it may be cleared only after
    // this call.
    FreeForwardingBlock(std::exchange(forwardingBlock_, nullptr), layerCount_);
    nextTables_ = {};
    ownTables_ = {};
    layerCount_ = 0;
}

DeviceLayer* ThunkLookup(DdiDevice& device, LayerKind kind, uint16_t functionId) {
    LockGuard guard(device.lock_);
    const uint32_t from = ToUnderlying(kind);
    const ForwardingTable* next = from < device.nextTables_.size() ? device.nextTables_[from] : nullptr;
    if (!next) {
        return nullptr;
    }
    DeviceLayer* target = next->At(functionId);
    // With kinds 1, 2 and 3 present, a lookup from kind 2 finds layer 3 and changes the entry in
    // nextTables_[1] from layer 2 to layer 3. A later lookup from kind 1 then finds layer 3 too
    // and changes nextTables_[0], so calls to that function skip both layers. Entries that name
    // some other layer are left alone.
    DeviceLayer* stale = device.layers_[from];
    for (uint32_t earlier = 0; earlier < from; ++earlier) {
        ForwardingTable* table = device.nextTables_[earlier];
        if (table && table->At(functionId) == stale) {
            table->Set(functionId, target);
        }
    }
    return target;
}

}  // namespace yub
