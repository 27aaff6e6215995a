#pragma once

#include <array>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "driver/device/adapter/interface_level.h"
#include "driver/device/adapter/profile_blob.h"
#include "driver/device/layers/device_layer.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/callbacks.h"
#include "support/bits.h"

namespace yub {

class Adapter;
class DeviceBase;
class FormatTable;
struct SyncObject;

// The device's flag word.
enum class DeviceFlag : uint32_t {
    // The switchable locks of the device lock.
    Locking = 1 << 0,
    Secondary = 1 << 1,
    Created = 1 << 2,
    ThreadedLevel = 1 << 3,
    ShaderVisibleMarking = 1 << 4,
    MarkSomeShaderVisible = 1 << 5,
    MarkAllShaderVisible = 1 << 6,
    ResidentAllocations = 1 << 7,
    ExtendedInterface = 1 << 8,
    ExtendedInterfaceEverywhere = 1 << 9,
};
using DeviceFlags = FlagSet<DeviceFlag>;

// How the kernel-mode driver describes the display mode of the device.
struct ModePair {
    // Of `mode`: no mode, and the display's native one; every other mode has the present go through a companion.
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kNative = 9;

    uint32_t mode = kNone;
    uint32_t modeClass = 1;
};

// The object behind the runtime's device handle, built in the runtime's memory. It owns the chain of layers that
// answer the device's operations, the last of which is the hardware device, and is the driver's one way to private
// requests. The runtime creates and destroys it on one thread.
class DdiDevice : public ProfileBlobSource {
public:
    static constexpr uint32_t kSyncObjectCount = 0x7FFFFFFF;

    static DdiDevice& From(ddi::DeviceHandle handle) { return *static_cast<DdiDevice*>(handle.pointer); }

    DdiDevice(Adapter& adapter, DdiDevice* parent);
    virtual ~DdiDevice();
    DdiDevice(const DdiDevice&) = delete;
    DdiDevice& operator=(const DdiDevice&) = delete;

    // Runs once. A secondary device shares its parent's format table and memory, its first command buffer's
    // configuration and its default pixel stage, so it goes before its parent.
    HResult Init(const ddi::CreateDeviceArgs& args, bool secondary);

    Adapter& GetAdapter() const { return adapter_; }
    DdiDevice* Parent() const { return parent_; }
    ddi::RuntimeDeviceHandle RuntimeHandle() const { return runtimeDevice_; }
    const ddi::DeviceCallbacks& Callbacks() const { return *deviceCallbacks_; }
    const ddi::CoreCallbacks* CoreCallbacks() const { return coreCallbacks_; }
    InterfaceLevel Level() const { return level_; }
    FeatureTier Tier() const { return tier_; }
    // Both the runtime and the application's features reach 11.0, which has the tessellation stages.
    bool HasTessellationLevel() const {
        return level_ >= InterfaceLevel::Version11_0 && tier_ >= FeatureTier::Level11_0;
    }
    DeviceFlags Flags() const { return flags_; }
    bool IsSecondary() const { return flags_.Has(DeviceFlag::Secondary); }
    uint32_t InterfaceVersion() const { return interfaceVersion_; }
    uint32_t RuntimeCreateFlags() const { return runtimeCreateFlags_; }
    bool HasAuxiliarySupport() const { return auxiliarySupport_; }
    FormatTable* Formats() const { return formatTable_; }

    // The hardware device, the last layer; null when the chain has none.
    DeviceBase* Hardware() const;
    DeviceLayer* Layer(LayerKind kind) const { return layers_[ToUnderlying(kind)]; }
    uint32_t LayerCount() const { return layerCount_; }
    // The table through which callers outside the chain enter it at the top, or at the layer of a kind.
    const ForwardingTable* EntryTable() const { return nextTables_[0]; }
    const ForwardingTable* OwnTable(LayerKind kind) const { return ownTables_[ToUnderlying(kind)]; }
    // The layer that takes an operation called from the top of the chain.
    DeviceLayer* EntryLayer(DeviceOp op) const { return EntryTable() ? EntryTable()->At(FunctionIdOf(op)) : nullptr; }

