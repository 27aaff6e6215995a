/*
 * Connects the internal-operation library to a device: it gives the library callbacks for memory,
 * locks and command space, and runs clears, copies, fills, resolves and similar operations on the
 * device's command buffers. Init() creates or shares the main sink, then Attach() makes a state
 * for an attachment; a dispatch needs both. It enters a mode on the buffer, calls the library and
 * pops the mode, while the library calls back with a stream handle that leads to the client and
 * the buffer. GPU memory goes by integer handles, split between blocks that the client owns and
 * objects borrowed for one call.
 */
#include "driver/memory/internal_op_client.h"

#include <cstring>
#include <utility>

#include "driver/core/heap.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/forwarding_object.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

constexpr uint32_t kElementBytes = 16;

// The handle is the client pointer that FillCreateInfo() stored, so the cast must name that same
// class.
InternalOpClient& ClientOf(iop::ClientHandle handle) {
    return *static_cast<InternalOpClient*>(handle);
}

// Blocks come zero-filled; a null request or a size of 0 gives null.
void* AllocateBlock(const iop::SystemAllocRequest* request) {
    return request && request->size != 0 ? DrvHeapAllocEx(request->size, HeapFill::Zero) : nullptr;
}

void FreeBlock(void* block) {
    DrvHeapFree(block);
}

uint32_t AllocGpu(iop::ClientHandle client, const iop::GpuAllocRequest* request, iop::GpuMemRecord* out) {
    return request && out ? ClientOf(client).AllocGpuMemory(*request, *out) : 1;
}

uint32_t FreeGpu(iop::ClientHandle client, uint32_t handle) {
    return ClientOf(client).FreeGpuMemory(handle);
}

void* MapGpu(iop::ClientHandle client, const iop::MapRequest* request) {
    return request ? ClientOf(client).MapGpuMemory(*request) : nullptr;
}

void UnmapGpu(iop::ClientHandle client, uint32_t handle) {
    ClientOf(client).UnmapGpuMemory(handle);
}

// A stream handle is the address of an element of the client's links_, which Attach() gives to
// CreateState(). One handle thus yields both client and attachment index, and it holds only while
// the client stays at its address.
InternalOpClient::StreamLink& LinkOf(iop::StreamHandle stream) {
    return *static_cast<InternalOpClient::StreamLink*>(stream);
}

uint32_t CheckRoom(iop::StreamHandle stream, const iop::RoomRequest* request) {
    constexpr uint32_t kNoRoom = ToUnderlying(iop::OpStatus::NoRoom);
    DeviceCmdBuf* buffer = LinkOf(stream).client->BufferOf(stream);
    if (!request || !buffer) {
        return kNoRoom;
    }
    // Whatever ran short was flushed for once; a fresh chunk that still lacks the dwords has no room.
    buffer->ReserveSpace(request->dwordCount, request->flag);
    return buffer->SpaceFor(request->dwordCount) ? 0 : kNoRoom;
}

// One dword is patched here, so the second patch is passed as kind None at index 0. A null fixup
// or a handle that GpuBlock() does not know is dropped without an answer to the caller.
void AddFixup(iop::StreamHandle stream, const iop::AddressFixup* fixup) {
    const InternalOpClient& client = *LinkOf(stream).client;
    DeviceCmdBuf* buffer = client.BufferOf(stream);
    GpuMemoryObject* block = fixup ? client.GpuBlock(fixup->allocation) : nullptr;
    if (buffer && block) {
        buffer->AddReference(*block, fixup->value, fixup->type, fixup->dwordIndex, ToUnderlying(ddi::PatchKind::None),
                             0, fixup->flags);
    }
}

// Both halves of the address go into one reference with two patches, each with its own type and
// dword index.
void AddFixupPair(iop::StreamHandle stream, const iop::AddressFixupPair* fixups) {
    const InternalOpClient& client = *LinkOf(stream).client;
    DeviceCmdBuf* buffer = client.BufferOf(stream);
    GpuMemoryObject* block = fixups ? client.GpuBlock(fixups->allocation) : nullptr;
    if (buffer && block) {
        buffer->AddReference(*block, Join64(fixups->lowValue, fixups->highValue), fixups->lowType, fixups->lowIndex,
                             fixups->highType, fixups->highIndex, fixups->flags);
    }
}

