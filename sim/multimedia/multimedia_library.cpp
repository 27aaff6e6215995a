/*
 * Plays a multimedia library for a driver under test. The driver calls KwoYubCreateDevice, which
 * checks the arguments, allocates a block through the driver's own callbacks and hands back a
 * table of functions together with the handle to destroy the device by. Those functions do no real
 * work: they note what they were given in one global state and answer with results that the test
 * placed there. The test reaches that state through KwoStandInState, and makes the library act on
 * its own with KwoStandInCopy, which uses the callbacks of the newest live device.
 */
#include "sim/multimedia/multimedia_library.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/export.h"

namespace yub::sim {
namespace {

// Shared by all devices of the loaded library and not reset when one is made or destroyed, so
// counts and records carry on across devices.
MultimediaLibraryState state;
struct Instance;
// The device that the library made last, while it lives.
Instance* newest = nullptr;

// Belongs to the driver while the device lives: create releases it as the handle, and Destroy
// takes it back and deletes it.
struct Instance {
    // A copy, so the callbacks stay usable after the caller's create arguments are gone.
    ddi::KwoCreateArgs args;
    // Allocated through the driver's callbacks when the device is made, and freed through them when it goes.
    void* block = nullptr;
};

// Sizes must match exactly. The list is filled even when the test has set a failing result, and
// the whole array is copied whatever the count.
HResult YUB_DDI_CALL QueryIdentifiers(void* handle, const ddi::KwoIdentifierQuery* query,
                                      ddi::KwoIdentifierList* list) {
    if (!handle || !query || query->size != sizeof *query || !list || list->size != sizeof *list) {
        return kInvalidArg;
    }
    list->count = state.offeredCount;
    std::memcpy(list->identifiers.data(), state.offered.data(), sizeof list->identifiers);
    return state.identifierResult;
}

HResult YUB_DDI_CALL DeliverReport(void* handle, const ddi::KwoReportInput* input, ddi::KwoReportOutput* output) {
    if (!handle || !input || input->size != sizeof *input || !input->report || !output) {
        return kInvalidArg;
    }
    // Reports beyond kMaxReports are still accepted with kOk but leave no trace, so reportCount
    // stops at 32.
    if (state.reportCount < state.kMaxReports) {
        uint32_t first = 0;
        // The report is an untyped pointer, so its first word is copied bytewise; a report must
        // hold at least four bytes.
        std::memcpy(&first, input->report, sizeof first);
        state.reportIdentifiers[state.reportCount] = input->identifier;
        state.reportFirstWords[state.reportCount] = first;
        ++state.reportCount;
    }
    return kOk;
}

// Words that a caller leaves out are 0, so a destroy of handle 100 is kept as {100, 0, 0, 0}. Once
// 64 calls are stored, later ones are dropped and the earliest remain.
void Record(uint32_t function, std::array<uint32_t, 4> words) {
    if (state.callCount < state.kMaxCalls) {
        state.calls[state.callCount++] = {function, words};
    }
}

HResult YUB_DDI_CALL CreateResource(void*, const ddi::KwoResourceRecord* record, ddi::KwoResourceOutput* output) {
    if (!record || record->size != sizeof *record || !output || output->size != sizeof *output) {
        return kInvalidArg;
    }
    // Kept at full width, because the call record below cuts the argument to 32 bits.
    state.createArgument = record->argument;
    Record(0, {static_cast<uint32_t>(record->argument), record->resourceFlags, record->items.count,
               record->items.items[0]});
    // A failing result leaves the output untouched and uses up no handle, though the call has been
    // recorded. The first successes get handles 100, 101 and so on, unless the test changes
    // nextHandle.
    if (state.resourceResult == kOk) {
        output->handle = state.nextHandle++;
        output->itemCount = state.outputItemCount;
        // All 8 entries are copied; itemCount tells how many of them count.
        std::memcpy(output->items.data(), state.outputItems.data(), sizeof state.outputItems);
        output->flags = ddi::KwoResourceOutput::kCpuAccess;
    }
    return state.resourceResult;
}

void YUB_DDI_CALL DestroyResource(void*, uint32_t handle) {
    Record(1, {handle});
}

HResult YUB_DDI_CALL OpenResource(void*, const ddi::KwoOpenRecord* record, ddi::KwoOpenOutput* output) {
    if (!record || record->size != sizeof *record || !output) {
        return kInvalidArg;
    }
    // Recorded only for arguments that passed the check, so a refused open does not show up in the
    // calls.
    Record(2, {record->handle, record->argument, record->flags, record->compressionMask});
    output->word = 0x77;
    return state.resourceResult;
}

void YUB_DDI_CALL DestroySubresourceView(void*, uint32_t handle, uint32_t index) {
    Record(3, {handle, index});
}

HResult YUB_DDI_CALL CreateSubresourceView(void*, const ddi::KwoSubresourceRecord* record) {
    if (!record || record->size != sizeof *record) {
        return kInvalidArg;
    }
    Record(4, {record->handle, record->index, record->layout[0], record->layout[1]});
    return state.resourceResult;
}

HResult YUB_DDI_CALL Copy(void*, const ddi::KwoCopyRecord* record) {
    Record(5, {record->source, record->destination});
    return state.resourceResult;
}

HResult YUB_DDI_CALL CopyRegion(void*, const ddi::KwoCopyRegionRecord* record) {
    Record(6, {record->source, record->words[0], record->destination, record->word});
    return state.resourceResult;
}

// The output parameter is ignored, so a caller finds its buffer as it was, even on success.
HResult YUB_DDI_CALL QueryResource(void*, const ddi::KwoQueryRecord* record, void*) {
    Record(8, {record->handle, record->argument, record->mode});
    return state.resourceResult;
}

HResult YUB_DDI_CALL NotifyResource(void*, const ddi::KwoQueryRecord* record) {
    Record(9, {record->handle, record->argument});
    return state.resourceResult;
}

HResult YUB_DDI_CALL Access(void*, const ddi::KwoAccessRecord* record, ddi::KwoAccessOutput*) {
    Record(12, {record->handle, record->flags});
    return state.resourceResult;
}

using Word = uintptr_t;

// The interface functions take their arguments as pointer-sized words. This one writes a full
// word, so the target needs the size of a pointer.
HResult YUB_DDI_CALL AnswerWord(void*, Word out) {
    *reinterpret_cast<Word*>(out) = 42;
    return kOk;
}

// The return value is a byte count and not a status: the default of 64 must not be read as a
// result code.
HResult YUB_DDI_CALL ObjectSize(void*, Word) {
    return static_cast<HResult>(state.objectBytes);
}

// The object lives in the block that the caller provides; nothing is written into it, only its
// address is noted, even when objectResult is a failure. Without arguments, objectArguments keeps
// the values of an earlier call.
HResult YUB_DDI_CALL CreateObject(void*, Word args, Word block, Word) {
    if (args) {
        std::memcpy(state.objectArguments.data(), reinterpret_cast<const void*>(args), sizeof state.objectArguments);
    }
    state.madeObject = reinterpret_cast<void*>(block);
    return state.objectResult;
}

// Unlike CreateObject it insists on a record of the exact size, and it ignores objectResult. A
// refused call leaves the previous record and block in the state.
HResult YUB_DDI_CALL CreateViewObject(void*, Word args, Word block, Word flags) {
    const auto* record = reinterpret_cast<const ddi::KwoViewCreateRecord*>(args);
    if (!record || record->size != sizeof *record) {
        return kInvalidArg;
    }
    state.viewRecord = *record;
    state.viewFlags = static_cast<uint32_t>(flags);
    state.madeObject = reinterpret_cast<void*>(block);
    return kOk;
}

HResult YUB_DDI_CALL Process(void*, Word, Word output, Word, Word count, Word streams) {
    ++state.processCalls;
    state.processOutput = reinterpret_cast<const void*>(output);
    state.processCount = static_cast<uint32_t>(count);
    const auto* inputs = reinterpret_cast<const ddi::KwoStreamRecord*>(streams);
    if (count != 0 && inputs) {
        // Only the record itself is copied; the pointers within it still lead to the caller's
        // memory. A call without inputs leaves the values of the previous call.
        state.firstStream = inputs[0];
        // The first view exists only when the first list is there and firstCount is not 0;
        // otherwise null is stored, so no older view lingers.
        state.firstListView = inputs[0].lists[0] && inputs[0].firstCount != 0 ? inputs[0].lists[0][0] : nullptr;
    }
    return kOk;
}

// Notes the address only; the block stays the caller's to free.
HResult YUB_DDI_CALL DestroyObject(void*, Word object) {
    state.destroyedObject = reinterpret_cast<void*>(object);
    return kOk;
}

HResult YUB_DDI_CALL TakeRecords(void*, Word, Word count, Word records) {
    state.recordCount = static_cast<uint32_t>(count);
    std::memcpy(&state.firstRecordHandle, reinterpret_cast<const void*>(records), sizeof state.firstRecordHandle);
    return kOk;
}

// A list of seven words: five the library's, the count and the handles.
HResult YUB_DDI_CALL TakeList(void*, Word, Word list) {
    struct ListRecord {
        uint32_t words[5];
        uint32_t count;
        const Word* handles;
    };
    const auto* record = reinterpret_cast<const ListRecord*>(list);
    state.listCount = record->count;
    // Cleared first, so that a shorter list does not show handles of the one before. A list of 5
    // is noted with its count of 5 and its first two handles.
    state.listHandles = {};
    for (uint32_t index = 0; index < std::min<uint32_t>(record->count, 2); ++index) {
        state.listHandles[index] = record->handles[index];
    }
    return kOk;
}

// Answers in the last three words of a record that starts with the resource's handle.
HResult YUB_DDI_CALL QueryHandle(void*, Word record) {
    // The record is both input and output and must have five words: {100, 7, ...} comes back as
    // {100, 7, 101, 7, 0xD0}.
    auto* words = reinterpret_cast<uint32_t*>(record);
    state.queriedHandle = words[0];
    words[2] = words[0] + 1;
    words[3] = words[1];
    words[4] = 0xD0;
    return kOk;
}

// Lets functions of different signatures share one table type. The caller has to cast an entry
// back to its true signature before calling it.
template <typename Function>
yub::ddi::UnusedEntry AsEntry(Function function) {
    return reinterpret_cast<yub::ddi::UnusedEntry>(function);
}

void YUB_DDI_CALL Destroy(void* handle) {
    // Takes ownership back, so the instance is deleted on return, after its callbacks have freed
    // the block.
    std::unique_ptr<Instance> instance(static_cast<Instance*>(handle));
    // Only the newest device clears the pointer. An older one that still lives does not become the
    // newest again, so KwoStandInCopy then fails until another device is made.
    if (newest == instance.get()) {
        newest = nullptr;
    }
    instance->args.callbacks.free(instance->args.context, instance->block);
    ++state.destroys;
    --state.liveDevices;
}

// Entries listed as not offered must be null, and the size, version, callback count and table word
// must match exactly; the pointers named at the end must be present.
bool IsUsable(const ddi::KwoCreateArgs& args) {
    const ddi::KwoCallbacks& callbacks = args.callbacks;
    for (ddi::UnusedEntry entry : callbacks.notOffered) {
        if (entry) {
            return false;
        }
    }
    return args.size == sizeof args && args.version == args.kVersion && args.callbackCount == args.kCallbackCount &&
           args.callbackTableWord == args.kCallbackTableWord && args.context && args.gpuInfo && args.gpuCaps &&
           callbacks.escape && callbacks.alloc && callbacks.free && callbacks.resourceListB;
}

}  // namespace
}  // namespace yub::sim

