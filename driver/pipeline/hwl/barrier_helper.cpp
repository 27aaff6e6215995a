/*
 * Turns Direct3D 12 state transitions into the flush, cache and wait packets that a GPU command
 * stream needs between two uses of a resource. ComputeBarrierFlags looks both states up in a table
 * of masks and derives a set of actions; EmitBarrier writes those actions in a fixed order, with a
 * shorter path for compute lists. The emitters build their packets in a local array first and pass
 * them to Commit in one piece, so a stream gets the whole sequence or nothing. The helper's fence
 * word and counter are shared by its waits for idle, and each such wait takes a new counter value.
 */
#include "driver/pipeline/hwl/barrier_helper.h"

#include <algorithm>
#include <array>
#include <bit>

#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"

namespace yub {
namespace {

using packets::Opcode;

// What each Direct3D 12 state bit stands for: E the caches its writers leave dirty, A how it is accessed (bit 0 read,
// bit 1 written, the rest by which unit), U the units that use it.
struct StateMasks {
    uint32_t e;
    uint32_t a;
    uint32_t u;
};
// The index is the number of the state bit: entry 10 describes state 0x400, the copy destination,
// with a write (A 0x2) by the compute unit (U 0x40). An entry that moves changes the meaning of a
// state.
constexpr std::array<StateMasks, 18> kStateMasks = {{
    {0x7, 0x1, 0x7F},
    {0x0, 0x1, 0x200},
    {0x38, 0x3, 0x80},
    {0x7, 0x3, 0x7F},
    {0x80, 0x2, 0x100},
    {0x80, 0x1, 0x100},
    {0x7, 0x1, 0x5F},
    {0x7, 0x1, 0x20},
    {0x2, 0x2, 0x10},
    {0x0, 0x1, 0x200},
    {0x7, 0x2, 0x40},
    {0x7, 0x1, 0x40},
    {0x38, 0x2, 0x80},
    {0x38, 0x3, 0x80},
    {0x7, 0xB, 0x40},
    {0x7, 0x6, 0x40},
    {0x7, 0x12, 0x40},
    {0x40, 0x23, 0x80},
}};
// The common state, without bits.
constexpr StateMasks kNoState = {0x3, 0x3, 0x250};

// Merges the entries of all set bits. States 0x40 and 0x80 together give U 0x5F | 0x20 = 0x7F,
// which is every shader unit. Bits beyond the table add nothing, so a state made only of such bits
// yields empty masks and not those of the common state.
StateMasks MasksOf(uint32_t state) {
    if (state == 0) {
        return kNoState;
    }
    StateMasks masks{};
    for (uint32_t bit = 0; bit < kStateMasks.size(); ++bit) {
        if (state & 1u << bit) {
            masks.e |= kStateMasks[bit].e;
            masks.a |= kStateMasks[bit].a;
            masks.u |= kStateMasks[bit].u;
        }
    }
    return masks;
}

bool Has(uint32_t word, uint32_t bits) {
    return (word & bits) != 0;
}

uint32_t FlagIf(bool condition, uint32_t flag) {
    return condition ? flag : 0;
}

// The bits of the masks that the barrier reads. Of U: the units that use a state, which each need their work done
// or their caches written back before another unit takes the resource.
namespace state_mask {
constexpr uint32_t kVertexStageUnits = 0xF;
constexpr uint32_t kStreamOutUnit = 1u << 4;
constexpr uint32_t kPixelShaderUnit = 1u << 5;
// The copies run there too.
constexpr uint32_t kComputeUnit = 1u << 6;
constexpr uint32_t kColourTargetUnit = 1u << 7;
constexpr uint32_t kDepthUnit = 1u << 8;
// The command processor's own reads: indices and indirect arguments.
constexpr uint32_t kFetchUnit = 1u << 9;
// The pixel shader is left out because it has a partial flush of its own; the units here are
// waited for with the vertex and compute partial flushes.
constexpr uint32_t kOtherShaderUnits = kVertexStageUnits | kStreamOutUnit | kComputeUnit;
constexpr uint32_t kShaderUnits = kOtherShaderUnits | kPixelShaderUnit;
// Of A: read, written, and what an access asks of the colour or depth writes before it (a flush of their metadata,
// a wait for them), or a colour write of what nothing uses next.
constexpr uint32_t kRead = 1u << 0;
constexpr uint32_t kWritten = 1u << 1;
constexpr uint32_t kReadsColourMetadata = 1u << 2;
constexpr uint32_t kWaitsForColourWrites = 1u << 3;
constexpr uint32_t kReadsDepthMetadata = 1u << 4;
// Read from the state before the barrier, unlike the three bits above it, which are read from the
// state after it.
constexpr uint32_t kWaitsWhenUnused = 1u << 5;
// Of E: the shader caches that a state's writers leave dirty.
constexpr uint32_t kShaderCacheA = 1u << 0;
constexpr uint32_t kShaderCaches = 0x7;
}  // namespace state_mask

// What the shaders of a later unit need of the writes of a colour or depth target before them.
constexpr uint32_t kColourTargetFlush = ShaderCacheA | ShaderCacheB | ShaderCacheC | ColorDestinations | ColorAction;
constexpr uint32_t kDepthTargetFlush = ShaderCacheA | ShaderCacheB | ShaderCacheC | DepthDestination | DepthAction;

// The state bits that a barrier looks at besides the tables.
constexpr uint32_t kIndirectArgumentState = 0x200;
constexpr uint32_t kStreamOutState = 0x100;
constexpr uint32_t kCopyDestState = 0x400;
constexpr uint32_t kBufferKind = 1;

// The cache actions of the flag bits.
constexpr uint32_t kCacheA = packets::kSyncCacheA;
constexpr uint32_t kCacheB = packets::kSyncCacheB;
constexpr uint32_t kCacheC = packets::kSyncCacheC;
constexpr uint32_t kColorDestinationBases = packets::kSyncColorBases;
constexpr uint32_t kDepthDestinationBase = packets::kSyncDepthBase;
constexpr uint32_t kColorAction = packets::kSyncColorAction;
constexpr uint32_t kDepthAction = packets::kSyncDepthAction;
// Decides whether EmitBarrier writes a cache synchronisation at all. A new cache flag has to be
// added both here and in CacheControl: missing here, it writes no packet when it is the only cache
// flag; missing there, its action is left out of the packet.
constexpr uint32_t kCacheFlags =
    ShaderCacheA | ShaderCacheB | ShaderCacheC | ColorDestinations | DepthDestination | ColorAction | DepthAction;

constexpr uint32_t kColorMetadataFlushEvent = 46;
constexpr uint32_t kDepthMetadataFlushEvent = 44;
constexpr uint32_t kBottomOfPipeEvent = ToUnderlying(packets::EventType::BottomOfPipeFence);
constexpr uint32_t kLowDataOnly = ToUnderlying(packets::EopData::Low32);
constexpr uint32_t kMemorySpace = 1;

// The whole-resource barrier of BarrierResource: the partial flushes and the shader caches, and with them the colour
// targets' writes of a resource so marked, or the depth target's of one with the alternate planes (a second plane).
constexpr uint32_t kWholeResourceBarrier = ParserSync | PixelPartialFlush | VertexPartialFlush | ComputePartialFlush |
                                           ShaderCacheA | ShaderCacheB | ShaderCacheC;

uint32_t CacheControl(uint32_t flags) {
    uint32_t control = 0;
    if (flags & ShaderCacheA) {
        control |= kCacheA;
    }
    if (flags & ShaderCacheB) {
        control |= kCacheB;
    }
    if (flags & ShaderCacheC) {
        control += kCacheC;
    }
    if (flags & ColorDestinations) {
        control += kColorDestinationBases;
    }
    if (flags & DepthDestination) {
        control += kDepthDestinationBase;
    }
    if (flags & ColorAction) {
        control += kColorAction;
    }
    if (flags & DepthAction) {
        control += kDepthAction;
    }
    return control;
}

// Returns the packet's length in dwords, which callers add to their write position.
uint32_t WriteEvent(uint32_t* out, uint32_t word) {
    return packets::WritePacket(out, packets::Body<Opcode::EventWrite>{.event = word});
}

// Copies what was built into the stream; nothing when the stream has no room.
void Commit(HwlCmdList& list, uint32_t stream, std::span<const uint32_t> packets) {
    if (packets.empty()) {
        return;
    }
    // Room is reserved for the whole sequence at once, so a flush can never end up in the stream
    // without the wait or synchronisation that belongs to it.
    if (uint32_t* out = list.Reserve(stream, static_cast<uint32_t>(packets.size()))) {
        std::copy(packets.begin(), packets.end(), out);
    }
}

bool IsComputeList(const HwlCmdList& list) {
    return list.CurrentStream() == StreamIndex(HwlStream::Compute);
}

}  // namespace

// Works from the units and accesses of both states, not from the state bits themselves. Example:
// from 0x4 (U 0x80, written) to 0x80 (U 0x20, read) only the colour target rule applies, and the
// result is kColourTargetFlush, 0x2F0. From 0x400 to 0x200 the result is 0x7D: parser
// synchronisation, vertex and compute partial flushes and the three shader caches.
uint32_t ComputeBarrierFlags(const HwlSurfaceObject* resource, uint32_t before, uint32_t after) {
    using namespace state_mask;
    const StateMasks b = MasksOf(before);
    const StateMasks a = MasksOf(after);
    const bool wroteBefore = Has(b.a, kWritten);
    uint32_t f = 0;
    if (Has(b.u, kColourTargetUnit) && wroteBefore) {
        if (Has(a.u, kShaderUnits | kFetchUnit)) {
            // The next state decides on the extras: a reader that looks at the colour metadata
            // needs it flushed as well, and one that waits for colour writes needs the pipe idle.
            f = kColourTargetFlush | FlagIf(Has(a.a, kReadsColourMetadata), ColorMetadataFlush) |
                FlagIf(Has(a.a, kWaitsForColourWrites), WaitForIdle);
        } else {
            // No shader or fetch reads the colour writes next, so no cache action is needed. State
            // 0x20000 still asks for an idle pipe here: going to 0x4 it gives WaitForIdle alone.
            f = FlagIf(Has(b.a, kWaitsWhenUnused), WaitForIdle);
        }
    }
    // Added to what the colour rule found, since a combined state can name both units.
    if (Has(b.u, kDepthUnit) && wroteBefore && Has(a.u, kShaderUnits | kFetchUnit)) {
        f |= kDepthTargetFlush | FlagIf(Has(a.a, kReadsDepthMetadata), DepthMetadataFlush);
    }
    // Work has to be ordered when either side writes: a read must finish before a later write just
    // as a write must before a later read.
    if (Has(a.a, kWritten) || wroteBefore) {
        if (Has(b.u, kPixelShaderUnit) && Has(a.u, kOtherShaderUnits | kFetchUnit)) {
            f |= PixelPartialFlush;
        }
        if (Has(b.u, kStreamOutUnit) && wroteBefore) {
            f |= VertexPartialFlush;
        }
        if (Has(b.u, kComputeUnit)) {
            f |= ComputePartialFlush;
        }
        // The command processor fetches ahead of the engine, so without the parser synchronisation
        // it could read indices or arguments before the shaders have written them.
        if (Has(b.u, kOtherShaderUnits) && Has(a.u, kFetchUnit)) {
            f |= ParserSync;
        }
    }
    if (Has(b.u, kFetchUnit) && Has(a.u, kComputeUnit)) {
        f |= VertexPartialFlush;
    }
    // True as soon as the next state names one unit outside this group, even if it also names
    // units inside it. Reads count here too, as no write is asked for.
    if (Has(b.u, kOtherShaderUnits) && Has(a.u, ~kOtherShaderUnits)) {
        f |= VertexPartialFlush | ComputePartialFlush;
    }
    if (Has(b.u, kPixelShaderUnit) && Has(a.u, ~kPixelShaderUnit)) {
        f |= PixelPartialFlush;
    }
    if (Has(b.u, kPixelShaderUnit) && Has(a.u, kDepthUnit)) {
        f |= PixelPartialFlush;
    }
    // Depends only on which caches the table gives for the earlier state, so read states such as
    // 0x40 set these flags too; the buffer case below may drop them again.
    if (Has(b.e, kShaderCaches)) {
        f |= ShaderCacheA | ShaderCacheB | ShaderCacheC;
    }
    if (Has(b.e, kShaderCacheA) && wroteBefore && Has(a.a, kRead)) {
        f |= ShaderCacheA;
    }
    // The rules below concern a resource that was only read before. After a write the result must
    // stand as it is, above all for buffers, which could otherwise lose their flushes.
    if (wroteBefore) {
        return f;
    }
    // If the command processor was already reading the resource, its view is current and it need
    // not be held back.
    if (Has(a.u, kFetchUnit) && !Has(b.u, kFetchUnit)) {
        f |= ParserSync;
    }
    // Two reads of a buffer need nothing, so everything gathered so far is dropped. From 0x1 to
    // 0x2 a buffer gives 0, while another kind of resource gives 0x7F: parser synchronisation, all
    // partial flushes and the three shader caches.
    if (!Has(a.a, kWritten) && resource && resource->kind == kBufferKind) {
        return 0;
    }
    return f;
}

UniquePtr<HwlBarrierHelper> HwlBarrierHelper::Create(HwlGpuDevice& device) {
    UniquePtr<HwlBarrierHelper> helper = New<HwlBarrierHelper>(device);
    if (!helper) {
        return nullptr;
    }
    // The word lives on this device's GPU alone: index 1 gives the mask 0x2. If it cannot be had,
    // the helper made above is destroyed on return.
    helper->fenceWord_ =
        device.Allocate({.size = 4, .alignment = 4, .usage = 2, .memoryClass = 5, .gpuMask = 1u << device.GpuIndex()});
    return helper->fenceWord_ ? std::move(helper) : nullptr;
}

// The word goes back through the device, so the device must outlive the helper.
HwlBarrierHelper::~HwlBarrierHelper() {
    device_.Free(fenceWord_);
}

uint64_t HwlBarrierHelper::FenceAddress() const {
    return fenceWord_ ? fenceWord_->gpuAddress : 0;
}

// The end of the pipe stores the counter into the fence word, and the engine waits until it reads it there.
uint32_t HwlBarrierHelper::FenceWait(HwlCmdList& list, uint32_t* out) {
    // Each wait uses a new value; otherwise the value that an earlier wait left in the word would
    // end this one at once.
    ++fenceCounter_;
    const HwlPacketBuilder& builder = *device_.PacketBuilder();
    const bool compute = IsComputeList(list);
    uint32_t n = 0;
    if (compute && !device_.Config().gen110) {
        n += hwlpackets::BuildRelease(out, FenceAddress(), kBottomOfPipeEvent, kLowDataOnly, fenceCounter_);
    } else {
        n += hwlpackets::BuildEndOfPipeEvent(out, FenceAddress(), kBottomOfPipeEvent, kLowDataOnly, 0, fenceCounter_);
    }
    return n + hwlpackets::BuildWaitMemory(builder, out + n, compute, kMemorySpace, 0, FenceAddress(), fenceCounter_,
                                           packets::kCompareWholeValue);
}

// A compute list has no graphics stages, so only the compute partial flush and the three shader
// caches become packets here. The synchronisation covers the whole address range, whatever range
// the caller gave.
uint32_t HwlBarrierHelper::EmitComputeBarrier(HwlCmdList& list, uint32_t flags) {
    const HwlPacketBuilder& builder = *device_.PacketBuilder();
    std::array<uint32_t, 9> out{};
    uint32_t n = 0;
    if (flags & ComputePartialFlush) {
        n += WriteEvent(out.data(), hwlpackets::kComputePartialFlush);
    }
    uint32_t control = 0;
    control |= (flags & ShaderCacheA) ? kCacheA : 0;
    control |= (flags & ShaderCacheB) ? kCacheB : 0;
    control |= (flags & ShaderCacheC) ? kCacheC : 0;
    // No packet without a cache action. The generation decides on the packet form.
    if (control != 0) {
        n += device_.Config().gen120OrLater
                 ? hwlpackets::BuildAcquireMem(builder, out.data() + n, control, 0, hwlpackets::kWholeRange)
                 : hwlpackets::BuildCacheSync(builder, out.data() + n, control, 1, 0, hwlpackets::kWholeRange);
    }
    Commit(list, StreamIndex(HwlStream::Compute), std::span(out).first(n));
    return n;
}

// The order of the blocks matters: shader work is flushed first, so that its writes have reached
// the caches before these are synchronised, and the parser is released only after that.
uint32_t HwlBarrierHelper::EmitBarrier(HwlCmdList& list, uint64_t base, uint64_t size, uint32_t engine,
                                       uint32_t flags) {
    if (IsComputeList(list)) {
        return EmitComputeBarrier(list, flags);
    }
    const HwlPacketBuilder& builder = *device_.PacketBuilder();
    std::array<uint32_t, 30> out{};
    uint32_t n = 0;
    if (flags & PixelPartialFlush) {
        n += WriteEvent(out.data() + n, hwlpackets::kPixelPartialFlush);
    }
    if (flags & VertexPartialFlush) {
        n += WriteEvent(out.data() + n, hwlpackets::kVertexPartialFlush);
    }
    if (flags & ComputePartialFlush) {
        n += WriteEvent(out.data() + n, hwlpackets::kComputePartialFlush);
    }
    // All cache actions share one packet over the caller's range.
    if (flags & kCacheFlags) {
        n += hwlpackets::BuildCacheSync(builder, out.data() + n, CacheControl(flags), engine, base, size);
    }
    if (flags & ParserSync) {
        n += packets::WritePacket(out.data() + n, packets::Body<Opcode::PfpSyncMe>{});
    }
    if (flags & ColorMetadataFlush) {
        n += WriteEvent(out.data() + n, hwlpackets::EventWord(kColorMetadataFlushEvent));
    }
    if (flags & DepthMetadataFlush) {
        n += WriteEvent(out.data() + n, hwlpackets::EventWord(kDepthMetadataFlushEvent));
    }
    // Comes last, so that the end-of-pipe write follows the flushes above and the wait covers them
    // too.
    if (flags & WaitForIdle) {
        n += FenceWait(list, out.data() + n);
    }
    Commit(list, list.CurrentStream(), std::span(out).first(n));
    return n;
}

// Takes HwlFlushFlag values, not barrier flags; the numbers overlap with other meanings.
// kFlushBeforeInternalOp, 2 | 8, gives a compute partial flush and then a synchronisation of cache
// C.
void HwlBarrierHelper::EmitFlush(HwlCmdList& list, uint32_t flags) {
    const HwlPacketBuilder& builder = *device_.PacketBuilder();
    const bool compute = IsComputeList(list);
    std::array<uint32_t, 11> out{};
    uint32_t n = 0;
    if (flags & FlushCompute) {
        n += WriteEvent(out.data(), hwlpackets::kComputePartialFlush);
    }
    // On other streams the request is passed over silently, so callers need not check the stream
    // first.
    if ((flags & FlushGraphicsStages) && list.CurrentStream() == StreamIndex(HwlStream::Draw)) {
        n += WriteEvent(out.data() + n, hwlpackets::kVertexPartialFlush);
        n += WriteEvent(out.data() + n, hwlpackets::kPixelPartialFlush);
    }
    const uint32_t control = ((flags & FlushCachesAB) ? kCacheA | kCacheB : 0) | ((flags & FlushCacheC) ? kCacheC : 0);
    if (control != 0) {
        n += compute && device_.Config().gen120OrLater
                 ? hwlpackets::BuildAcquireMem(builder, out.data() + n, control, 0, hwlpackets::kWholeRange)
                 : hwlpackets::BuildCacheSync(builder, out.data() + n, control, 1, 0, 0);
    }
    Commit(list, list.CurrentStream(), std::span(out).first(n));
}

void HwlBarrierHelper::BarrierResource(HwlCmdList& list, const HwlSurfaceObject* resource) {
    // Without levels there is no address range to name, so the stream's caches are flushed as a
    // whole.
    if (!resource || resource->levels.empty()) {
        const uint32_t stream = list.CurrentStream();
        std::array<uint32_t, 13> out{};
        const uint32_t n = hwlpackets::BuildStreamCacheFlush(*device_.PacketBuilder(), out.data(), stream);
        Commit(list, stream, std::span(out).first(n));
        return;
    }
    const uint64_t base = resource->levels.front().address;
    // The range runs from the first level to the end of the last, which relies on levels lying in
    // rising address order. Levels from 0x1000 up to a last one at 0x5000 of 0x400 bytes give a
    // size of 0x4400.
    const uint64_t end = resource->levels.back().address + resource->levels.back().size;
    uint32_t flags = kWholeResourceBarrier;
    if (resource->flags & HwlSurfaceObject::ColorTargetBarrier) {
        flags |= kColourTargetFlush;
    } else if (resource->flags & HwlSurfaceObject::AlternatePlanes) {
        flags |= kDepthTargetFlush;
    }
    // The subtraction is unsigned; the check gives 0 instead of a huge wrapped size when the end
    // is not above the base.
    EmitBarrier(list, base, end > base ? end - base : 0, 1, flags);
}

// A stream-output target leaving that state first saves its filled size; one coming back to it from the
// copy-destination state (its filled size rewritten) loads it again.
void HwlBarrierHelper::ResourceBarrier(HwlCmdList& list, const HwlSurfaceObject& resource, uint32_t level,
                                       uint32_t before, uint32_t after) {
    // Looked up over all levels, not just the one in transition. Both stream-output steps below
    // depend on it, so a resource that is not bound as a target is left alone.
    bool target = false;
    if (!resource.levels.empty()) {
        const uint64_t start = resource.levels.front().address;
        target = list.IsStreamOutTarget(start, resource.levels.back().address + resource.levels.back().size);
    }
    // Must come before the barrier's packets. Going from 0x100 to 0x400 saves the size here; going
    // back from 0x400 to 0x100 loads it after the barrier.
    if ((before & kStreamOutState) && !(after & kStreamOutState) && target) {
        list.StoreFilledSizes();
    }
    if (after & kIndirectArgumentState) {
        list.SetIndirectArgsFlag();
    }
    uint64_t base = 0;
    // A level number past the end is not an error: the barrier then covers the whole address
    // range.
    uint64_t size = hwlpackets::kWholeRange;
    if (level < resource.levels.size()) {
        base = resource.levels[level].address;
        size = resource.levels[level].size;
    }
    EmitBarrier(list, base, size, 1, ComputeBarrierFlags(&resource, before, after));
    // Must follow the barrier, because the copy that rewrote the filled size has to be finished
    // before the size is loaded.
    if ((before & kCopyDestState) && (after & kStreamOutState) && target) {
        list.WriteStreamOutUpdates();
    }
}

// Has no barrier flags and leaves the fence counter unchanged; the packets depend on the stream
// that the list is recording.
void HwlBarrierHelper::WaitIdle(HwlCmdList& list) {
    const HwlPacketBuilder& builder = *device_.PacketBuilder();
    const uint32_t stream = list.CurrentStream();
    std::array<uint32_t, 19> out{};
    const uint32_t n = hwlpackets::BuildIdleWait(builder, out.data(), stream, FenceAddress());
    Commit(list, stream, std::span(out).first(n));
}

}  // namespace yub
