/*
 * Turns the work asked of recorders, queues and internal operations into lines of text or plain
 * counters that a test can compare, with no GPU involved. A FakeDeviceContext sets up a
 * FakeGpuDevice and a FakeHwlInternalOps for each GPU; the device creates lists and queues, and
 * its setters write into the log of the list they are handed. That works because Fake casts the
 * list to FakeHwlCmdList without a check, so a recorder of another class must not be passed in.
 * Public members such as failLists, beginResult or budget are set by a test beforehand to steer
 * the answers.
 */
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/list_pool.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/query_writer.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/resource_layout.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/records/command_lists.h"

// Stand-ins for the hardware layer below the command lists: each records what it is asked, as lines of text, in
// the hardware list that the work is for.
namespace yub::test {

// A number written in hexadecimal.
struct Hex {
    uint64_t value;
};

inline std::ostream& operator<<(std::ostream& out, Hex hex) {
    // std::hex stays in force on a stream until changed, so std::dec is put back for the numbers
    // that follow: Hex{255}, a space and 16 give "ff 16". No 0x is written.
    return out << std::hex << hex.value << std::dec;
}

// The values one after another, as text; truth values as words, bytes as numbers.
template <typename... Args>
std::string Line(const Args&... args) {
    std::ostringstream out;
    // Without this a bool would come out as 1 or 0; the lines therefore read "true" or "false", as
    // in the markers part of ExecuteBundle.
    out << std::boolalpha;
    auto put = [&](const auto& value) {
        // A stream writes a uint8_t as a character, so a stencil value of 65 would appear as "A";
        // the widening to unsigned makes it "65". The decay strips the const reference that
        // `value` carries, without which the comparison would never match.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, uint8_t>) {
            out << unsigned{value};
        } else {
            out << value;
        }
    };
    (put(args), ...);
    return out.str();
}

// What a list was asked, one line a call.
class FakeHwlCmdList final : public HwlListRecorder {
public:
    FakeHwlCmdList(HwlListType listType, HwlStream stream, uint32_t capabilities)
        : HwlListRecorder(listType, stream, capabilities) {}

