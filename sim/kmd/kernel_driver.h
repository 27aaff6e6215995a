#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "driver/memory/address/library.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/allocation_info.h"
#include "platform/ddi/callbacks.h"
#include "sim/cp/command_processor.h"
#include "sim/gpu/gpu_memory.h"
#include "sim/kmd/adapter_models.h"

namespace yub::sim {

// The kernel-mode driver of one adapter. Each operation serves the runtime's callback of the same name, and refuses a
// malformed request with kInvalidArg. Allocations live in a GPU address space with unmapped gaps between them, and
// each context's work runs on a command processor of its own as soon as nothing that it waits for is missing.
// Any thread may call it.
class KernelDriver {
public:
    explicit KernelDriver(const AdapterModel& model = kDefaultAdapter);
    ~KernelDriver();

    // A test may change these before the adapter opens.
    std::vector<GpuRecords>& Gpus() { return gpus_; }

    HResult QueryAdapterInfo(const ddi::QueryAdapterInfoArgs& args);
    // Leaves the reply as the driver zeroed it.
    HResult Escape(const ddi::EscapeArgs& args);
    // The request of the last well-formed escape, after its header.
    std::vector<std::byte> LastEscapeRequest() const;

    HResult Allocate(ddi::AllocateArgs& args);
    HResult Deallocate(const ddi::AllocationSet& args);
    HResult Lock(ddi::LockArgs& args);
    HResult Unlock(const ddi::UnlockArgs& args);
    HResult SetPriority(const ddi::SetPriorityArgs& args);
    HResult QueryResidency(const ddi::QueryResidencyArgs& args);
    HResult Offer(const ddi::OfferArgs& args);
    HResult Reclaim(ddi::ReclaimArgs& args);
    HResult MakeResident(ddi::MakeResidentArgs& args);
    HResult Evict(const ddi::EvictArgs& args);
    HResult CreatePagingQueue(ddi::CreatePagingQueueArgs& args);
    HResult DestroyPagingQueue(const ddi::DestroyPagingQueueArgs& args);
    HResult MapGpuAddress(ddi::MapGpuAddressArgs& args);
    HResult ReserveGpuAddress(ddi::ReserveGpuAddressArgs& args);
    HResult FreeGpuAddress(const ddi::FreeGpuAddressArgs& args);
    // The changes run on the context once the fence has the value, unless they are not to wait, and then set it to
    // the next value.
    HResult UpdateGpuAddresses(const ddi::UpdateGpuAddressesArgs& args);

    HResult CreateContext(ddi::CreateContextArgs& args);
    HResult CreateVirtualContext(ddi::CreateVirtualContextArgs& args);
    HResult DestroyContext(const ddi::DestroyContextArgs& args);
    HResult Render(ddi::RenderArgs& args);
    HResult SubmitCommand(const ddi::SubmitCommandArgs& args);

    // Presentation. Each present is kept with a copy of the memory it shows.
    struct PresentedFrame {
        ddi::AllocationHandle source = 0;
        ddi::AllocationHandle destination = 0;
        ddi::ContextHandle context = 0;
        void* presentContext = nullptr;
        std::vector<std::byte> contents;
    };
    HResult Present(const ddi::PresentArgs& args);
    HResult PresentList(const ddi::PresentListArgs& args);
    HResult SetDisplayMode(ddi::SetDisplayModeArgs& args);
    std::vector<PresentedFrame> TakePresents();
    ddi::AllocationHandle DisplayedAllocation() const;

    HResult CreateSemaphore(ddi::CreateSemaphoreArgs& args);
    HResult CreateMonitoredFence(ddi::CreateMonitoredFenceArgs& args);
    HResult DestroySyncObject(const ddi::DestroySyncObjectArgs& args);
    HResult WaitForSemaphores(const ddi::SemaphoreBatch& args);
    HResult SignalSemaphores(const ddi::SemaphoreBatch& args);
    HResult WaitFromCpu(const ddi::WaitFromCpuArgs& args);
    HResult WaitFromGpu(const ddi::WaitFromGpuArgs& args);
    HResult SignalFromGpu(const ddi::SignalFromGpuArgs& args);

