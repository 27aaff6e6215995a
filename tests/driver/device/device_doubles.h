/*
 * Supplies the collaborators a device needs from the hardware layer, which note what is asked of
 * them in public containers and give answers a test sets beforehand. FakeFactory is the way in:
 * once it replaces an adapter's factory, it makes FakeDevice, FakeCmdBuf, FakeInternalOps,
 * FakeAddressClient, FakeTracker and LinearResource objects, and takes chips, format tables,
 * descriptions and subresources from the hardware layer's factory in `inner_`. Its Init has to
 * succeed before it is used, because the forwarding methods go straight through `inner_`.
 * FakeDevice mostly lets the real DeviceBase act and notes the call besides, so a test can check
 * the real state and the order of notifications together.
 */
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/compile_options.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/usage_tracker.h"
#include "driver/hwl/hwl_factory.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/device/hwl_doubles.h"

// Stand-ins for the hardware layer's objects, so that devices can be made before the hardware layer can make them.
namespace yub::test {

// Records what the device asks of it. Ids count from 1; the one being recorded is `recording`.
class FakeCmdBuf final : public DeviceCmdBuf {
public:
    // The recorded work goes, and the next id is recorded.
    bool Flush(FlushReason reason) override {
        // Noted before the deferred work runs, so a flush which that work causes is listed after
        // this one.
        flushes.push_back(reason);
        // The id moves on before RunDeferred, so deferred work that reads RecordingId sees the new
        // id and does not take the flushed work for work still being recorded.
        ++recording;
        RunDeferred();
        // Only the test changes `hasWork`. A flush does not clear it, so a buffer flushed twice
        // reports work both times.
        return hasWork;
    }
    bool Submit() override {
        ++submits;
        return true;
    }
    bool HasRecordedWork() const override { return hasWork; }
    HResult Reset() override { return kOk; }
    uint32_t RecordingId() const override { return recording; }
    SubmissionIdFormat IdFormat() const override { return format; }
    SubmissionRecord* FindRecord(uint32_t index) override {
        // The index is noted before the range check, so a request past the four records still
        // shows up here although it is answered with null.
        lookedUp.push_back(index);
        return index < records.size() ? &records[index] : nullptr;
    }
    uint64_t CompletedFenceValue() const override { return completed; }
    bool TreatsAllPending() const override { return allPending; }
    bool TreatsAllFinished() const override { return allFinished; }
    void WaitIdle(uint32_t id) override { waitedIds.push_back(id); }
    // Keeps the first handle of the batch, so the batch must hold at least one object and further
    // ones leave no trace. Wait does the same.
    void Signal(const SyncBatch& batch) override { signalled.push_back(batch.objects[0]); }
    void Wait(const SyncBatch& batch) override { awaited.push_back(batch.objects[0]); }
    void TrimCommandSpace(uint32_t) override {}
    void TrimCurrentChunk() override { ++chunkTrims; }
    SubmissionIds RecordedSubmissionIds() const override { return recordedIds; }
    bool TracksSubmissionsOf(uint32_t slot) const override { return tracked[slot]; }
    // A plain store that does not compare ids: whoever merges submissions must decide which id is
    // the later one before calling this.
    void SetRecordedSubmissionId(uint32_t slot, uint32_t id) override { recordedIds[slot] = id; }
    // Saves the mode and switches to 0, noting a change only if there is one. With mode 5, a push
    // and a pop note {5, 0} and {0, 5}; with mode 0 they note nothing. Pairs may nest, since the
    // saved values form a stack.
    void PushMode() override {
        savedModes.push_back(mode);
        if (mode != 0) {
            modeChanges.push_back({mode, 0});
            mode = 0;
        }
    }
    void PopMode() override {
        // Each pop needs an earlier push, as back() on an empty vector is undefined.
        const uint32_t saved = savedModes.back();
        savedModes.pop_back();
        // Compares with the mode as it is now, so a mode set between push and pop is undone and
        // noted, and an equal one causes no change.
        if (saved != mode) {
            modeChanges.push_back({mode, saved});
            mode = saved;
        }
    }
    uint32_t PendingStreamMask() const override { return pendingStreams; }
    void EmitPendingStreams(uint32_t mask) override {
        emittedStreams.push_back(mask);
        // Clears just the bits that were emitted: with 0b0110 pending, a mask of 0b0010 leaves
        // 0b0100 for a later call.
        pendingStreams &= ~mask;
    }
    ddi::ContextHandle HardwareContext() const override { return context; }
    // One AddReference call. `words` holds kind, dword index, high kind, high index and flags in
    // that order, and equality compares the allocation by address.
    struct Reference {
        GpuMemoryObject* allocation;
        uint64_t address;
        std::array<uint32_t, 5> words;