    // Appends without a lock, so one list must be recorded by one thread at a time.
    void Note(std::string line) { log.push_back(std::move(line)); }
    // The lines that start with `prefix`.
    std::vector<std::string> Lines(std::string_view prefix = "") const {
        std::vector<std::string> lines;
        for (const std::string& line : log) {
            // A plain match on the start of the line: "Draw" also finds the "DrawIndexed" lines,
            // while "Draw " with the space finds the non-indexed draws alone.
            if (line.starts_with(prefix)) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Destroys the list together with its log, so a test has to read the lines before the owner
    // releases it.
    void Release() override { Delete(this); }
    // Leaves no line in the log, unlike Reset and Close; only the result can be steered.
    HResult Begin() override { return beginResult; }
    // Notes the call even when resetResult is a failure. The log, the draw count and the chain
    // link stay as they were, so lines from before a reset are still found after it.
    HResult Reset(HwlListPool*) override {
        Note("Reset");
        return resetResult;
    }
    HResult Close() override {
        Note("Close");
        return closeResult;
    }
    void SetDescriptorLayout(uint32_t stage, HwlDescriptorLayout* layout) override {
        // Only whether a layout was given is logged, since a pointer value would differ from run
        // to run and could not be compared.
        Note(Line("Layout ", stage, " ", static_cast<const void*>(layout) ? "set" : "null"));
    }
    void SetPipeline(HwlGfxPso*) override { Note("Pipeline"); }
    void SetComputePipeline(HwlComputePso*) override { Note("ComputePipeline"); }
    void SetGraphicsRootValue(HwlDescriptorLayout*, HwlGfxPso*, uint32_t stage, uint32_t parameter,
                              std::span<const uint32_t> values) override {
        // The values are written in hexadecimal with commas between them: stage 0, parameter 2 and
        // the values 16 and 255 give "GraphicsRoot 0 2 10,ff".
        Note(Line("GraphicsRoot ", stage, " ", parameter, " ", Words(values)));
    }
    void SetComputeRootValue(HwlDescriptorLayout*, uint32_t parameter, std::span<const uint32_t> values) override {
        Note(Line("ComputeRoot ", parameter, " ", Words(values)));
    }
    // The line does not carry the method's name: tests have to look for "TargetsChanged".
    void RefreshBlendOptimisation(bool) override { Note("TargetsChanged"); }
    void SetPrimitiveState(HwlGfxPso*, uint32_t primitive, uint32_t points) override {
        Note(Line("Topology ", primitive, " ", points));
    }
    void Draw(uint32_t vertices, uint32_t instances, uint32_t firstVertex, uint32_t firstInstance, bool) override {
        // Counted before the quietDraws check, so the total is right even when the lines are
        // suppressed.
        ++draws;
        if (!quietDraws) {
            Note(Line("Draw ", vertices, " ", instances, " ", firstVertex, " ", firstInstance));
        }
    }
    void DrawIndexed(uint32_t indices, uint32_t instances, uint32_t first, int32_t base, uint32_t instance,
                     bool) override {
        Note(Line("DrawIndexed ", indices, " ", instances, " ", first, " ", base, " ", instance));
    }
    void Dispatch(uint32_t x, uint32_t y, uint32_t z, bool) override { Note(Line("Dispatch ", x, " ", y, " ", z)); }
    void ResetGraphicsUserData() override { Note("ResetGraphicsUserData"); }
    void ResetComputeUserData() override { Note("ResetComputeUserData"); }
    void ExecuteBundle(HwlListRecorder& bundle, bool markers) override {
        // Logs the id of the bundle and does not copy its lines; what the bundle recorded stays in
        // its own log.
        Note(Line("Bundle ", static_cast<FakeHwlCmdList&>(bundle).id, " ", markers));
    }
    void PatchRecordedPackets(const HwlSlotRecord& record) override { Note(Line("Patch ", record.slot)); }
    void ExecuteChained(HwlListRecorder& next) override {
        // Keeps a plain pointer that FakeSubmitQueue::Submit follows later, so the next list has
        // to stay alive until the submission or until ClearChain drops the link.
        chainedTo = &static_cast<FakeHwlCmdList&>(next);
        Note(Line("Chain ", chainedTo->id));
    }
    void ClearChain(HwlStream stream) override {
        chainedTo = nullptr;
        Note(Line("ClearChain ", ToUnderlying(stream)));
    }

    static std::string Words(std::span<const uint32_t> values) {
        std::string text;
        for (uint32_t value : values) {
            // The separator depends on the text so far: it is empty before the first value and a
            // comma afterwards, so no comma leads or trails. An empty span gives an empty text.
            text += Line(text.empty() ? "" : ",", Hex{value});
        }
        return text;
    }

    // Stays 0 for a list built directly; FakeGpuDevice::CreateCmdList numbers its lists from 1.
    uint32_t id = 0;
    HResult beginResult = kOk;
    HResult closeResult = kOk;
    HResult resetResult = kOk;
    // Keeps the log from growing by a line per Draw in tests that make very many; DrawIndexed and
    // Dispatch are still logged.
    bool quietDraws = false;
    uint64_t draws = 0;
    FakeHwlCmdList* chainedTo = nullptr;
    std::vector<std::string> log;
};

// The cast is unchecked: a recorder that is not a FakeHwlCmdList makes the behaviour undefined.
inline FakeHwlCmdList& Fake(HwlListRecorder& list) {
    return static_cast<FakeHwlCmdList&>(list);
}

// Submissions in the order they came, by list id.
class FakeSubmitQueue final : public HwlQueueSubmitter {
public:
    HResult Init() override { return initResult; }
    void Release() override { Delete(this); }
    HResult Submit(HwlListRecorder& list) override {
        // Covers the submission list and the failure countdown, so several threads may submit to
        // the same queue.
        std::scoped_lock lock(mutex);
        FakeHwlCmdList* chain = &Fake(list);
        std::string run;
        // Follows the chain from the submitted list, so list 3 chained to list 4 becomes the
        // single entry "3>4". The limit of 64 steps ends the walk when lists are chained in a
        // ring, which would otherwise never finish.
        for (uint32_t steps = 0; chain && steps < 64; ++steps, chain = chain->chainedTo) {
            run += Line(run.empty() ? "" : ">", chain->id);
        }
        submissions.push_back(run);
        // The entry is already stored at this point, so a failed submission is listed too. With
        // failSubmissions at 2 the first two calls fail; from the third on the count is no longer
        // above 0 and they succeed.
        return failSubmissions-- > 0 ? kFail : kOk;
    }
    // Hands out slots from 1 upwards, so a record whose slot is 0 has not got one from here. The
    // same number shows up in the "Patch" line when the record reaches PatchRecordedPackets.
    void ReserveSlot(HwlSlotRecord& record) override { record.slot = nextSlot++; }
    HResult SubmitAddressUpdates(std::span<const ddi::AddressUpdate> updates, bool) override {
        std::scoped_lock lock(mutex);
        // Adds the number of updates, not of calls: two calls with 3 and 5 updates leave 8. The
        // contents are dropped.
        addressUpdates += updates.size();
        return kOk;
    }

    HResult initResult = kOk;
    int failSubmissions = 0;
    uint32_t nextSlot = 1;
    size_t addressUpdates = 0;
    std::mutex mutex;
    std::vector<std::string> submissions;
};

class FakeQueryHandler final : public HwlQueryWriter {
public:
    explicit FakeQueryHandler(uint32_t kind) : kind_(kind) {}

    // Gives each kind a size of its own, 8 for kind 0 and 32 for kind 3, so that offsets worked
    // out with the wrong kind do not match.
    uint32_t ElementSize() const override { return 8 + kind_ * 8; }
    void Begin(HwlListRecorder& list, uint64_t address) override {
        Fake(list).Note(Line("BeginQuery ", kind_, " ", Hex{address}));
    }
    void End(HwlListRecorder& list, uint64_t address) override {
        Fake(list).Note(Line("EndQuery ", kind_, " ", Hex{address}));
    }
    // Puts the border between the two ways of resolving at a small count: 4 queries resolve
    // without a shader, 5 need one.
    bool ResolveNeedsShader(uint32_t count) const override { return count > 4; }
    void Resolve(HwlListRecorder& list, uint64_t source, uint32_t count, uint64_t destination,
                 HwlInternalOps&) override {
        Fake(list).Note(Line("ResolveQuery ", kind_, " ", Hex{source}, " ", count, " ", Hex{destination}));
    }

private:
    uint32_t kind_;
};

class FakeCommandSignature final : public HwlCommandSignature {
public:
    // Copies the arguments into a vector of its own, so the description need not outlive the
    // signature.
    explicit FakeCommandSignature(const HwlCommandSignatureDesc& desc)
        : arguments(desc.arguments.begin(), desc.arguments.end()),
          vertexBufferSlots(desc.vertexBufferSlots),
          stride(desc.byteStride) {}

    void Release() override { Delete(this); }
    void Execute(HwlListRecorder& list, uint32_t maxCount, const HwlSurface* buffer, uint64_t offset, const HwlSurface*,
                 uint64_t) override {
        // A missing argument buffer is logged as address 0. The address is hexadecimal and the
        // offset decimal; the count buffer and its offset do not appear in the line.
        Fake(list).Note(Line("Indirect ", maxCount, " ", Hex{buffer ? buffer->gpuAddress : 0}, " ", offset));
    }

    std::vector<HwlIndirectArgument> arguments;
    uint32_t vertexBufferSlots;
    uint32_t stride;
};

// The descriptors that the fake packs hold their record, so that tests can read what was asked.
struct FakeDescriptor {
    enum Kind : uint32_t { None, RenderTarget, DepthStencil, Image, Buffer, Counter, Sampler, ConstantBuffer };

    // The default means that nothing was packed, and it is also what PackImageView writes for a
    // null record.
    Kind kind = None;
    HwlViewRecord view;
    HwlCounterRecord counter;
    HwlSamplerRecord sampler;
    HwlBufferRange constantBuffer;
};
constexpr uint32_t kFakeDescriptorSize = 256;
// Pack copies a whole FakeDescriptor into a slot, and slots lie kFakeDescriptorSize apart, as
// GetDescriptorSize reports. A larger record would run over the start of the next slot, so growing
// the struct past 256 bytes has to stop the build.
static_assert(sizeof(FakeDescriptor) <= kFakeDescriptorSize);

class FakeGpuDevice final : public HwlGpuServices {
public:
    explicit FakeGpuDevice(uint32_t gpu) : gpu_(gpu) {}

    HwlListRecorder* CreateCmdList(const HwlRecorderDesc& desc) override {
        // Lets a test exercise the caller's handling of a failed creation; no id is used up, so
        // the numbering of later lists is unaffected.
        if (failLists) {
            return nullptr;
        }
        // The stream follows from the list type. A type that is neither copy nor compute, bundles
        // included, gets the draw stream.
        const HwlStream stream = desc.listType == HwlListType::Copy      ? HwlStream::Copy
                                 : desc.listType == HwlListType::Compute ? HwlStream::Compute
                                                                         : HwlStream::Draw;
        // Ownership passes to the caller as a raw pointer and ends with the list's Release. The
        // capabilities are read now, so changing the member later affects only lists created
        // afterwards.
        auto* list = New<FakeHwlCmdList>(desc.listType, stream, capabilities).release();
        if (list) {
            // The count is raised before it is used, so the first list is 1. It belongs to this
            // device, so lists of two GPUs can carry the same id.
            list->id = ++listCount;
        }
        return list;
    }
    HwlCommandSignature* CreateCommandSignature(const HwlCommandSignatureDesc& desc) override {
        return New<FakeCommandSignature>(desc).release();
    }
    HwlQueueSubmitter* CreateSubmitQueue(const HwlSubmitterDesc& desc) override {
        queueEngines.push_back(desc.engine);
        auto* queue = New<FakeSubmitQueue>().release();
        // A failure set in queueInitResult appears when the caller runs Init, not here: creation
        // itself still hands back a queue.
        queue->initResult = queueInitResult;
        // Refers to the newest queue without owning it; once its owner releases that queue the
        // pointer must not be used.
        lastQueue = queue;
        return queue;
    }
    uint32_t GetDescriptorSize(HwlDescriptorKind) override { return kFakeDescriptorSize; }

    void PackRenderTargetView(const HwlViewRecord& record, void* out) override {
        Pack(out, {.kind = FakeDescriptor::RenderTarget, .view = record});
    }
    void PackDepthStencilView(const HwlViewRecord& record, void* out) override {
        Pack(out, {.kind = FakeDescriptor::DepthStencil, .view = record});
    }
    void PackImageView(const HwlViewRecord* record, void* out) override {
        // A null record is allowed and packs a descriptor of kind None with a default view, so a
        // test can tell an empty slot from an image.
        Pack(out, {.kind = record ? FakeDescriptor::Image : FakeDescriptor::None,
                   .view = record ? *record : HwlViewRecord{}});
    }
    void PackBufferView(const HwlViewRecord& record, void* out) override {
        Pack(out, {.kind = FakeDescriptor::Buffer, .view = record});
    }
    void PackCounterView(const HwlCounterRecord& record, void* out) override {
        FakeDescriptor descriptor;
        // The counter is added to a descriptor that is already there, so the buffer view has to be
        // packed into the slot first. Kind and view are read back and written again unchanged;
        // packing the view after the counter would wipe the counter.
        std::memcpy(&descriptor, out, sizeof descriptor);
        descriptor.counter = record;
        Pack(out, descriptor);
    }
    void PackSampler(const HwlSamplerRecord& record, void* out) override {
        Pack(out, {.kind = FakeDescriptor::Sampler, .sampler = record});
    }
    void PackConstantBufferView(const HwlBufferRange& range, void* out) override {
        Pack(out, {.kind = FakeDescriptor::ConstantBuffer, .constantBuffer = range});
    }
    void BuildBufferDescriptor(const HwlBufferRange& range, uint32_t size, uint32_t type,
                               HwlShortDescriptor& out) override {
        // The 64-bit address is split over the first two words: 0x100020000 becomes 0x20000 and 1.
        out = {Low32(range.address), High32(range.address), size, type};
    }
    void BuildConstantBufferDescriptor(uint64_t address, HwlShortDescriptor& out) override {
        out = {Low32(address), High32(address), 0xCB, 0};
    }
    void BuildVertexBufferDescriptor(const HwlVertexBufferRecord& record, HwlShortDescriptor& out) override {
        out = {Low32(record.address), record.size, record.stride, record.tail};
    }
    void BuildStreamOutTarget(std::span<const uint32_t, 6> view, HwlStreamOutTarget& out) override {
        std::copy(view.begin(), view.end(), out.words.begin());
    }

    // A target descriptor holds the index of a view in `views`, plus one; 0 holds none.
    HwlDescribedView LookUp(ddi::CpuDescriptor descriptor) const {
        uint32_t index = 0;
        if (descriptor) {
            std::memcpy(&index, descriptor, sizeof index);
        }
        // An index past the end is treated like 0 and gives an empty view instead of reading
        // outside the vector: with two views, 2 finds views[1] and 3 finds nothing.
        return index == 0 || index > views.size() ? HwlDescribedView{} : views[index - 1];
    }
    HwlDescribedView LookUpRenderTargetView(ddi::CpuDescriptor descriptor) override { return LookUp(descriptor); }
    HwlDescribedView LookUpDepthStencilView(ddi::CpuDescriptor descriptor) override { return LookUp(descriptor); }
    HwlDescribedView DescribeUnorderedAccessView(const HwlSurface*, ddi::GpuDescriptor,
                                                 ddi::CpuDescriptor descriptor) override {
        // Unordered access views go through the same table as targets; the surface and the GPU
        // descriptor have no influence on the answer.
        return LookUp(descriptor);
    }
    uint32_t RenderTargetDescriptorSize() override { return 16; }
    uint32_t DepthStencilDescriptorSize() override { return 16; }

    void SetRenderTargets(std::span<const std::byte> descriptor, uint32_t first, uint32_t count,
                          HwlListRecorder& list) override {
        uint32_t word = 0;
        // Takes at most four bytes and fewer if the span is shorter; `word` starts at 0, so the
        // bytes that are not filled have a defined value. Only the first descriptor's leading word
        // is logged, whatever `count` says.
        std::memcpy(&word, descriptor.data(), std::min(descriptor.size(), sizeof word));
        Fake(list).Note(Line("RenderTarget ", first, " ", count, " ", Hex{word}));
    }
    void SetDepthStencilView(const void* descriptor, HwlListRecorder& list) override {
        Fake(list).Note(Line("DepthStencil ", descriptor ? "set" : "null"));
    }
    void SetViewports(std::span<const ddi::Viewport> viewports, uint32_t clear, HwlListRecorder& list) override {
        Fake(list).Note(Line("Viewports ", viewports.size(), " ", clear));
    }
    void SetScissors(std::span<const ddi::Rect> rects, uint32_t clear, HwlListRecorder& list) override {
        std::string text;
        for (const ddi::Rect& r : rects) {
            // Each rectangle brings its own leading space, so one rectangle with a clear count of
            // 0 gives "Scissors 1 0 (0,0,64,64)" and none leaves nothing after the count.
            text += Line(" (", r.left, ",", r.top, ",", r.right, ",", r.bottom, ")");
        }
        Fake(list).Note(Line("Scissors ", rects.size(), " ", clear, text));
    }
    void WriteBlendConstants(const std::array<float, 4>& factor, HwlListRecorder& list) override {
        // Only the first component is logged; a test that wants to tell two factors apart has to
        // vary that one.
        Fake(list).Note(Line("BlendFactor ", factor[0]));
    }
    void WriteStencilRefMask(uint32_t word, HwlListRecorder& list) override {
        Fake(list).Note(Line("DepthStencilWord ", Hex{word}));
    }
    void SetPredication(const HwlSurface* surface, uint64_t offset, uint32_t operation,
                        HwlListRecorder& list) override {
        // A null surface is logged as address 0, which is how a test recognises predication being
        // switched off.
        Fake(list).Note(Line("Predication ", Hex{surface ? surface->gpuAddress : 0}, " ", offset, " ", operation));
    }
    void SetInternalOpMode(HwlListRecorder& list, bool entering) override {
        // The two lines bracket internal work in the log, so a test can check which calls fell
        // between them.
        Fake(list).Note(entering ? "EnterInternal" : "LeaveInternal");
    }
    void SetStreamOutTargets(std::span<const HwlStreamOutTarget> targets, uint32_t first,
                             HwlListRecorder& list) override {
        Fake(list).Note(Line("StreamOut ", first, " ", targets.size()));
    }
    void SetVertexBuffer(const HwlShortDescriptor& descriptor, uint32_t slot, HwlListRecorder& list) override {
        Fake(list).Note(Line("VertexBuffer ", slot, " ", FakeHwlCmdList::Words(descriptor)));
    }
    void SetIndexBuffer(const HwlIndexBufferRecord& record, HwlListRecorder& list) override {
        Fake(list).Note(Line("IndexBuffer ", record.typeCode, " ", Hex{record.address}, " ", record.count));
    }
    void FullFlush(HwlListRecorder& list) override { Fake(list).Note("FullFlush"); }
    void EmitCacheEvent(HwlListRecorder& list, HwlCacheEvent event) override {
        Fake(list).Note(Line("CacheEvent ", ToUnderlying(event)));
    }
    void AliasingBarrier(const HwlSurface* surface, HwlListRecorder& list) override {
        Fake(list).Note(Line("Aliasing ", Hex{surface ? surface->gpuAddress : 0}));
    }
    void Transition(HwlListRecorder& list, const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t before,
                    uint32_t after) override {
        // The subresource range is in decimal, the address and both states in hexadecimal: a
        // change from 4 to 0x80 ends in "4 80".
        Fake(list).Note(
            Line("Transition ", Hex{surface.gpuAddress}, " ", first, " ", last, " ", Hex{before}, " ", Hex{after}));
    }
    HwlQueryWriter* QueryHandler(HwlQueryKind kind) override {
        const uint32_t index = ToUnderlying(kind);
        // A kind past the last handler gives null. The handler remains part of this device, so the
        // caller must not free it.
        return index < handlers_.size() ? &handlers_[index] : nullptr;
    }

    uint32_t Gpu() const { return gpu_; }

    uint32_t capabilities = HwlListRecorder::kCapabilityChaining;
    bool failLists = false;
    HResult queueInitResult = kOk;
    // Atomic so that threads creating lists at the same time still get different ids without a
    // lock.
    std::atomic<uint32_t> listCount = 0;
    std::vector<uint32_t> queueEngines;
    FakeSubmitQueue* lastQueue = nullptr;
    std::vector<HwlDescribedView> views;

private:
    // Writes the full struct whichever members matter, so `out` must have room for
    // sizeof(FakeDescriptor) bytes. memcpy also spares the slot any alignment demand.
    static void Pack(void* out, const FakeDescriptor& descriptor) { std::memcpy(out, &descriptor, sizeof descriptor); }

    uint32_t gpu_;
    // The argument of each handler equals its position, so the kind used to pick a handler in
    // QueryHandler is the number that appears in its log lines. A new entry has to keep that
    // order.
    std::deque<FakeQueryHandler> handlers_ = {FakeQueryHandler(0), FakeQueryHandler(1), FakeQueryHandler(2),
                                              FakeQueryHandler(3), FakeQueryHandler(4), FakeQueryHandler(5),
                                              FakeQueryHandler(6), FakeQueryHandler(7), FakeQueryHandler(8)};
};

inline std::string Rects(std::span<const ddi::Rect> rects) {
    // Only the number of rectangles goes into the clear lines; their coordinates cannot be checked
    // from the log.
    return std::to_string(rects.size());
}

class FakeHwlInternalOps final : public HwlInternalOps {
public:
    uint32_t ChooseColorClearPath(const HwlDescribedView&, const std::array<float, 4>&,
                                  std::span<const ddi::Rect>) override {
        // The answer ignores the view, colour and rectangles and is whatever the test has set.
        // ClearColor then logs the path it receives, which shows whether the caller passed the
        // choice on.
        return colorPath;
    }
    void ClearColor(uint32_t path, const HwlDescribedView&, const std::array<float, 4>& color,
                    std::span<const ddi::Rect> rects, HwlListRecorder& list) override {
        Fake(list).Note(Line("ClearColor ", path, " ", color[0], " ", Rects(rects)));
    }
    uint32_t ChooseDepthClearPath(const HwlDescribedView&, uint32_t, float, uint8_t,
                                  std::span<const ddi::Rect>) override {
        return depthPath;
    }
    void ClearDepthStencil(uint32_t path, const HwlDescribedView&, uint32_t flags, float depth, uint8_t stencil,
                           std::span<const ddi::Rect> rects, HwlListRecorder& list) override {
        Fake(list).Note(Line("ClearDepth ", path, " ", flags, " ", depth, " ", stencil, " ", Rects(rects)));
    }
    std::array<uint32_t, 4> ConvertClearValue(const HwlDescribedView&, const std::array<float, 4>& values) override {
        // Converts the first component alone and cuts off the fraction: 0.5 gives 127, 1.0 gives
        // 255. The other three words are 0 whatever the input.
        return {static_cast<uint32_t>(values[0] * 255), 0, 0, 0};
    }
    void ClearUnorderedAccess(const HwlDescribedView&, const HwlUavClearValue& value, std::span<const ddi::Rect> rects,
                              HwlListRecorder& list) override {
        Fake(list).Note(Line("ClearUav ", ToUnderlying(value.kind), " ", Hex{value.values[0]}, " ", Rects(rects)));
    }
    void CopyResource(const HwlSurface& source, const HwlSurface& destination, HwlListRecorder& list) override {
        Fake(list).Note(Line("CopyResource ", Hex{source.gpuAddress}, " ", Hex{destination.gpuAddress}));
    }
    void CopyDepthStencilResource(const HwlSurface& source, const HwlSurface& destination,
                                  HwlListRecorder& list) override {
        Fake(list).Note(Line("CopyDepthStencil ", Hex{source.gpuAddress}, " ", Hex{destination.gpuAddress}));
    }
    void Copy(std::string_view name, const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
              const CopyPoint& point, HwlListRecorder& list) {
        // Shared by the three copy calls, which differ in the leading name only. Each side is
        // written as address/mip/slice/flags, with address and flags in hexadecimal, and a
        // location without a surface shows address 0.
        Fake(list).Note(Line(
            name, " ", Hex{source.surface ? source.surface->gpuAddress : 0}, "/", source.mip, "/", source.slice, "/",
            Hex{source.flags}, " box ", box.x, ",", box.y, ",", box.z, " ", box.width, "x", box.height, "x", box.depth,
            " -> ", Hex{destination.surface ? destination.surface->gpuAddress : 0}, "/", destination.mip, "/",
            destination.slice, "/", Hex{destination.flags}, " at ", point.x, ",", point.y, ",", point.z));
    }
    void CopyRegion(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                    const CopyPoint& point, HwlListRecorder& list) override {
        Copy("CopyRegion", source, box, destination, point, list);
    }
    void CopyPlane(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                   const CopyPoint& point, HwlListRecorder& list) override {
        Copy("CopyPlane", source, box, destination, point, list);
    }
    void CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                   const CopyPoint& point, HwlListRecorder& list) override {
        Copy("CopyOnDma", source, box, destination, point, list);
    }
    void FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t first, uint32_t count,
                      HwlListRecorder& list) override {
        Fake(list).Note(Line("FillMetadata ", Hex{surface.gpuAddress}, " ", Hex{subresource}, " ", first, " ", count));
    }
    void ExpandDepth(const HwlSurface&, uint32_t first, uint32_t last, uint32_t aspects,
                     HwlListRecorder& list) override {
        Fake(list).Note(Line("ExpandDepth ", first, " ", last, " ", aspects));
    }
    void ExpandSurface(uint32_t pass, const HwlSurface&, uint32_t first, uint32_t last,
                       HwlListRecorder& list) override {
        Fake(list).Note(Line("ExpandSurface ", pass, " ", first, " ", last));
    }
    void ExpandFragments(const HwlSurface&, uint32_t first, uint32_t last, HwlListRecorder& list) override {
        Fake(list).Note(Line("ExpandFragments ", first, " ", last));
    }
    // The passes write into the hardware list, which the fakes have none of: they are noted here.
    void QueryPassA(uint32_t count, uint32_t valueCount, std::span<const uint32_t> values, uint64_t source,
                    uint64_t destination, HwlCmdList&) override {
        queryPasses.push_back(Line("QueryPassA ", count, " ", valueCount, " ", FakeHwlCmdList::Words(values), " ",
                                   Hex{source}, " ", Hex{destination}));
    }
    void QueryPassB(uint32_t count, uint32_t units, uint32_t unitMask, uint64_t source, uint64_t destination,
                    bool binary, HwlCmdList&) override {
        queryPasses.push_back(Line("QueryPassB ", count, " ", units, " ", Hex{unitMask}, " ", Hex{source}, " ",
                                   Hex{destination}, " ", binary));
    }
    void ResolveColor(const CopyLocation& source, const CopyLocation& destination, HwlListRecorder& list) override {
        // Unlike the copy lines, this reads both surfaces without a null check, so source and
        // destination must each have one.
        Fake(list).Note(Line("Resolve ", Hex{source.surface->gpuAddress}, " ", Hex{destination.surface->gpuAddress},
                             " ", source.dataFormat, "/", source.kind, " ", destination.dataFormat, "/",
                             destination.kind));
    }

