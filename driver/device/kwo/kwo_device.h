#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/system/timing.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/callbacks/escape.h"
#include "platform/ddi/multimedia_library.h"

namespace yub {

class DeviceBase;
class DeviceResource;
class KwoDevice;
class Subresource;
class View;
struct GpuCreateDesc;
struct LayoutRequest;

// Around each call into the multimedia library: the library's callbacks may write into the device's first command
// buffer, which they do with its mode word saved and cleared; the driver puts the mode back when the call returns.
class ContextStack {
public:
    explicit ContextStack(KwoDevice& owner) : owner_(owner) {}

    // Before a callback touches the first command buffer; only the first push of a call has an effect.
    void Push();
    void Pop();
    // While the device locks, a pushed context stays until the next unconditional pop.
    void PopIfPushed();

    bool IsPushed() const { return pushed_; }

private:
    KwoDevice& owner_;
    bool pushed_ = false;
};

// What the device hands out for a library object made through its multimedia interface.
struct KwoObjectRecord {
    DeviceBase* device = nullptr;
    // The block that the library initialised, of the size that it asked for.
    void* libraryObject = nullptr;
    uint32_t kind = 0;
};

// The device's connection to the multimedia device of the sibling library: the library's handle and functions, the
// use of the device's command buffers by the library, and the relay of the kernel-mode driver's reports about the
// identifiers that the library chose.
class KwoDevice {
public:
    static constexpr uint32_t kMaxIdentifiers = 8;

    // Null when the library cannot make its device.
    static UniquePtr<KwoDevice> Create(DeviceBase& device);

    explicit KwoDevice(DeviceBase& device) : device_(device) {}
    // Unregisters the identifiers and destroys the library's device.
    ~KwoDevice();
    KwoDevice(const KwoDevice&) = delete;
    KwoDevice& operator=(const KwoDevice&) = delete;

    HResult Init();

    // The library's view of driver resources. The wrappers that return an HRESULT give kNoInterface when the library
    // lacks the function; the others do nothing then.
    HResult CreateResource(DeviceResource& resource, uintptr_t argument, bool isNew, GpuCreateDesc& desc,
                           uint32_t& handle);
    void DestroyResource(DeviceResource& resource);
    HResult OpenResource(DeviceResource& resource, uint32_t argument, bool flag, LayoutRequest& request);
    HResult CreateSubresourceView(DeviceResource& resource, uint32_t index, Subresource* subresource);
    void CreateSubresourceViews(DeviceResource& resource);
    bool QueryResource(DeviceResource& resource, uint32_t argument, uint32_t mode, void* out);
    bool NotifyResource(DeviceResource& resource, uint32_t argument);
    // The library copies between resources that it knows, making them known first; false when it did not.
    bool Copy(DeviceResource* source, DeviceResource* destination);
    bool CopyRegion(DeviceResource* source, std::span<const uint32_t, 4> words, DeviceResource* destination,
                    uint32_t word, const void* pointer);
    void BeginAccess(View& view);
    void EndAccess(View& view);
    // Makes a resource known to the library, with its subresources.
    HResult RegisterResource(DeviceResource& resource);

    // The multimedia interface of the device: one slot's call into the library.
    HResult Call(uint32_t slot, std::span<const uintptr_t> arguments);
    // Library objects of kinds 1 to 8, in blocks of the size that the library asks for. A create that fails is
    // released through the library, which leaves `block` null when the library has the release.
    HResult CreateLibraryObject(uint32_t kind, const void* createArgs, uintptr_t extra, void*& block);
    void DestroyLibraryObject(KwoObjectRecord& record);
    void DestroyLibraryObject(uint32_t kind, void*& block);

    // The identifier relay.
    HResult RegisterIdentifiers();
    void UnregisterIdentifiers();
    void RelayReports(std::span<const uint32_t> identifiers);
    // Called periodically by the device's background work.
    void PollReports();

    DeviceBase& Device() const { return device_; }
    ContextStack& Context() { return context_; }
    void* Handle() const { return handle_; }
    uint32_t LibraryWord() const { return libraryWord_; }
    const ddi::KwoFunctions& Functions() const { return functions_; }
    std::span<const uint32_t> Identifiers() const { return {identifiers_.data(), identifierCount_}; }
    // The memory that the library was given and has not released, by which the GPU addresses that it names are
    // checked. FindMemory gives the object that holds `bytes` from `address` on, and the address's offset in it.
    [[nodiscard]] bool NoteMemory(GpuMemoryObject& memory) { return memories_.PushBack(&memory); }
    void ForgetMemory(const GpuMemoryObject& memory);
    GpuMemoryObject* FindMemory(uint64_t address, uint64_t bytes, uint64_t& offset) const;
    // How often the library holds each command-buffer slot.
    std::array<uint32_t, kCmdBufSlotCount>& CmdBufUses() { return cmdBufUses_; }

private:
    // The steps of Call, by the shape of the slot's arguments.
    struct InterfaceCall;
    HResult CallLibrary(const InterfaceCall& call, size_t count);
    HResult CallLibrary(const InterfaceCall& call, std::span<const uintptr_t> words);
    HResult CallWithResourceList(InterfaceCall& call);
    HResult CallWithObjectWords(InterfaceCall& call);
    HResult CallWithResourceRecords(InterfaceCall& call);
    HResult CallWithViewRecords(InterfaceCall& call);
    HResult CallWithViewAndResource(InterfaceCall& call);
    HResult CallWithResourceQuery(InterfaceCall& call);
    HResult CallWithResourcePair(InterfaceCall& call);

    // The library's function of that number, from F13 on; null when the library has none.
    ddi::UnusedEntry InterfaceFunction(uint32_t number) const;
    // The library's handle of the resource that a reference points to, making it known first; 0 for none. False
    // when the reference names an object that is not a resource of the device base.
    bool HandleOf(uintptr_t reference, uintptr_t& handle);
    // The library's objects of the views of a processing call's inputs, in copies of the inputs.
    HResult CopyStreams(std::span<const ddi::KwoStreamRecord> streams, std::span<ddi::KwoStreamRecord> copies,
                        std::span<std::array<const void*, ddi::KwoStreamRecord::kMaxListViews>> lists,
                        uint32_t& flaggedViews);
    bool CopiesAllowed() const;
    void Access(View& view, uint32_t flags);
    HResult SendIdentifiers(ddi::EscapeCode code);

    DeviceBase& device_;
    ContextStack context_{*this};
    QpcDeadline reportDeadline_;
    std::array<uint32_t, kMaxIdentifiers> identifiers_{};
    uint32_t identifierCount_ = 0;
    void* handle_ = nullptr;
    uint32_t libraryWord_ = 0;
    ddi::KwoDestroyFn destroy_ = nullptr;
    ddi::KwoFunctions functions_{};
    std::array<uint32_t, kCmdBufSlotCount> cmdBufUses_{};
    HeapVector<GpuMemoryObject*> memories_;
};

// The callbacks that the driver hands the library, with the record of the device as their context.
ddi::KwoCallbacks KwoCallbackTable();

// Whether the data of a private request is the library's request to set up an engine of its own, which goes to the
// kernel-mode driver with the context of the device's hardware.
bool IsKwoEngineRequest(std::span<const std::byte> data);

}  // namespace yub