        bool operator==(const Reference&) const = default;
    };
    void AddReference(GpuMemoryObject& allocation, uint64_t address, uint32_t kind, uint32_t dwordIndex,
                      uint32_t highKind, uint32_t highIndex, uint32_t flags) override {
        references.push_back({&allocation, address, {kind, dwordIndex, highKind, highIndex, flags}});
    }
    uint32_t ReserveSpace(uint32_t dwords, uint32_t allocations) override {
        // The reservation is noted whatever the answer is, and nothing in `space` is set aside.
        // Raising `shortage` makes this and later calls report too little room.
        reservations.push_back({dwords, allocations});
        return shortage;
    }
    // Gives room for `dwords` after what has been committed, or null when the request is larger
    // than the whole space. The position moves only with CommitSpace, so two requests that both
    // fit return the same pointer if nothing is committed between them.
    uint32_t* SpaceFor(uint32_t dwords) override {
        // With 60 dwords written, a request for 8 would end at 68 of 64, so a flush is noted and
        // the pointer goes back to the start. A request for 65 is also noted as a flush, and then
        // gets null.
        if (written + dwords > space.size()) {
            // Only the reason is listed. Flush itself is not called, so the recording id stays and
            // no deferred work runs.
            flushes.push_back(FlushReason::MultimediaSpace);
            written = 0;
        }
        return written + dwords <= space.size() ? space.data() + written : nullptr;
    }
    void CommitSpace(uint32_t dwords) override { written += dwords; }
    void EmitAllocationPacket(GpuMemoryObject& allocation) override { allocationPackets.push_back(&allocation); }
    // Lists the allocations first and then flushes like a direct call, so the recording id moves
    // on and deferred work runs with the list already complete.
    void SubmitListing(std::span<GpuMemoryObject* const> allocations, uint32_t, FlushReason reason) override {
        allocationPackets.insert(allocationPackets.end(), allocations.begin(), allocations.end());
        Flush(reason);
    }

    // Sequence in the high half, record index in the low half.
    SubmissionIdFormat format = {.sequenceMask = 0xFFFF0000, .sequenceShift = 16, .indexMask = 0xFFFF};
    // Found through the low half of an id: sequence 4 with index 1 is 0x00040001 and names
    // records[1]. Indices from 4 up have no record.
    std::array<SubmissionRecord, 4> records{};
    // The record indices that were asked for, in order.
    std::vector<uint32_t> lookedUp;
    // Unsigned, so the first Flush takes it from 0xFFFFFFFF to 0.
    uint32_t recording = 0xFFFFFFFF;
    // A record counts as finished once this value reaches the record's fenceValue; equality is
    // enough.
    uint64_t completed = 0;
    bool allPending = false;
    bool allFinished = false;
    bool hasWork = false;
    uint32_t submits = 0;
    uint32_t chunkTrims = 0;
    SubmissionIds recordedIds{};
    // Says for which slots this buffer keeps a submission id. All start false, so a test that
    // wants ids merged into a slot has to switch that slot on first.
    std::array<bool, kCmdBufSlotCount> tracked{};
    std::vector<FlushReason> flushes;
    std::vector<uint32_t> waitedIds;
    std::vector<ddi::SyncObjectHandle> signalled;
    std::vector<ddi::SyncObjectHandle> awaited;
    // The mode word, its saved values and each change {old, new}.
    uint32_t mode = 0;
    std::vector<uint32_t> savedModes;
    std::vector<std::pair<uint32_t, uint32_t>> modeChanges;
    uint32_t pendingStreams = 0;
    std::vector<uint32_t> emittedStreams;
    ddi::ContextHandle context{};
    std::vector<Reference> references;
    std::vector<GpuMemoryObject*> allocationPackets;
    // The space that the multimedia library writes into, and its reservations {dwords, allocations}.
    std::array<uint32_t, 64> space{};
    // Dwords of `space` in use since the last return to its start.
    uint32_t written = 0;
    // The answer of ReserveSpace; 0 unless a test raises it.
    uint32_t shortage = 0;
    std::vector<std::pair<uint32_t, uint32_t>> reservations;
};

// Lists attachments and releases as a history and not as the present state: a release does not
// take an entry out of `attached`, and is listed even when nothing was attached at that index.
class FakeInternalOps final : public InternalOpClient {
public:
    using InternalOpClient::InternalOpClient;