    uint32_t colorPath = 0;
    uint32_t depthPath = 0;
    std::vector<std::string> queryPasses;
};

class FakeChunkPool final : public HwlListPool {
public:
    using HwlListPool::HwlListPool;

    HResult Init() override { return kOk; }
    void Recycle() override { ++recycled; }

    uint32_t recycled = 0;
};

// GPU memory that lives on the process heap, at made-up GPU addresses.
class FakeGpuMemory final : public HwlGpuMemory {
public:
    // Inside the initialisers `request` means the parameter, which hides the member of the same
    // name. The vector is value-initialised, so fresh memory reads as zeros.
    FakeGpuMemory(const HwlMemoryRequest& request, uint64_t address, ddi::AllocationHandle handle)
        : request(request), address_(address), handle_(handle), bytes_(request.size) {}

    uint64_t GpuAddress() const override { return address_; }
    uint64_t Size() const override { return request.size; }
    ddi::AllocationHandle Handle() const override { return handle_; }
    std::byte* Map() override {
        // Counts open maps: Map raises it and Unmap lowers it, so 0 at the end of a test means the
        // calls were paired. Nested maps return the same address, as the bytes never move.
        ++maps;
        return bytes_.data();
    }
    void Unmap() override { --maps; }

    HwlMemoryRequest request;
    int maps = 0;

private:
    uint64_t address_;
    ddi::AllocationHandle handle_;
    std::vector<std::byte> bytes_;
};