    // For tests.

    // What stopped a command processor, or broke the rules of the callbacks; the first such thing.
    std::optional<std::string> Fault() const;
    GpuMemory& Memory() { return memory_; }
    size_t LiveAllocations() const;
    size_t LiveContexts() const;
    size_t LiveSyncObjects() const;
    uint64_t Submissions() const;
    // The allocations that the newest submission by GPU address named as written and possibly on display.
    std::vector<ddi::AllocationHandle> WrittenPrimaries() const;
    // The packets that the contexts ran, in order, while kept.
    void KeepTrace(bool keep);
    // For tests whose streams only set state: their draws are counted and run nothing.
    void RunDraws(bool run);
    std::vector<DecodedPacket> TakeTrace();
    // The registers of the processor of the newest context on a node.
    std::optional<uint32_t> Register(uint32_t node, uint32_t offset) const;
    // The counters of the processor of the newest context on a node; null without one.
    PipelineCounters* Counters(uint32_t node);
    // The factors that the tessellator of a context's processor divided each patch of its newest tessellated draw by,
    // in the order that it took them; none for an unknown context.
    std::vector<std::vector<float>> TessellatedFactors(ddi::ContextHandle context) const;
    // The shader core of a context's processor, for a test to set what it records and read it back while no
    // submission runs; null for an unknown context.
    ShaderCore* CoreOf(ddi::ContextHandle context);

    // Where the driver has put a 64 KiB page of GPU addresses, by the escapes that assign addresses.
    struct MappedPage {
        bool operator==(const MappedPage&) const = default;

        ddi::AllocationHandle allocation = 0;
        uint64_t offset = 0;
    };
    std::optional<MappedPage> PageMapping(uint64_t address) const;
    // Opens a shared allocation as the runtime does for a second device: a handle of its own to the same memory, which
    // stays until every handle to it is freed, and the resource data that its maker left with it. None for an unknown
    // handle.
    struct SharedAllocation {
        ddi::AllocationHandle allocation = 0;
        std::vector<std::byte> resourceData;
    };
    std::optional<SharedAllocation> OpenShared(ddi::AllocationHandle allocation);
    // The subresource records that the allocation's request described; none for an unknown handle.
    std::vector<ddi::SubresourceInfo> DescribedSubresources(ddi::AllocationHandle allocation) const;
    // The kind that the allocation's request gave it; none for an unknown handle.
    std::optional<ddi::AllocationKind> DescribedKind(ddi::AllocationHandle allocation) const;
    // Where a page of reserved addresses is mapped, by the mappings and address updates; none when it is not.
    std::optional<MappedPage> ReservedPage(uint64_t address) const;
    size_t MappedPages() const;
    uint64_t AddressEscapes() const;
    // The newest context on a node, as the runtime knows the context of a queue.
    std::optional<ddi::ContextHandle> NewestContext(uint32_t node) const;

    // The identifiers that the multimedia library has reports about, as the driver registered them.
    std::vector<uint32_t> MultimediaIdentifiers() const;
    // Announces a report at the next poll; the report's first word is the identifier plus 0x1000. An identifier that
    // was never registered is announced as well, as a confused kernel-mode driver would.
    void AnnounceReport(uint32_t identifier);
    // The number of reports fetched.
    uint32_t FetchedReports() const;
    // Of a context: the submissions rendered to it and the engine notices about them, with the engine that the last
    // notice named.
    struct EngineNotices {
        uint32_t renders = 0;
        uint32_t notices = 0;
        uint32_t engine = 0;
    };
    EngineNotices NoticesOf(ddi::ContextHandle context) const;