    HResult Init() override { return kOk; }
    HResult Attach(uint32_t index, const Attachment& attachment) override {
        // A refused attachment is not listed, so the size of `attached` counts the successful
        // ones.
        if (Succeeded(attachResult)) {
            attached.emplace_back(index, attachment.buffer);
        }
        return attachResult;
    }
    void ReleaseSubsink(uint32_t index) override { released.push_back(index); }
    HResult Reattach() override { return kOk; }
    void Flush() override {}

    // The buffers attached, by index, the indices released, and the answer to the next attachments.
    std::vector<std::pair<uint32_t, DeviceCmdBuf*>> attached;
    std::vector<uint32_t> released;
    HResult attachResult = kOk;
};

// Needs nothing but the chip's records and capabilities, which come from the device's adapter. The
// adapter therefore has to be fully opened before a device makes its client.
class FakeAddressClient final : public SurfaceAddressClient {
public:
    explicit FakeAddressClient(DeviceBase& device)
        : SurfaceAddressClient(device.GetAdapter().Info().Gpu(), device.GetAdapter().Info().Caps()) {}

    HResult Reset() override { return kOk; }
};

// Each kind of use requires one state bit, held while any use of the kind lasts; resolving gives a subresource the
// state that it requires unless the test holds it back.
class FakeTracker final : public UsageTracker {
public:
    // One AddUsage or RemoveUsage. Both go into the same list and are told apart by `added`, so a
    // test can check their order relative to each other.
    struct Call {
        const Subresource* subresource;
        UsageKind kind;
        uint32_t slot;
        bool added;

        bool operator==(const Call&) const = default;
    };

    explicit FakeTracker(DeviceBase& device) : UsageTracker(device) {}

    bool Init() override { return starts; }
    // The record is built in a block of the driver heap, so it counts in the heap census and must
    // be given back to that heap. Null means that the block was refused.
    UsageRecord* NewRecord() override {
        void* block = DrvHeapAlloc(sizeof(UsageRecord));
        return block ? ::new (block) UsageRecord : nullptr;
    }
    void AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot, uint32_t) override {
        calls.push_back({subresource, kind, slot, true});
        // Counted by record and kind, not by slot: the same kind of use at two slots gives 2, and
        // the state bit has to outlast the removal of the first.
        ++uses[{&record, kind}];
        record.required |= Bit(kind);
    }
    void AliasResources(DeviceResource& before, DeviceResource& after) override {
        aliases.push_back({&before, &after});
    }
    void RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) override {
        calls.push_back({subresource, kind, slot, false});
        // After two uses, the first removal leaves 1 and keeps the bit, and the second reaches 0
        // and clears it. A removal without a matching use finds 0, and the test for 0 keeps the
        // unsigned count from wrapping round.
        if (uint32_t& count = uses[{&record, kind}]; count != 0 && --count == 0) {
            record.required &= ~Bit(kind);
        }
    }
    bool Resolve(Subresource* subresource, UsageState& state) override {
        // Noted before the hold-back test, so refused attempts are listed as well.
        resolved.push_back(subresource);
        if (holdBack.contains(subresource)) {
            // Leaves `current` as it was, so the state still differs from what is required and a
            // later attempt can succeed once the test takes the subresource out of `holdBack`.
            return false;
        }
        state.current = state.required;
        return true;
    }
    // Opens the base's protected mask to tests.
    void SetAlwaysResolve(uint64_t mask) { alwaysResolve_ = mask; }

    // The kind's number must be below 64, since a wider shift is undefined. Kind 3 gives 8. The
    // operand is 64 bits wide so that kinds from 32 up work too.
    static uint64_t Bit(UsageKind kind) { return uint64_t{1} << ToUnderlying(kind); }

    std::vector<Call> calls;
    std::vector<std::pair<const DeviceResource*, const DeviceResource*>> aliases;
    // The number of uses that last, by record and kind. An entry stays at 0 after its last
    // removal.
    std::map<std::pair<const UsageRecord*, UsageKind>, uint32_t> uses;
    std::vector<const Subresource*> resolved;
    std::set<const Subresource*> holdBack;
    // What Init answers. FakeFactory sets it after construction, so it must be set before the
    // device starts the tracker.
    bool starts = true;
};