// A surface as the layout describes it.
class FakeSurface final : public HwlSurface {
public:
    explicit FakeSurface(const HwlResourceLayout& layout)
        : records(layout.subresources.begin(), layout.subresources.end()) {
        dataFormat = layout.input.dataFormat;
        // Dimension 0 stands for a buffer here, just as in ComputeLayout; other dimensions become
        // images.
        kind = layout.input.dimension == 0 ? HwlSurfaceKind::Buffer : HwlSurfaceKind::Image;
        width = static_cast<uint32_t>(layout.input.width);
        // A height of 0 is taken as 1, and the mip count below likewise, so code that multiplies
        // or loops by them does not come out empty.
        height = std::max(layout.input.height, 1u);
        depth = layout.input.depth;
        mipCount = std::max(layout.input.mipCount, 1u);
        arraySize = layout.input.arraySize;
        sampleCount = layout.input.sampleCount;
        elementCount = width;
        gpuAddress = layout.address;
        // Points the base at the surface's own copy of the records, so the surface does not depend
        // on the storage behind the layout.
        subresources = records;
    }

    std::vector<HwlSubresourceRecord> records;
};

// The context of a device, with fakes for every GPU and a made-up layout computation: a resource takes 64 KiB per
// subresource, and a layout with the reserved flag set in its hint value is a reserved resource of 2 x 2 tiles.
class FakeDeviceContext final : public HwlContextServices {
public:
    static constexpr uint32_t kReservedHint = 0x52;