YUB_EXPORT yub::HResult YUB_DDI_CALL KwoYubCreateDevice(const yub::ddi::KwoCreateArgs* args,
                                                        yub::ddi::KwoCreateOutput* output) {
    using namespace yub::sim;
    if (!args || !output || output->size != sizeof *output || !IsUsable(*args)) {
        return yub::kInvalidArg;
    }
    // Held by a unique_ptr until nothing can fail any more, so a failed allocation below deletes
    // the instance and leaves the state unchanged.
    auto instance = std::make_unique<Instance>();
    instance->args = *args;
    const yub::ddi::KwoAllocRecord request = {
        .size = sizeof request, .flags = yub::ddi::KwoAllocRecord::kZeroed, .bytes = 64};
    // The driver's allocator is called with the driver's context; Destroy later frees the block
    // with the same pair.
    instance->block = args->callbacks.alloc(args->context, &request);
    if (!instance->block) {
        return yub::kOutOfMemory;
    }
    state.context = args->context;
    state.commandBuffer = args->commandBuffer;
    state.gpuInfo = args->gpuInfo;
    state.gpuCaps = args->gpuCaps;
    // Counted only for devices that are really made, so liveDevices stays creates less destroys.
    ++state.creates;
    ++state.liveDevices;
    newest = instance.get();
    // From here on the driver owns the instance and must pass the handle to output->destroy.
    output->handle = instance.release();
    output->word = 1;
    output->destroy = Destroy;
    yub::ddi::KwoFunctions& functions = output->functions;
    functions.createResource = CreateResource;
    functions.destroyResource = DestroyResource;
    functions.openResource = OpenResource;
    functions.destroySubresourceView = DestroySubresourceView;
    functions.createSubresourceView = CreateSubresourceView;
    functions.copy = Copy;
    functions.copyRegion = CopyRegion;
    functions.queryResource = QueryResource;
    functions.notifyResource = NotifyResource;
    functions.access = Access;
    output->functions.queryIdentifiers = QueryIdentifiers;
    // Read at creation, so a later change of the flag affects only devices made afterwards. When
    // it is off, the interface entries are left as the caller had them.
    if (state.offersInterface) {
        auto& interface = functions.interfaceFunctions;
        // The table starts at function 13, so function 28 sits at index 15 and function 108 at
        // index 95.
        constexpr uint32_t kFirst = 13;
        interface[28 - kFirst] = AsEntry(AnswerWord);
        interface[35 - kFirst] = AsEntry(ObjectSize);
        interface[36 - kFirst] = AsEntry(CreateObject);
        interface[37 - kFirst] = AsEntry(DestroyObject);
        interface[50 - kFirst] = AsEntry(ObjectSize);
        interface[51 - kFirst] = AsEntry(CreateObject);
        interface[52 - kFirst] = AsEntry(DestroyObject);
        interface[38 - kFirst] = AsEntry(TakeList);
        interface[41 - kFirst] = AsEntry(TakeRecords);
        interface[75 - kFirst] = AsEntry(Process);
        interface[76 - kFirst] = AsEntry(ObjectSize);
        interface[77 - kFirst] = AsEntry(CreateViewObject);
        interface[78 - kFirst] = AsEntry(DestroyObject);
        interface[108 - kFirst] = AsEntry(QueryHandle);
    }
    output->functions.deliverReport = DeliverReport;
    return yub::kOk;
}