// Commits the dwords before they are written, so the caller has to fill as many as it asked for.
// Null means that nothing was committed. Flushing for room is left to CheckRoom(), which comes
// first and commits nothing itself.
uint32_t* Reserve(iop::StreamHandle stream, uint32_t dwords) {
    DeviceCmdBuf* buffer = LinkOf(stream).client->BufferOf(stream);
    uint32_t* space = buffer ? buffer->SpaceFor(dwords) : nullptr;
    if (space) {
        buffer->CommitSpace(dwords);
    }
    return space;
}

uint32_t* SpaceBase(iop::StreamHandle stream) {
    DeviceCmdBuf* buffer = LinkOf(stream).client->BufferOf(stream);
    return buffer ? buffer->SpaceBase() : nullptr;
}

uint32_t DwordsAvailable(iop::StreamHandle stream) {
    DeviceCmdBuf* buffer = LinkOf(stream).client->BufferOf(stream);
    return buffer ? buffer->SpaceLeft() : 0;
}

iop::LockHandle CreateLock(iop::ClientHandle) {
    return New<LockCs>(true).release();
}

void DestroyLock(iop::ClientHandle, iop::LockHandle lock) {
    Delete(static_cast<LockCs*>(lock));
}

void EnterLock(iop::ClientHandle, iop::LockHandle lock) {
    static_cast<LockCs*>(lock)->Enter();
}

void LeaveLock(iop::ClientHandle, iop::LockHandle lock) {
    static_cast<LockCs*>(lock)->Leave();
}

void ReportDraws(iop::StreamHandle stream, uint32_t count) {
    LinkOf(stream).client->CountDraws(stream, count);
}

constexpr iop::InternalOpCallbacks kCallbacks = {
    .allocate = AllocateBlock,
    .free = FreeBlock,
    .allocGpuMemory = AllocGpu,
    .freeGpuMemory = FreeGpu,
    .map = MapGpu,
    .unmap = UnmapGpu,
    .checkRoom = CheckRoom,
    .addFixup = AddFixup,
    .addFixupPair = AddFixupPair,
    .reserve = Reserve,
    .spaceBase = SpaceBase,
    .dwordsAvailable = DwordsAvailable,
    .createLock = CreateLock,
    .destroyLock = DestroyLock,
    .enterLock = EnterLock,
    .leaveLock = LeaveLock,
    .reportDraws = ReportDraws,
};

// The mode in which an attachment's buffer runs the operations when the attachment is in its own mode.
constexpr uint32_t kOwnMode = 12;
constexpr uint32_t kDefaultMode = 0;
// The state groups that an operation leaves to be emitted again; outside the own mode, the queries' counting too.
constexpr uint32_t kStateGroupsLeft = StateGroupBit(StateGroup::GraphicsState);
constexpr uint32_t kStateGroupsLeftOutsideOwnMode = kStateGroupsLeft | StateGroupBit(StateGroup::QueryManager);
// The chip's mode word that puts the first attachment in its own mode.
constexpr uint32_t kChipOwnMode = 1;

}  // namespace

const iop::InternalOpCallbacks& InternalOpClient::Callbacks() {
    return kCallbacks;
}

InternalOpClient::InternalOpClient(DeviceBase& device) : device_(device) {
    for (uint32_t index = 0; index < kAttachments; ++index) {
        links_[index] = {this, index};
    }
}

// Null for a null handle, an index out of range or an attachment without a buffer; the stream
// callbacks take null as nowhere to write.
DeviceCmdBuf* InternalOpClient::BufferOf(iop::StreamHandle stream) const {
    const auto* link = static_cast<const StreamLink*>(stream);
    return link && link->index < kAttachments ? attachments_[link->index].buffer : nullptr;
}

void InternalOpClient::CountDraws(iop::StreamHandle stream, uint32_t count) {
    if (DeviceCmdBuf* buffer = BufferOf(stream)) {
        device_.CountDraws(*buffer, count);
    }
}