    FakeDeviceContext(DeviceBase& owner, const DdiAdapter& adapter) : HwlContextServices(owner, adapter) {
        // Fills in the devices before the context can be used. Gpu and Ops rely on this: their
        // unchecked casts hold because fakes are adopted for every index below GpuCount().
        for (uint32_t gpu = 0; gpu < GpuCount(); ++gpu) {
            AdoptGpu(gpu, New<FakeGpuDevice>(gpu).release(), New<FakeHwlInternalOps>().release());
        }
    }

    FakeGpuDevice& Gpu(uint32_t gpu) const { return static_cast<FakeGpuDevice&>(*GpuDevice(gpu)); }
    FakeHwlInternalOps& Ops(uint32_t gpu) const { return static_cast<FakeHwlInternalOps&>(*InternalOps(gpu)); }

    HwlListPool* CreateChunkPool(uint32_t chunkSize, bool bundles, uint32_t gpu) override {
        return New<FakeChunkPool>(*this, chunkSize, bundles, gpu).release();
    }
    HwlStatus CreateMemory(const HwlMemoryRequest& request, UniquePtr<HwlGpuMemory>& out) override {
        std::scoped_lock lock(mutex);
        // Stored before the failure check, so a refused request is listed as well.
        requests.push_back(request);
        if (failMemory) {
            out = nullptr;
            return HwlStatus::OutOfMemory;
        }
        const uint64_t address = nextAddress;
        // Rounds the size up to the next 64 KiB so that memories do not overlap: a request of
        // 0x10001 bytes moves the next address on by 0x20000. A size of 0 does not move it.
        nextAddress += (request.size + 0xFFFF) & ~uint64_t{0xFFFF};
        // Handles start at 1, as the counter is raised first; 0 is never the handle of the first
        // memory.
        out = New<FakeGpuMemory>(request, address, ++handles);
        return HwlStatus::Ok;
    }
    HwlStatus ComputeLayout(uint32_t, HwlResourceLayout& layout) override {
        const HwlLayoutInput& input = layout.input;
        const uint32_t subresources = std::max(input.mipCount, 1u) * std::max(input.arraySize, 1u);
        // A buffer takes its width rounded up to 64 KiB, so 1000 becomes 0x10000. An image with 3
        // mips and 2 slices has 6 subresources and takes 0x60000.
        layout.size = input.dimension == 0 ? (input.width + 0xFFFF) & ~uint64_t{0xFFFF} : uint64_t{subresources} << 16;
        layout.alignment = 0x10000;
        layout.secondAlignment = 0x10000;
        layout.tileIndex = 5;
        std::scoped_lock lock(mutex);
        // A deque leaves its earlier elements in place when one is added at the back, so the
        // records of older layouts stay where they are while new layouts are computed. They live
        // as long as the context.
        auto& records = layoutRecords.emplace_back();
        auto& tiled = tiledRecords.emplace_back();
        // Each mip has half the rows of the one before it.
        const uint32_t levels = std::max(input.mipCount, 1u);
        for (uint32_t i = 0; i < subresources; ++i) {
            // Subresources run through all mips of a slice before the next slice, so `i % levels`
            // is the mip. With 3 levels, index 4 is mip 1 and has 32 rows; from mip 7 on the shift
            // gives 0 and the minimum of 1 applies.
            records.push_back({.offset = uint64_t{i} << 16, .rowPitch = 256, .rows = std::max(64u >> i % levels, 1u)});
        }
        layout.subresources = records;
        // The caller opts in through the hint value. Otherwise the entry added to tiledRecords
        // stays empty, which keeps both deques the same length.
        if (input.hintValue == kReservedHint) {
            layout.reserved = true;
            layout.tileWidth = 128;
            layout.tileHeight = 128;
            const uint32_t mips = std::max(input.mipCount, 1u);
            for (uint32_t i = 0; i < subresources; ++i) {
                const uint32_t mip = i % mips;
                // Mip 0 is 256 by 256 and so covers 2 by 2 tiles of 128. Smaller mips shrink in
                // width and height but keep the full 0x40000 of address space, which makes the
                // start of subresource i simply i times that.
                tiled.push_back({.gpuAddress = uint64_t{i} * 0x40000,
                                 .size = 0x40000,
                                 .width = std::max(256u >> mip, 1u),
                                 .height = std::max(256u >> mip, 1u)});
            }
            layout.tiledSubresources = tiled;
        }
        return HwlStatus::Ok;
    }
    // No other process shares memory with the fake.
    HwlStatus OpenMemory(std::span<const std::byte>, uint32_t, uint32_t, UniquePtr<HwlGpuMemory>& out) override {
        out = nullptr;
        return HwlStatus::MissingData;
    }
    HwlSurface* CreateSurface(const HwlResourceLayout& layout) override { return New<FakeSurface>(layout).release(); }
    // The fake's memory is always resident: the calls are only counted.
    HResult MakeResident(const ResidencyList&, ddi::ResidencyArgs&) override {
        ++residencyCalls;
        return kOk;
    }
    bool TryReserveMemory(uint64_t size) override {
        // Compares with what is left instead of adding first: with the default budget, the largest
        // 64-bit value, `reserved + size` could wrap around. This needs `reserved` to stay within
        // `budget`, so a test should not lower the budget below what is already reserved.
        if (size > budget - reserved) {
            return false;
        }
        reserved += size;
        return true;
    }
    // The sizes are unsigned, so a caller may give back only what TryReserveMemory granted; more
    // would wrap the count.
    void ReleaseReservedMemory(uint64_t size) override { reserved -= size; }
    LockCs& LockA() override { return lockA_; }