// Gives the live state and not a copy, so what the test writes takes effect on the next call; the
// pointer is valid while the library stays loaded.
YUB_EXPORT yub::sim::MultimediaLibraryState* KwoStandInState() {
    return &yub::sim::state;
}

YUB_EXPORT yub::HResult KwoStandInCopy(void* resource, const yub::ddi::KwoBox* box, void* bytes, uint32_t size,
                                       uint32_t rowPitch, uint32_t flags) {
    using namespace yub;
    // The segment code of system memory that the GPU reads without snooping.
    constexpr uint32_t kSystemMemorySegment = 3;
    // Needs a living device, because the memory and the copy both go through its callbacks.
    sim::Instance* instance = sim::newest;
    if (!instance || !bytes) {
        return kFail;
    }
    const ddi::KwoCallbacks& callbacks = instance->args.callbacks;
    void* context = instance->args.context;
    const ddi::KwoMemoryRecord request = {.size = sizeof request,
                                          .flags = ddi::KwoMemoryRecord::kCpuAccess,
                                          .bytes = size,
                                          .itemCount = 1,
                                          .items = {kSystemMemorySegment}};
    ddi::KwoMemoryOut memory = {.size = sizeof memory};
    // Nothing exists to release if this fails, so it is the one early return after the arguments
    // have been checked.
    if (HResult made = callbacks.createMemory(context, &request, &memory); Failed(made)) {
        return made;
    }
    const ddi::KwoMemoryMapRecord map = {.size = sizeof map, .memory = memory.memory};
    ddi::KwoMemoryMapOut mapped = {.size = sizeof mapped};
    const bool toMemory = flags & ddi::KwoCopyBufferArgs::kToMemory;
    // Mapped in both directions, but filled only when the bytes go to the resource; for the other
    // direction the mapping is closed again unused.
    HResult result = callbacks.mapMemory(context, &map, &mapped);
    if (Succeeded(result)) {
        if (!toMemory) {
            std::memcpy(mapped.address, bytes, size);
        }
        // Unmapped before the copy is asked for; reading back therefore needs a mapping of its own
        // later.
        callbacks.unmapMemory(context, memory.memory);
        const ddi::KwoCopyBufferArgs copy = {.size = sizeof copy,
                                             .resource = resource,
                                             .box = box,
                                             .addressLow = memory.addressLow,
                                             .addressHigh = memory.addressHigh,
                                             .rowPitch = rowPitch,
                                             .flags = flags};
        result = callbacks.copyBuffer(context, &copy);
    }
    // The bytes are handed back only after a copy that succeeded; on failure the caller's buffer
    // stays as it was.
    if (Succeeded(result) && toMemory) {
        result = callbacks.mapMemory(context, &map, &mapped);
        if (Succeeded(result)) {
            std::memcpy(bytes, mapped.address, size);
            callbacks.unmapMemory(context, memory.memory);
        }
    }
    // Reached by every path on which the memory was made, whether or not mapping and copying
    // succeeded.
    callbacks.releaseMemory(context, memory.memory);
    return result;
}