// The buffer runs the operation in the attachment's mode (its own, or the default), with its graphics state
// and, outside its own mode, its query state to be emitted again; then it goes back to the mode it was in. The
// writer's draws and dispatches leave the registers as they set them, and so the device is told of the ones on its
// main buffer.
template <typename Operation>
uint32_t InternalOpClient::RunInMode(uint32_t index, bool keepState, Operation&& operation) {
    iop::InternalOpState* state = Subsink(index);
    DeviceCmdBuf* buffer = state ? attachments_[index].buffer : nullptr;
    // Checked before the mode is entered, so that an early return leaves nothing to pop.
    if (!state || !buffer || !mainSink_) {
        return kNoSubsink;
    }
    buffer->EnterMode(ownMode_[index] ? kOwnMode : kDefaultMode);
    // With keepState the caller vouches that the operation leaves the registers alone, so neither
    // the marking here nor the report after PopMode() takes place.
    if (!keepState) {
        LeaveStateToEmit(*buffer, index);
    }
    const iop::OpStatus status = operation(*mainSink_, *state);
    buffer->PopMode();
    if (!keepState) {
        NoteStateWritten(*buffer);
    }
    return ToUnderlying(status);
}

void InternalOpClient::LeaveStateToEmit(DeviceCmdBuf& buffer, uint32_t attachment) const {
    buffer.InvalidateState(ownMode_[attachment] ? kStateGroupsLeft : kStateGroupsLeftOutsideOwnMode);
}

void InternalOpClient::NoteStateWritten(const DeviceCmdBuf& buffer) {
    if (&buffer == device_.CmdBuf(CmdBufSlot::Main)) {
        device_.InternalWorkWroteState();
    }
}

uint32_t InternalOpClient::RunOnAttachment(uint32_t index, bool keepState, const SinkOperation& operation) {
    return RunInMode(index, keepState, operation);
}

// Runs a clear, whatever the name suggests. With kCpuFirst the sink's CPU clear runs and the
// buffer's state is kept; a refusal comes back as the status, and the translated path is not tried
// after it.
uint32_t InternalOpClient::DispatchCopyA(uint32_t index, iop::ClearRequest& request) {
    const bool cpu = (request.flags & iop::clear_flag::kCpuFirst) != 0;
    return RunInMode(index, cpu, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return cpu ? sink.CpuClear(request) : iop::TranslateClear(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchCopyB(uint32_t index, iop::CopyRequest& request) {
    const bool cpu = (request.flags & kCpuCopyFirst) != 0;
    return RunInMode(index, cpu, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return cpu ? sink.CpuCopy(request) : iop::TranslateCopy(sink, &state, request);
    });
}

// Uses the buffer of `index` and calls the sink without a translation step. DispatchOpG() is the
// form that picks the buffer by kind and can ask for the copy engine.
uint32_t InternalOpClient::DispatchOpC(uint32_t index, iop::MemoryFillRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return sink.FillBuffer(state, request);
    });
}