// Lays out every subresource linear, rows of whole elements padded to 16 bytes, as a chip without tiling would. A
// staged resource is one that the CPU reaches only through a staging copy; a hidden one is neither written by the
// CPU in place nor staged, as a tiled layout would be.
class LinearResource final : public DeviceResource {
public:
    enum class Access { Cpu, Staged, Hidden };

    // Chooses between Staged and Cpu; Hidden needs the other constructor. A scoped enumeration
    // does not convert to bool, so the two overloads cannot be confused.
    LinearResource(DeviceBase& device, ResourceDescription& description, bool staged = false)
        : LinearResource(device, description, staged ? Access::Staged : Access::Cpu) {}
    LinearResource(DeviceBase& device, ResourceDescription& description, Access access)
        : DeviceResource(device, description), access_(access) {}

    HResult ComputeLayout(const LayoutRequest& request, SubresourceLayout& layout) override {
        // Elements narrower than a byte would give 0 and with it a row of no bytes, so the size is
        // raised to 1. A 32-bit element gives 4.
        const uint32_t bytes = std::max(Description().bitsPerElement / 8, 1u);
        layout.pitchElements = request.width;
        layout.rows = request.height;
        layout.slices = request.depth;
        // Rounds up to a multiple of 16: a row of 5 elements of 4 bytes has 20 bytes, and (20 +
        // 15) with the low four bits cleared is 32.
        layout.rowPitch = (request.width * bytes + 15) & ~15u;
        // One factor is widened before the multiplication, so a slice of 4 GiB or more does not
        // wrap at 32 bits.
        layout.sliceSize = uint64_t{layout.rowPitch} * layout.rows;
        layout.totalSize = layout.sliceSize * layout.slices;
        layout.alignment = 256;
        // The bits are added to those that the layout already has. Hidden takes neither branch,
        // which is how a test gets a resource that the CPU neither writes in place nor reaches
        // through staging.
        if (access_ == Access::Staged) {
            layout.flags |= layout_flag::kStaged;
        } else if (access_ == Access::Cpu) {
            layout.access |= SubresourceLayout::kCpuWritable;
        }
        // The tiles of a tiled resource start at whole tiles.
        if (NeedsBacking()) {
            // Rounds up to whole 64 KiB tiles, so 100 bytes become 65536 and 65537 become 131072.
            // The larger alignment replaces the 256 set above.
            layout.totalSize = (layout.totalSize + 65535) & ~uint64_t{65535};
            layout.alignment = 65536;
        }
        return kOk;
    }

private:
    Access access_;
};

// The hardware device of the tests. State changes go to the real DeviceBase, whose bindings and
// dirty words stay right, and are noted as text; a few hooks below answer from test fields without
// asking the base.
class FakeDevice final : public DeviceBase {
public:
    // Bases are constructed before members, so the base receives `limits` and `options` while
    // neither exists yet. Its constructor must not read them.
    FakeDevice(const LayerCreateArgs& args, HResult hardwareResult)
        : DeviceBase(args, limits, options), hardwareResult_(hardwareResult) {
        // Without a compiling device this fills in the defaults, for family 0 and revision 0.
        FillCompileContextOptions(options, nullptr, 0, 0);
        // Has to follow the filling, because the defaults leave compiling enabled.
        options.compilingDisabled = true;
    }

    // The context was made over this device, so it goes in the destructor's body, while the
    // device's members and its base still exist.
    ~FakeDevice() override { DestroyDeviceContext(); }

    // Until this has run, ContextServices returns null and FakeContext has nothing to refer to.
    HResult CreateDeviceContext() override {
        context_ = New<FakeDeviceContext>(*this, GetAdapter().Ddi());
        return context_ ? kOk : kOutOfMemory;
    }
    void DestroyDeviceContext() override { context_ = nullptr; }
    HwlContextServices* ContextServices() const override { return context_.get(); }
    FakeDeviceContext& FakeContext() const { return *context_; }
    // The slot must hold a buffer, since the pointer is dereferenced. The checked cast throws if
    // the buffer is not a FakeCmdBuf, so a mix-up of factories shows at once.
    FakeCmdBuf& Fake(uint32_t slot) const { return dynamic_cast<FakeCmdBuf&>(*CmdBuf(slot)); }