    // A mode of the display output, in the kernel-mode driver's terms.
    struct DisplayMode {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t formatCode = 0;
        uint32_t refreshNumerator = 0;
        uint32_t refreshDenominator = 1;
        uint32_t scanlineOrdering = 1;
    };
    void SetDisplayModes(std::vector<DisplayMode> modes);
    // The mode-list requests answered, and the largest batch asked for.
    uint32_t ModeRequests() const;
    uint32_t LargestModeBatch() const;
    // The questions for the display mode pair, which this driver leaves unanswered.
    uint32_t ModePairRequests() const;
    // The memory, in MiB, that the resources of one placement query may take together.
    void SetResourceBudget(uint32_t mebibytes);
    // The register-list mode: the lists that the requests of each selector (1 to 6) answer, an entry being a
    // register, its mask and its value. While none is offered the mode's requests are left unanswered, so that the
    // device finds no unit to put in the mode.
    using ModeRegisterList = std::vector<std::array<uint32_t, 3>>;
    void OfferRegisterLists(std::array<ModeRegisterList, 6> lists);

private:
    // Records the assignments of an escape that assigns addresses; refuses one into no allocation.
    HResult AssignAddresses(std::span<const std::byte> request);
    // Answers the private requests that it knows; the others pass untouched.
    HResult AnswerRequest(std::span<std::byte> request);
    // A request of the device-query family: an input block and an output block, each after a word of its size.
    void AnswerDeviceQuery(std::span<std::byte> request) const;

    struct Allocation {
        uint64_t address = 0;
        uint64_t bytes = 0;
        ddi::RuntimeResourceHandle resource;
        uint32_t lockCount = 0;
        // The resource data of the allocation request, for those who open it.
        std::shared_ptr<const std::vector<std::byte>> resourceData;
        std::vector<ddi::SubresourceInfo> subresources;
        ddi::AllocationKind kind = ddi::AllocationKind::Unspecified;
    };

    // What the kernel-mode driver does at the end of a submission: writes a word of a fence value into an allocation.
    struct FenceWord {
        uint64_t address;
        uint32_t value;
    };

    struct Work {
        std::vector<uint32_t> commands;  // Legacy contexts hand over a copy.
        uint64_t address = 0;            // Virtual contexts, their commands in memory.
        uint32_t dwords = 0;
        std::vector<FenceWord> fenceWords;
    };
    struct SemaphoreWait {
        ddi::SyncObjectHandle semaphore;
    };
    struct SemaphoreSignal {
        ddi::SyncObjectHandle semaphore;
    };
    struct FenceWait {
        ddi::SyncObjectHandle fence;
        uint64_t value;
    };
    struct FenceSignal {
        ddi::SyncObjectHandle fence;
        uint64_t value;
    };
    struct AddressUpdates {
        std::vector<ddi::AddressUpdate> updates;
    };
    using Operation = std::variant<Work, SemaphoreWait, SemaphoreSignal, FenceWait, FenceSignal, AddressUpdates>;

    struct Context {
        uint32_t node = 0;
        bool isVirtual = false;
        std::vector<uint32_t> commands;
        std::vector<ddi::AllocationListEntry> allocationList;
        std::vector<ddi::PatchLocation> patchList;
        std::deque<Operation> queue;
        std::unique_ptr<CommandProcessor> processor;
        // The submissions rendered to it, and the engine notices about them.
        uint32_t renders = 0;
        uint32_t notices = 0;
        uint32_t noticedEngine = 0;
    };

    struct SyncObject {
        ddi::SyncObjectKind kind;
        uint32_t maxCount = 0;
        uint32_t count = 0;
        uint64_t fenceAddress = 0;  // Of a monitored fence's value.
    };

    // Addresses without memory, whose pages are mapped to pages of allocations one by one.
    struct Reservation {
        uint64_t bytes = 0;
        std::map<uint64_t, MappedPage> pages;  // By address.
    };

    struct PagingQueue {
        ddi::SyncObjectHandle fence;
        uint64_t lastValue = 0;
    };