// This dispatch and those for operations E, F, I, J, K and L differ only in request type and
// translation; none of them keeps the state.
uint32_t InternalOpClient::DispatchOpD(uint32_t index, iop::MipRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateGenerateMips(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpE(uint32_t index, iop::DepthPlaneRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateDepthPlane(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpF(uint32_t index, iop::ResolveRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateResolve(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpI(uint32_t index, iop::MetadataRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateMetadataOp(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpJ(uint32_t index, iop::PlaneToSurfaceRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslatePlaneToSurface(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpK(uint32_t index, iop::SurfaceToSurfaceRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateSurfaceToSurface(sink, &state, request);
    });
}

uint32_t InternalOpClient::DispatchOpL(uint32_t index, iop::MultiPassRequest& request) {
    return RunInMode(index, false, [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) {
        return iop::TranslateMultiPass(sink, &state, request);
    });
}

// An answer of kAttachments means no buffer. SwitchModeForKind() then returns null, yet
// RunForKind() still runs the operation, without a mode change or state bookkeeping.
uint32_t InternalOpClient::AttachmentForKind(uint32_t index, uint32_t kind) {
    if (kind <= kLastAttachmentKind) {
        return index;
    }
    return kind == kSecondBufferKind ? kSecondAttachment : kAttachments;
}

// A non-null result has entered a mode that the caller must pop, as RunForKind() does at its end.
// Null means that nothing was entered.
DeviceCmdBuf* InternalOpClient::SwitchModeForKind(uint32_t index, uint32_t kind, bool keepState) {
    const uint32_t attachment = AttachmentForKind(index, kind);
    DeviceCmdBuf* buffer = attachment < kAttachments ? attachments_[attachment].buffer : nullptr;
    if (!buffer) {
        return nullptr;
    }
    buffer->EnterMode(ownMode_[attachment] ? kOwnMode : kDefaultMode);
    if (!keepState) {
        LeaveStateToEmit(*buffer, attachment);
    }
    return buffer;
}

// The second path is the command processor's copy engine; the writer's default path chooses its own otherwise. The
// default path draws or dispatches with the writer's own state: as for the other operations, the buffer's state is
// left to be emitted again before it, and the device is told of it after. When the copy engine refuses, the
// default path runs within the same call, and so the state is left to be emitted again then.
template <typename Request, typename Operation>
uint32_t InternalOpClient::RunForKind(uint32_t index, uint32_t kind, Request& request, uint32_t secondPathFlag,
                                      Operation&& operation) {
    constexpr uint32_t kCpDmaPath = 1;
    // The state is that of `index` while the buffer follows from `kind`, so with kSecondBufferKind
    // the two can belong to different attachments.
    iop::InternalOpState* state = Subsink(index);
    if (!state || !mainSink_) {
        return kNoSubsink;
    }
    const bool second = (request.flags & secondPathFlag) != 0;
    DeviceCmdBuf* buffer = SwitchModeForKind(index, kind, second);
    const auto run = [&] {
        // The flag is taken out before the library sees the request, which carries the choice in
        // `path` instead. `second` was read earlier for that reason.
        request.flags &= ~secondPathFlag;
        return ToUnderlying(operation(*mainSink_, *state));
    };
    uint32_t status = 0;
    bool defaultPath = !second;
    if (second) {
        request.path = kCpDmaPath;
        status = run();
        // If the first run answers 3, the request runs again with path 0, still in the mode
        // entered above. The caller gets the second answer; the 3 is lost.
        if (status != 0) {
            if (buffer) {
                LeaveStateToEmit(*buffer, AttachmentForKind(index, kind));
            }
            request.path = 0;
            defaultPath = true;
            status = run();
        }
    } else {
        status = run();
    }
    if (buffer) {
        buffer->PopMode();
        if (defaultPath) {
            NoteStateWritten(*buffer);
        }
    }
    return status;
}

uint32_t InternalOpClient::DispatchOpG(uint32_t index, uint32_t kind, iop::MemoryFillRequest& request) {
    return RunForKind(
        index, kind, request, kFillSecondPath,
        [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) { return sink.FillBuffer(state, request); });
}

uint32_t InternalOpClient::DispatchOpH(uint32_t index, uint32_t kind, iop::MemoryCopyRequest& request) {
    return RunForKind(
        index, kind, request, kCopySecondPath,
        [&](iop::InternalOpDevice& sink, iop::InternalOpState& state) { return sink.CopyBuffer(state, request); });
}

// Lends the library an object for one call; the table does not own it, so the caller must keep it
// alive until GiveBack(). Slot 0 gets handle kMaxGpuBlocks + 1, just past the client's own blocks,
// and 0 means that the slots are used up.
uint32_t InternalOpClient::Borrow(GpuMemoryObject& object) {
    for (uint32_t slot = 0; slot < borrowed_.size(); ++slot) {
        if (!borrowed_[slot]) {
            borrowed_[slot] = &object;
            return kMaxGpuBlocks + 1 + slot;
        }
    }
    return 0;
}

// Passes over 0 and the client's own handles, so the result of a failed Borrow() may be given back
// too.
void InternalOpClient::GiveBack(uint32_t handle) {
    if (handle > kMaxGpuBlocks && handle - kMaxGpuBlocks - 1 < borrowed_.size()) {
        borrowed_[handle - kMaxGpuBlocks - 1] = nullptr;
    }
}

// The request's flags from the caller's: those below the request's second-path flag pass as they are, the one in
// its place moves up past it.
uint32_t InternalOpClient::RequestFlags(uint32_t flags, uint32_t secondPathFlag) const {
    // The flag has to be a single bit for this mask to work. Were it 4, `passed` would be 3:
    // caller flags of 5 become 1 | 8 = 9, or 13 when secondPath_ is set. Caller bits above the
    // flag are dropped.
    const uint32_t passed = secondPathFlag - 1;
    return (flags & passed) | (flags & secondPathFlag) << 1 | (secondPath_ ? secondPathFlag : 0);
}

// A wrapper with a bus address goes by the marker address in gpuAddresses; any other object, a
// wrapper without one included, goes by its ordinary address.
uint64_t InternalOpClient::SinkGpuAddress(GpuMemoryObject& object) {
    const GpuObjectWrapper* wrapper = object.AsWrapper();
    return wrapper && wrapper->HasBusAddress() ? wrapper->gpuAddresses.marker : object.GetGpuAddress();
}

bool InternalOpClient::BufferOpViaSink(GpuMemoryObject& object, uint64_t offset, const BufferFill& fill, uint32_t flags,
                                       uint32_t kind, uint32_t index, uint32_t mode) {
    // The request carries both a handle, through which the fixup callbacks find the object, and an
    // absolute GPU address that already includes the offset.
    iop::MemoryFillRequest request{
        .flags = RequestFlags(flags, kFillSecondPath),
        .mode = mode,
        .allocation = Borrow(object),
        .offset = SinkGpuAddress(object) + offset,
        .elementCount = fill.count,
        .fillValue = fill.value,
        .extra = fill.extra,
    };
    if (request.allocation == 0) {
        return false;
    }
    const uint32_t status = DispatchOpG(index, kind, request);
    GiveBack(request.allocation);
    return status == 0;
}

bool InternalOpClient::BufferCopyViaSink(GpuMemoryObject& source, uint64_t sourceOffset, GpuMemoryObject& destination,
                                         uint64_t destinationOffset, uint32_t size, uint32_t flags, uint32_t kind,
                                         uint32_t index, uint32_t mode, uint32_t extra) {
    // Source and destination take a slot each, even when they are the same object, so a copy needs
    // two free slots.
    iop::MemoryCopyRequest request{
        .flags = RequestFlags(flags, kCopySecondPath),
        .mode = mode,
        .srcAllocation = Borrow(source),
        .srcOffset = SinkGpuAddress(source) + sourceOffset,
        .dstAllocation = Borrow(destination),
        .dstOffset = SinkGpuAddress(destination) + destinationOffset,
        .byteCount = size,
        .extra = extra,
    };
    uint32_t status = 1;
    if (request.srcAllocation != 0 && request.dstAllocation != 0) {
        status = DispatchOpH(index, kind, request);
    }
    // Both are given back whatever happened. If only the source got a slot, the destination's
    // handle is 0 and GiveBack() ignores it.
    GiveBack(request.srcAllocation);
    GiveBack(request.dstAllocation);
    return status == 0;
}

// The order matters: the states go first, while the main sink that made them still exists and the
// block table can still take back what they free. A shared main sink is only forgotten here, since
// it belongs to the parent device's client.
InternalOpClient::~InternalOpClient() {
    for (uint32_t index = 0; index < kAttachments; ++index) {
        ReleaseSubsink(index);
    }
    if (mainSink_ && !sharesState_) {
        mainSink_->Destroy();
    }
    mainSink_ = nullptr;
    DrvHeapFree(std::exchange(scratch_, nullptr));
    // Whatever the writer did not give back goes with it.
    for (GpuMemoryObject*& block : gpuBlocks_) {
        ReleaseObject(std::exchange(block, nullptr));
    }
}

void InternalOpClient::FillCreateInfo(iop::InternalOpCreateInfo& info) const {
    const ddi::GpuCaps& caps = device_.GetAdapter().Info().Caps();
    // The handle is not const because the callbacks change the client through it, for instance
    // when they allocate blocks.
    info.clientHandle = const_cast<InternalOpClient*>(this);
    info.familyCode = iop::InternalOpCreateInfo::kSupportedFamily;
    info.chipInfo[iop::chip_word::kFamily] = caps.family;
    info.chipInfo[iop::chip_word::kRevision] = caps.revision;
    info.chipInfo[iop::chip_word::kMemoryConfig] = caps.configuration.memoryConfig;
    info.optionFlags = iop::option_flag::kGpuMemory;
    info.callbacks = kCallbacks;
    info.tileModeCount = static_cast<uint32_t>(caps.configuration.tileModes.size());
    info.tileModeWords = caps.configuration.tileModes.data();
}

// On failure the members stay as they were. While mainSink_ is null, Attach() fails and the
// dispatches answer kNoSubsink.
HResult InternalOpClient::CreateMainSink() {
    iop::InternalOpCreateInfo info;
    FillCreateInfo(info);
    iop::InternalOpDeviceInfo out;
    if (iop::CreateInternalOpDevice(&info, &out) != iop::OpStatus::Done) {
        return kFail;
    }
    mainSink_ = out.device;
    outputWords_ = out.words;
    contextWord_ = outputWords_[0];
    return kOk;
}

// A secondary device uses its parent's main sink and copies its words, so the parent's client must
// be initialised first and must outlive this one. The states are not shared: each client attaches
// its own main buffer.
HResult InternalOpClient::Init() {
    if (device_.IsSecondary()) {
        const InternalOpClient* owner = device_.ParentDevice() ? device_.ParentDevice()->InternalOps() : nullptr;
        if (!owner || !owner->mainSink_) {
            return kFail;
        }
        sharesState_ = true;
        mainSink_ = owner->mainSink_;
        outputWords_ = owner->outputWords_;
        contextWord_ = owner->contextWord_;
    } else {
        YUB_RETURN_IF_FAILED(CreateMainSink());
    }
    return Attach(kFirstAttachment, {.buffer = device_.CmdBuf(CmdBufSlot::Main)});
}

// Either a buffer or a nonzero word makes an attachment valid. The slot should hold no state,
// because the old pointer is overwritten without being released; Reattach() therefore releases
// first.
HResult InternalOpClient::Attach(uint32_t index, const Attachment& attachment) {
    if (index >= kAttachments || (!attachment.buffer && attachment.word == 0)) {
        return kInvalidArg;
    }
    if (!mainSink_) {
        return kFail;
    }
    iop::InternalOpState* state = mainSink_->CreateState(&links_[index], &links_[index]);
    attachments_[index] = attachment;
    subsinks_[index] = state;
    ownMode_[index] = index == kFirstAttachment && ChipModeWord() == kChipOwnMode;
    return state ? kOk : kFail;
}

HResult InternalOpClient::AttachSecond() {
    return Attach(kSecondAttachment, {.buffer = device_.CmdBuf(CmdBufSlot::Upload)});
}

// GPU memory is released before the state that holds it is destroyed. The attachment is cleared
// last, so that a stream callback made in between still finds its buffer.
void InternalOpClient::ReleaseSubsink(uint32_t index) {
    if (index >= kAttachments) {
        return;
    }
    if (iop::InternalOpState* state = std::exchange(subsinks_[index], nullptr)) {
        state->ReleaseGpuMemory();
        iop::DestroyState(state);
    }
    attachments_[index] = {};
    ownMode_[index] = false;
}

// Makes the existing states anew on the same attachments. A failure does not stop the loop: if 0
// and 1 both fail, both were tried and the result for 0 is returned.
HResult InternalOpClient::Reattach() {
    HResult first = kOk;
    for (uint32_t index = 0; index < kAttachments; ++index) {
        if (!subsinks_[index]) {
            continue;
        }
        // A copy, because ReleaseSubsink() clears the stored entry before Attach() needs it.
        const Attachment attachment = attachments_[index];
        ReleaseSubsink(index);
        const HResult result = Attach(index, attachment);
        if (Succeeded(first) && Failed(result)) {
            first = result;
        }
    }
    return first;
}

// The writer's device keeps its own memory: its fences write to it whenever an operation ends.
void InternalOpClient::Flush() {
    DrvHeapFree(std::exchange(scratch_, nullptr));
    // Without this reset GetScratch() would trust the freed block's capacity and return the null
    // pointer for a request that fits it.
    scratchCapacity_ = 0;
    // Each state makes the surfaces that it prepares again when an operation needs them.
    for (iop::InternalOpState* state : subsinks_) {
        if (state) {
            state->ReleaseGpuMemory();
        }
    }
}

// `n` counts elements of kElementBytes, so 3 asks for 48 bytes. The product is 64-bit: n =
// 0x10000000 gives 0x100000000, which is over the limit and yields null instead of wrapping to 0.
// The block stays the client's; growth replaces it without keeping the contents, and Flush() frees
// it.
void* InternalOpClient::GetScratch(uint32_t n) {
    const uint64_t bytes = uint64_t{n} * kElementBytes;
    if (bytes == 0 || bytes > UINT32_MAX) {
        return nullptr;
    }
    if (n > scratchCapacity_) {
        DrvHeapFree(std::exchange(scratch_, nullptr));
        scratchCapacity_ = 0;
        scratch_ = DrvHeapAlloc(bytes);
        if (!scratch_) {
            return nullptr;
        }
        scratchCapacity_ = n;
    }
    return scratch_;
}

uint32_t InternalOpClient::AllocGpuMemory(const iop::GpuAllocRequest& request, iop::GpuMemRecord& out) {
    out = {};
    GpuMemoryManager* manager = device_.MemoryManager();
    uint32_t slot = 0;
    // The first free slot is taken and its handle is slot + 1, which leaves 0 to mean none. The
    // number of a freed block is thus handed out again.
    while (slot < kMaxGpuBlocks && gpuBlocks_[slot]) {
        ++slot;
    }
    if (!manager || slot == kMaxGpuBlocks) {
        return 1;
    }
    constexpr uint32_t kCpuVisible = 1 << 1;
    GpuCreateDesc desc{.size = request.size, .alignment = request.alignment};
    if (request.kindFlags & kCpuVisible) {
        desc.segments = UnpackNibbleList(device_.Settings().constantBufferDomains);
    } else {
        desc.segments = {Segment::LocalInvisible, Segment::LocalVisible, Segment::SystemCached,
                         Segment::SystemUncached};
    }
    desc.options.Set(MemoryOption::CpuAccess);
    GpuMemoryPtr object = CreateObjectByType(*manager, desc);
    if (!object) {
        return 1;
    }
    out.handle = slot + 1;
    out.address = object->GetGpuAddress();
    gpuBlocks_[slot] = object.release();
    return 0;
}

// If kMaxGpuBlocks were 8, handles 1 to 8 would name the owned slots 0 to 7, and 9 the borrowed
// slot 0. Handle 0, an empty slot and a number past the borrowed range give null.
GpuMemoryObject* InternalOpClient::GpuBlock(uint32_t handle) const {
    if (handle > kMaxGpuBlocks) {
        return handle - kMaxGpuBlocks - 1 < borrowed_.size() ? borrowed_[handle - kMaxGpuBlocks - 1] : nullptr;
    }
    return handle != 0 ? gpuBlocks_[handle - 1] : nullptr;
}

uint32_t InternalOpClient::FreeGpuMemory(uint32_t handle) {
    // A borrowed object stays the caller's.
    if (handle > kMaxGpuBlocks || !GpuBlock(handle)) {
        return 1;
    }
    ReleaseObject(std::exchange(gpuBlocks_[handle - 1], nullptr));
    return 0;
}

void* InternalOpClient::MapGpuMemory(const iop::MapRequest& request) {
    GpuMemoryObject* object = GpuBlock(request.allocation);
    std::byte* base = object ? object->Map({}) : nullptr;
    if (!base) {
        return nullptr;
    }
    // The library names its own blocks by their GPU address, surfaces by an offset into their allocation.
    const uint64_t start = object->GetGpuAddress();
    // For a block of 0x1000 bytes at 0x10000, offset 0x10040 is an address and maps to base +
    // 0x40, while offset 0x40 lies below the start and is added as it is. Comparing the difference
    // with the size avoids an overflow in start + size. An object without a GPU address takes
    // plain offsets.
    const bool absolute = start != 0 && request.offset >= start && request.offset - start < object->GetSize();
    return base + (absolute ? request.offset - start : request.offset);
}

void InternalOpClient::UnmapGpuMemory(uint32_t handle) {
    if (GpuMemoryObject* object = GpuBlock(handle)) {
        object->Unmap();
    }
}

}  // namespace yub