    DeviceLimits limits;
    CompileOptions options;
    std::vector<uint32_t> registerListActions;
    // The state-change notifications, each as its name and arguments.
    std::vector<std::string> notes;
    // Counts the EmitState calls. The base is not asked, so nothing is emitted.
    uint32_t stateEmissions = 0;
    uint32_t lastOutputInitialCount = 0;
    // What the hardware layer answers about the compute library.
    uint32_t computeInteropSupport = 0;
    // Whether the hardware has the extra engine.
    uint32_t extraQueueSupport = 0;
    // What the device base handed on to the hooks of the hardware layer.
    struct HookCall {
        // The hook's number, by which a test tells the entries of the shared list apart.
        uint32_t hook;
        void* arguments;
        // Filled by hook 396 alone, which takes two pointers. `resource` is filled by hooks 395
        // and 396.
        void* second = nullptr;
        DeviceResource* resource = nullptr;
    };
    std::vector<HookCall> hookCalls;
    // The draws and dispatches that reached the draw hooks, by kind.
    std::vector<DrawKind> draws;
    // The copies that reached the hardware layer's copy hook.
    std::vector<CopyDesc> copies;
    // What the hardware layer answers for each presented view, and the views it was asked about.
    HResult presentAnswer = kOk;
    std::vector<Subresource*> presentedViews;

    // Lets a test start from nothing dirty, so that the bits found later come from the calls it
    // makes next.
    void ClearDirtyWords() { dirtyA_ = dirtyB_ = 0; }

private:
    uint32_t ComputeInteropSupport() override { return computeInteropSupport; }
    void WriteDraw(DrawKind kind, const DrawArguments&) override { draws.push_back(kind); }
    uint32_t ExtraQueueSupport() override { return extraQueueSupport; }
    uint32_t HardwareOperationHook(HardwareHook hook, void* arguments) override {
        // Listed before the base acts, so that any hook the base calls in turn comes later in the
        // list.
        hookCalls.push_back({.hook = ToUnderlying(hook), .arguments = arguments});
        return DeviceBase::HardwareOperationHook(hook, arguments);
    }
    HResult GammaCapsHook(void* caps) override {
        // This hook gets no HardwareHook value to convert, so the number is written out to fit the
        // same list.
        hookCalls.push_back({.hook = 346, .arguments = caps});
        return DeviceBase::GammaCapsHook(caps);
    }
    void ResourceMemoryHook395(DeviceResource* resource, void* record) override {
        // This hook and the next only take notes; they do not go on to the base as the two above
        // do.
        hookCalls.push_back({.hook = 395, .arguments = record, .resource = resource});
    }
    void ResourceMemoryHook396(DeviceResource* resource, void* first, void* second) override {
        hookCalls.push_back({.hook = 396, .arguments = first, .second = second, .resource = resource});
    }
    void Note(std::string text) { notes.push_back(std::move(text)); }
    // Stages appear in notes by number: a shader resource at slot 5 of stage 2 is noted as "views
    // 2 5".
    static std::string Stage(BindStage stage) { return std::to_string(ToUnderlying(stage)); }