    // Sends a private request, which starts with a ddi::RequestHeader, and puts the reply over it even on failure.
    HResult Escape(const ddi::EscapeArgs& args);
    HResult EscapeRaw(void* data, uint32_t size, bool hardwareAccess, ddi::ContextHandle context);
    // A command block: input words after the input size and room for the output after its size. The first words of
    // input and output repeat their sizes unless `repeatSizes` is false. The output is copied out whatever the result.
    HResult SendCommand(ddi::EscapeCode code, std::span<const uint32_t> input, std::span<uint32_t> output,
                        bool hardwareAccess, bool repeatSizes = true);

    HResult QueryProfileInfo(std::u16string_view path, ProfileQuery query, ProfileInfo& info) override;
    HResult ReadProfileBlob(std::span<std::byte> buffer, uint64_t key) override;
    bool QueryAuxiliarySupport();
    // Asks the kernel-mode driver once.
    void QueryModePair();
    bool HasMode();
    ModePair GetModePair() const { return modePair_; }
    // The next QueryModePair asks again.
    void ForgetModePair() { modeQueried_ = false; }

    // Synchronisation objects made for the device.
    NodeList<SyncObject*>& SyncObjects() { return syncObjects_; }
    void ReleaseSyncObject(SyncObject* object);
    void ReleaseAllSyncObjects();

    // Issues the saved pipeline state again, of the groups that the masks name.
    void ReapplyState(LayerKind kind, uint32_t stateMask, uint32_t extraMask);

    LockCs& Lock() { return lock_; }
    LockCs& SecondLock() { return secondLock_; }

private:
    friend DeviceLayer* ThunkLookup(DdiDevice& device, LayerKind kind, uint16_t functionId);

    void SetFlags(const ddi::CreateDeviceArgs& args, bool secondary);
    HResult CreateFormatTable();
    HResult BuildLayers();
    HResult BuildForwardingTables();
    void DestroyLayers();

    Adapter& adapter_;
    DdiDevice* parent_;
    ddi::RuntimeDeviceHandle runtimeDevice_;
    const ddi::DeviceCallbacks* deviceCallbacks_ = nullptr;
    const ddi::CoreCallbacks* coreCallbacks_ = nullptr;
    ddi::RuntimeDeviceHandle coreLayer_;
    const ddi::StateRefreshCallbacks* stateRefresh_ = nullptr;
    // The parent's, for a secondary device.
    FormatTable* formatTable_ = nullptr;
    UniquePtr<FormatTable> ownFormatTable_;
    NodeList<SyncObject*> syncObjects_;
    InterfaceLevel level_ = InterfaceLevel::Version10_0;
    FeatureTier tier_ = FeatureTier::Level10_0;
    DeviceFlags flags_;
    uint32_t interfaceVersion_ = 0;
    uint32_t interfaceBuild_ = 0;
    uint32_t runtimeCreateFlags_ = 0;

    std::array<DeviceLayer*, kLayerKindCount> layers_{};
    ForwardingTable* forwardingBlock_ = nullptr;
    LockCs lock_;
    // By kind: the table in which the layer of that kind finds its next layer. Entry 0 is the entry table.
    std::array<ForwardingTable*, kLayerKindCount - 1> nextTables_{};
    uint32_t layerCount_ = 0;
    std::array<LayerKind, kLayerKindCount - 1> layerOrder_{};
    std::array<ForwardingTable*, kLayerKindCount> ownTables_{};

    bool auxiliarySupport_ = false;
    ModePair modePair_;
    bool modeQueried_ = false;
    LockCs secondLock_;
};

// Whatever went wrong, the result is kFail and the memory holds no device.
HResult CreateDdiDevice(Adapter& adapter, const ddi::CreateDeviceArgs& args);

}  // namespace yub