    // Queues go on the first free engine of their kind; the universal engine takes any number.
    HwlEngineKind EngineKindForQueue(uint32_t queueFlags) const override {
        // The order decides when several flags are set: direct wins over compute, and compute over
        // copy. With none of the three the kind is None and ChooseEngine answers kNoEngine.
        if (queueFlags & ToUnderlying(ddi::QueueFlag::Direct)) {
            return HwlEngineKind::Universal;
        }
        if (queueFlags & ToUnderlying(ddi::QueueFlag::Compute)) {
            return HwlEngineKind::Compute;
        }
        return queueFlags & ToUnderlying(ddi::QueueFlag::Copy) ? HwlEngineKind::Copy : HwlEngineKind::None;
    }
    uint32_t ChooseEngine(uint32_t gpu, uint32_t queueFlags) override {
        std::scoped_lock lock(mutex);
        // Searches from the lowest engine, with both ends included, and answers kNoEngine when all
        // are in use. The engine is only picked here: until AddEngineUse counts it, the next call
        // offers the same one again.
        auto freeIn = [&](uint32_t first, uint32_t last) {
            for (uint32_t engine = first; engine <= last; ++engine) {
                if (engineUse[gpu][engine] == 0) {
                    return engine;
                }
            }
            return kNoEngine;
        };
        switch (EngineKindForQueue(queueFlags)) {
        case HwlEngineKind::Universal: return kUniversalEngine;
        // Eight compute engines can be in use at once, and two copy engines below; the next queue
        // of that kind gets kNoEngine.
        case HwlEngineKind::Compute: return freeIn(kFirstComputeEngine, kFirstComputeEngine + 7);
        case HwlEngineKind::Copy: return freeIn(kFirstCopyEngine, kFirstCopyEngine + 1);
        case HwlEngineKind::None: break;
        }
        return kNoEngine;
    }
    void AddEngineUse(uint32_t gpu, uint32_t engine) override {
        std::scoped_lock lock(mutex);
        ++engineUse[gpu][engine];
    }
    void RemoveEngineUse(uint32_t gpu, uint32_t engine) override {
        std::scoped_lock lock(mutex);
        --engineUse[gpu][engine];
    }
    HResult UpdateGpuAddresses(const void*, std::span<const ddi::AddressUpdate> batch, bool) override {
        std::scoped_lock lock(mutex);
        // The span is only borrowed for the call, so the batch is copied. One entry per call lets
        // a test see how the updates were grouped.
        updateBatches.emplace_back(batch.begin(), batch.end());
        return kOk;
    }

    // Guards the memory requests and addresses, the layout records, the engine uses and the update
    // batches, which threads may reach at the same time. Reservations are not under it.
    std::mutex mutex;
    std::array<std::array<uint32_t, 11>, kMaxGpus> engineUse{};
    bool failMemory = false;
    uint64_t budget = ~uint64_t{0};
    uint64_t reserved = 0;
    // Starts at 4 GiB, so the upper half of an address is not 0 and code that drops it gives a
    // visibly different result.
    uint64_t nextAddress = 0x100000000;
    ddi::AllocationHandle handles = 0;
    std::vector<HwlMemoryRequest> requests;
    std::deque<std::vector<HwlSubresourceRecord>> layoutRecords;
    std::deque<std::vector<HwlTiledSubresource>> tiledRecords;
    std::vector<std::vector<ddi::AddressUpdate>> updateBatches;
    std::atomic<uint32_t> residencyCalls = 0;

private:
    LockCs lockA_;
};

}  // namespace yub::test