    // The base acts first and the note follows, here and in the notifications below. The comma
    // operator fixes that order, so a note means that the base has already taken the change in.
    void OnInputLayoutChanged() override { DeviceBase::OnInputLayoutChanged(), Note("layout"); }
    void OnVertexBufferChanged(uint32_t slot) override {
        DeviceBase::OnVertexBufferChanged(slot), Note("vertex " + std::to_string(slot));
    }
    void OnIndexBufferChanged() override { DeviceBase::OnIndexBufferChanged(), Note("index"); }
    void OnTopologyChanged() override { DeviceBase::OnTopologyChanged(), Note("topology"); }
    void OnViewportsChanged(uint32_t first, uint32_t count) override {
        DeviceBase::OnViewportsChanged(first, count);
        // Both numbers are written, so first 0 and count 2 read "viewports 0 2".
        Note("viewports " + std::to_string(first) + " " + std::to_string(count));
    }
    void OnViewportsCleared(uint32_t first, uint32_t count) override {
        DeviceBase::OnViewportsCleared(first, count);
        Note("cleared " + std::to_string(first) + " " + std::to_string(count));
    }
    void OnShaderChanged(BindStage stage) override {
        DeviceBase::OnShaderChanged(stage), Note("shader " + Stage(stage));
    }
    void OnShaderResourceChanged(BindStage stage, uint32_t slot) override {
        DeviceBase::OnShaderResourceChanged(stage, slot), Note("views " + Stage(stage) + " " + std::to_string(slot));
    }
    void OnConstantBufferChanged(BindStage stage, uint32_t slot) override {
        DeviceBase::OnConstantBufferChanged(stage, slot);
        Note("constants " + Stage(stage) + " " + std::to_string(slot));
    }
    void OnSamplerChanged(BindStage stage, uint32_t slot) override {
        DeviceBase::OnSamplerChanged(stage, slot), Note("sampler " + Stage(stage) + " " + std::to_string(slot));
    }
    void OnStreamOutTargetChanged(uint32_t index) override {
        DeviceBase::OnStreamOutTargetChanged(index), Note("stream " + std::to_string(index));
    }
    void OnResourceMinLodChanged(DeviceResource* resource) override {
        DeviceBase::OnResourceMinLodChanged(resource), Note("lod");
    }
    void OnBlendStateChanged() override { DeviceBase::OnBlendStateChanged(), Note("blend"); }
    void OnOutputChanged(View* old, uint32_t slot, uint32_t initialCount) override {
        DeviceBase::OnOutputChanged(old, slot, initialCount), Note("output " + std::to_string(slot));
        // The note leaves this count out, so it is kept beside it. It belongs to the latest call,
        // and an earlier one is overwritten.
        lastOutputInitialCount = initialCount;
    }
    void OnDepthStencilViewChanged() override { DeviceBase::OnDepthStencilViewChanged(), Note("depth view"); }
    void OnDepthStencilStateChanged() override { DeviceBase::OnDepthStencilStateChanged(), Note("depth"); }
    void OnRasterizerStateChanged() override { DeviceBase::OnRasterizerStateChanged(), Note("rasterizer"); }
    void OnConditionChanged() override { DeviceBase::OnConditionChanged(), Note("condition"); }
    void OnScissorChanged(uint32_t index) override {
        DeviceBase::OnScissorChanged(index), Note("scissor " + std::to_string(index));
    }
    void EmitState() override { ++stateEmissions; }

    // The answer was fixed when the device was made: changing the factory's `hardwareResult` later
    // affects new devices and not this one.
    HResult InitHardware() override { return hardwareResult_; }
    void RegisterListAction(uint32_t action) override { registerListActions.push_back(action); }
    void CopyRegionHook(const CopyDesc& copy) override {
        // Copied into the list before the base sees it, so the list stays good after the caller's
        // description is gone.
        copies.push_back(copy);
        DeviceBase::CopyRegionHook(copy);
    }
    // Does not go on to the base; the test decides the answer through `presentAnswer`, and the
    // view is listed even if that is a failure.
    HResult PresentHook(Subresource& view) override {
        presentedViews.push_back(&view);
        return presentAnswer;
    }

    HResult hardwareResult_;
    UniquePtr<FakeDeviceContext> context_;
};

// A factory that takes the chip, the application profile and the format table from the hardware layer's own, `inner_`.
class HwlChipFactory : public ObjectFactory {
public:
    UniquePtr<ChipBase> CreateChip(const Adapter& adapter) const override { return inner_->CreateChip(adapter); }
    UniquePtr<AppProfile> CreateAppProfile() const override { return inner_->CreateAppProfile(); }
    UniquePtr<FormatTable> CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                             FeatureTier tier) const override {
        return inner_->CreateFormatTable(adapter, level, tier);
    }

protected:
    // `inner_` may start empty, so a subclass that uses the default has to fill it before the
    // first forwarded call, as FakeFactory does in Init.
    explicit HwlChipFactory(UniquePtr<HwlFactory> inner = nullptr) : inner_(std::move(inner)) {}

    UniquePtr<HwlFactory> inner_;
};