    void Note(std::string fault);
    // Null for an unknown handle, which is noted.
    HResult KeepPresented(ddi::AllocationHandle source, ddi::AllocationHandle destination, ddi::ContextHandle context,
                          void* presentContext);
    uint32_t NextHandle() { return ++lastHandle_; }
    Allocation* FindAllocation(ddi::AllocationHandle handle);
    SyncObject* FindSync(ddi::SyncObjectHandle handle, ddi::SyncObjectKind kind);
    // A monitored fence's value lies in GPU memory, where the CPU reads it without the lock while it changes.
    uint64_t FenceValue(const SyncObject& fence) const { return memory_.Read<uint64_t>(fence.fenceAddress); }
    void SetFenceValue(const SyncObject& fence, uint64_t value) { memory_.WriteSignal(fence.fenceAddress, value); }
    void FreeAllocation(ddi::AllocationHandle handle);
    Reservation* FindReservation(uint64_t address, uint64_t bytes);
    void UnmapPage(Reservation& reservation, uint64_t address);
    // False for a change outside the reservations or beyond its allocation.
    bool IsValidUpdate(const ddi::AddressUpdate& update);
    void ApplyUpdate(const ddi::AddressUpdate& update);
    // Fills the context's command space for the next submission.
    void LendSpace(Context& context, ddi::CommandSpace& space);
    // Writes the allocations' addresses into the copied commands; false on a malformed entry.
    bool Patch(const Context& context, const ddi::RenderArgs& args, Work& work);
    // A submission whose space holds the records of streams in allocations of their own calls those streams.
    bool CallListedStreams(const Context& context, const ddi::RenderArgs& args, Work& work);
    HResult Queue(ddi::ContextHandle handle, Operation operation);
    // Queues a wait on, or a signal of, each semaphore of the batch on its context.
    HResult QueueSemaphores(const ddi::SemaphoreBatch& args, bool signal);
    // Runs whatever can run now, on every context.
    void Pump();
    bool TryRun(Context& context, Operation& operation);
    // The processor of a context on the GPU's engine `node`.
    std::unique_ptr<CommandProcessor> MakeProcessor(uint32_t node);
    // Of the first GPU, from the tiling registers that it reports, made when the first context needs it; null when
    // the library refuses them.
    const addr::SurfaceAddressLibrary* AddressLibrary();

    std::vector<GpuRecords> gpus_;

    mutable std::mutex mutex_;
    GpuMemory memory_;
    // Before the contexts, whose processors use it.
    addr::LibraryPtr addressLibrary_;
    // Shared by every driver whose library is made from the same registers.
    std::shared_ptr<const SurfacePlacementCheck> placements_;
    bool addressLibraryMade_ = false;
    uint32_t lastHandle_ = 0;
    std::map<ddi::AllocationHandle, Allocation> allocations_;
    std::map<ddi::ContextHandle, Context> contexts_;
    std::map<ddi::SyncObjectHandle, SyncObject> syncObjects_;
    std::map<ddi::PagingQueueHandle, PagingQueue> pagingQueues_;
    std::map<uint64_t, Reservation> reservations_;  // By address.
    std::optional<std::string> fault_;
    std::vector<ddi::AllocationHandle> writtenPrimaries_;
    uint64_t submissions_ = 0;
    bool keepTrace_ = false;
    bool runsDraws_ = true;
    std::vector<DecodedPacket> trace_;
    std::map<uint64_t, MappedPage> mappedPages_;
    uint64_t addressEscapes_ = 0;
    std::vector<std::byte> lastEscapeRequest_;
    std::vector<uint32_t> multimediaIdentifiers_;
    std::vector<uint32_t> announcedReports_;
    uint32_t fetchedReports_ = 0;
    std::vector<DisplayMode> displayModes_;
    uint32_t modeRequests_ = 0;
    uint32_t modePairRequests_ = 0;
    uint32_t resourceBudgetMiB_ = 1024;
    std::optional<std::array<ModeRegisterList, 6>> modeLists_;
    uint32_t largestModeBatch_ = 0;
    std::vector<PresentedFrame> presents_;
    ddi::AllocationHandle displayed_ = 0;
};

}  // namespace yub::sim
