// The life of a command list: creation, reset, close and destruction, the link to its allocator and the sticky error.

#include "driver/device/command_list/command_list.h"
#include "support/bits.h"

#include <bit>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/objects/command_allocator.h"
#include "driver/pipeline/pipeline_record.h"

namespace yub {
namespace {

// Builds a command list around a hardware list, restarts it on a given allocator, closes it and
// frees it. Creation makes the object, then Init picks the engine, creates the hardware list from
// the allocator's pool and attaches the list to the allocator. Reset and Close keep that
// attachment in step with allocator_, which is null between a close and the next reset. The first
// error met while recording stays in stickyError_ until Close hands it to the runtime.
constexpr uint32_t kNoEngineForFlags = 3;

void HandOverTable(const HwlContextServices& context, const ddi::CreateCommandListArgs& args) {
    const DdiDevice& device = context.Owner().Device();
    if (const ddi::CoreCallbacks* core = device.CoreCallbacks()) {
        core->setCommandListTable(args.runtimeList, context.Adapter().CommandListTableHandle(args.type));
    }
}

}  // namespace

uint32_t EngineForQueueFlags(const HwlContextServices& context, uint32_t queueFlags) {
    const HwlEngineKind kind = context.EngineKindForQueue(queueFlags);
    return kind == HwlEngineKind::None ? kNoEngineForFlags : ToUnderlying(kind);
}

CommandList* CreateCommandListObject(HwlContextServices& context, const ddi::CreateCommandListArgs& args) {
    UniquePtr<CommandList> list;
    uint32_t gpu = 0;
    if (context.GpuOfNodeMask(args.nodeMask, gpu)) {
        list = New<CommandList>(context, args);
        if (list && Failed(list->Init())) {
            // Destroy rather than a plain delete: the defaulted destructor neither releases the
            // hardware list nor detaches the allocator, and Init can fail after both are in place.
            list.release()->Destroy();
        }
    }
    HandOverTable(context, args);
    return list.release();
}

CommandList::CommandList(HwlContextServices& context, const ddi::CreateCommandListArgs& args)
    : context_(context),
      gpuDevice_(nullptr),
      runtimeHandle_(args.runtimeList),
      type_(args.type),
      keptWords_{args.keptWords[0], args.keptWords[1]},
      queueFlags_(args.queueFlags),
      flags_(args.flags) {
    // A mask without bits means the first GPU; creation refuses GPUs that the adapter lacks.
    node_ = args.nodeMask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(args.nodeMask));
    allocator_ = args.allocator ? *static_cast<CommandAllocator**>(args.allocator.pointer) : nullptr;
    gpuDevice_ = context.GpuDevice(node_);
}

CommandList::~CommandList() = default;

HResult CommandList::Init() {
    const uint32_t engine = EngineForQueueFlags(context_, queueFlags_);
    // Checked before the cast to a list type below: engines 0 to 2 are usable, and 3 means that
    // the flags name none.
    if (engine >= kNoEngineForFlags || !gpuDevice_ || !allocator_) {
        return kFail;
    }
    const HwlRecorderDesc desc = {.pool = allocator_->Pool(node_),
                                  .initMode = IsBundle() ? 1u : 0u,
                                  .listType = static_cast<HwlListType>(engine)};
    hwList_ = gpuDevice_->CreateCmdList(desc);
    if (!hwList_) {
        return kFail;
    }
    AllocatorAttachList(*allocator_, this);
    // A failure here leaves the hardware list made and the allocator attached; the creator's call
    // to Destroy undoes both.
    YUB_RETURN_IF_FAILED(hwList_->Begin());
    State(BindPoint::Graphics).signature = nullptr;
    State(BindPoint::Compute).signature = nullptr;
    depthStencilView_ = nullptr;
    UpdateMarkersFlag();
    return kOk;
}

void CommandList::UpdateMarkersFlag() {
    const bool kept =
        (hwList_->Capabilities() & HwlListRecorder::kCapabilityChaining) != 0 && context_.Settings().commandListMarkers;
    // The flag can only be dropped here, not added, so Reset stores the caller's flags first and
    // then filters them again.
    if (!kept) {
        flags_ &= ~ddi::kListFlagMarkers;
    }
}

void CommandList::DetachAllocator() {
    if (allocator_) {
        AllocatorAttachList(*allocator_, nullptr);
    }
}

// The allocator must not be null. After a close the detach does nothing, as allocator_ is already
// null; for a list still open it unhooks the old allocator first.
void CommandList::Reset(CommandAllocator* allocator, uint32_t keptWord, uint32_t flags) {
    DetachAllocator();
    allocator_ = allocator;
    AllocatorAttachList(*allocator_, this);
    keptWords_ = {keptWord, 0};
    flags_ = flags;
    ClearState();
    // The reset clears the sticky error, but a hardware list that could not start again is reported at close.
    stickyError_ = kOk;
    if (const HResult result = hwList_->Reset(allocator_->Pool(node_)); Failed(result)) {
        SetError(result);
    }
    UpdateMarkersFlag();
    chained_ = false;
}

void CommandList::Close() {
    // Root arguments set after a bundle's last draw or dispatch are still only marked dirty; they
    // go into its hardware list before that closes.
    if (IsBundle() && pipeline_) {
        if (pipeline_->Graphics(node_)) {
            ApplyGraphicsRootArguments(pipeline_->flags & PipelineRecord::kStageFlags);
        }
        ApplyComputeRootArguments();
    }
    // A list that cannot be closed cannot run: that is reported like a recording error, unless one came first.
    if (const HResult result = hwList_->Close(); Failed(result) && stickyError_ == kOk) {
        stickyError_ = result;
    }
    DetachAllocator();
    // With the pointer cleared, a later Reset or Destroy cannot detach an allocator that has moved
    // on to another list.
    allocator_ = nullptr;
    if (stickyError_ != kOk) {
        if (const ddi::CoreCallbacks* core = context_.Owner().Device().CoreCallbacks()) {
            core->setCommandListError(runtimeHandle_, stickyError_);
        }
    }
}

void CommandList::Destroy() {
    if (hwList_) {
        std::exchange(hwList_, nullptr)->Release();
    }
    DetachAllocator();
    Delete(this);
}

void CommandList::SetError(HResult error) {
    if (stickyError_ == kOk) {
        stickyError_ = error;
    }
}

bool CommandList::RecordsDrawState() const {
    return hwList_->Stream() == HwlStream::Draw;
}

bool CommandList::IsCopyList() const {
    return hwList_->Stream() == HwlStream::Copy;
}

}  // namespace yub