// Makes what the hardware layer cannot make yet; the rest it leaves to the hardware layer's factory.
class FakeFactory final : public HwlChipFactory {
public:
    // Ownership passes to the caller with release(). If there was no memory the pointer is empty
    // and release() gives null, which is the failure that the caller has to expect; the other
    // Create methods that use New work the same way.
    DeviceBase* CreateDevice(DdiDevice& owner, DeviceBase* parent) const override {
        const LayerCreateArgs args = {.device = owner, .parent = parent, .interfaceVersion = owner.InterfaceVersion()};
        return New<FakeDevice>(args, hardwareResult).release();
    }
    DeviceCmdBuf* CreateCmdBuf(DeviceBase&, const CmdBufRequest& request) const override {
        // Noted before the refusal below, so failed attempts can be counted and compared too.
        requests.push_back(request);
        // `failCmdBufs` refuses each request, `failGpuVaCmdBufs` only one with `gpuVaMode` set, so
        // a second try without that mode gets a buffer.
        return failCmdBufs || (failGpuVaCmdBufs && request.gpuVaMode) ? nullptr : New<FakeCmdBuf>().release();
    }
    ShaderCompileContext* CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const override {
        return New<ShaderCompileContext>(device, nullptr, options).release();
    }
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        return New<FakeInternalOps>(device).release();
    }
    SurfaceAddressClient* CreateSurfaceAddressClient(DeviceBase& device) const override {
        return New<FakeAddressClient>(device).release();
    }
    UsageTracker* CreateUsageTracker(DeviceBase& device) const override {
        // No tracker at all is one failure, and a tracker that cannot start is another:
        // `makesTracker` gives the first and `trackerStarts` the second.
        if (!makesTracker) {
            return nullptr;
        }
        UniquePtr<FakeTracker> tracker = New<FakeTracker>(device);
        // Empty when the allocation was refused. Tests refuse allocations one after another, so
        // this path does run.
        if (tracker) {
            tracker->starts = trackerStarts;
        }
        return tracker.release();
    }

    ResourceDescription* CreateResourceDescription(DeviceBase& device, const ResourceRequest& request) const override {
        // Descriptions and subresources are the real ones, so the layouts of LinearResource work
        // on real formats and sizes.
        return inner_->CreateResourceDescription(device, request);
    }
    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest&) const override {
        // The constructor's default makes a resource that the CPU writes in place. Staged and
        // hidden ones have to be constructed by the test itself.
        return New<LinearResource>(device, description).release();
    }
    Subresource* CreateSubresource(DeviceResource& resource) const override {
        return inner_->CreateSubresource(resource);
    }
    // The kinds answered with null here and below have no substitute, so a test that needs such an
    // object must make it itself.
    View* CreateTargetView(DeviceBase&, const ViewRequest&) const override { return nullptr; }
    View* CreateDepthStencilView(DeviceBase&) const override { return nullptr; }
    View* CreateShaderResourceView(DeviceBase&, const ViewRequest&) const override { return nullptr; }
    DeviceChild* CreateStage(DeviceBase&, DdiStage) const override { return nullptr; }
    StreamOutputDecl* CreateStreamOutputDecl(DeviceBase& device) const override {
        return New<StreamOutputDecl>(device).release();
    }
    ElementLayout* CreateElementLayout(DeviceBase&) const override { return nullptr; }
    SamplerState* CreateSamplerState(DeviceBase&) const override { return nullptr; }
    RasterizerState* CreateRasterizerState(DeviceBase&) const override { return nullptr; }
    DepthStencilState* CreateDepthStencilState(DeviceBase&) const override { return nullptr; }
    BlendState* CreateBlendState(DeviceBase&) const override { return nullptr; }
    Query* CreateQuery(DeviceBase&, DeviceQueryType) const override { return nullptr; }

    // The hardware layer's own factory, for what needs no stand-in. Null when there is no memory.
    bool Init() {
        InterfaceOffer offer;
        // The rest of the class relies on this call for `inner_`; the offer is not kept.
        inner_ = HwlFactory::Create(offer);
        return inner_ != nullptr;
    }

    // Read at CreateDevice and handed to the new device, which returns it from InitHardware.
    HResult hardwareResult = kOk;
    bool failCmdBufs = false;
    // Refuses the buffers that would submit by GPU virtual address.
    bool failGpuVaCmdBufs = false;
    bool makesTracker = true;
    bool trackerStarts = true;
    // Holds each attempt in order, also refused ones. It is mutable because CreateCmdBuf is const.
    mutable std::vector<CmdBufRequest> requests;
};

}  // namespace yub::test
