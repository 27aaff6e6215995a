// Lays out each call's side of the values passed on the stack: a frame of its own at the top of the caller's call
// area, with the caller's copy of each value as far below the frame's top as the callee's object lies below the top of
// its incoming area. The callee's stack pointer at entry is the caller's once the caller's frame is allocated, so both
// reach the same bytes. Narrow calls also become indirect ones, each with a signature of its own.

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/calls/call_lowering.h"

namespace yub::sc {
namespace {

constexpr uint32_t kFirstArgumentSrc = 2;
constexpr uint32_t kFirstResultDst = 1;
constexpr uint32_t kCodeAddressBytes = 2 * TypeSizeInBytes(McOperandKind::VirtualScalar);

class CallFrame {
public:
    CallFrame(McFunc& func, McStackObject& callArea) : func_(func), callArea_(callArea) {}

    // `copy` is the caller's, `callee` the callee's object of one value.
    void Place(McStackObject& copy, const McStackObject& callee) {
        if (!frame_) {
            frame_ = func_.NewStackObject();
            frame_->kind = McStackObjectKind::CallFrame;
            frame_->offset = 0;
            frame_->downward = true;
            callArea_.AddChild(frame_);
        }
        copy.alignment = std::max(copy.alignment, callee.alignment);
        frame_->alignment = std::max(frame_->alignment, copy.alignment);
        callArea_.alignment = std::max(callArea_.alignment, copy.alignment);
        copy.offset = callee.TopOffset();
        copy.downward = true;
        frame_->AddChild(&copy);
        const uint64_t extent = copy.TopOffset() + copy.size;
        frame_->size = std::max(frame_->size, extent);
        callArea_.size = std::max(callArea_.size, extent);
    }

private:
    McFunc& func_;
    McStackObject& callArea_;
    McStackObject* frame_ = nullptr;
};

}  // namespace

void CallLowering::LayoutCallFrames() {
    for (McBlock* block : func_.Blocks()) {
        McInst* call = block->LastInst();
        if (!call || !call->IsTerminator() || !call->Is(McOp::Call)) {
            continue;
        }
        McFuncSignature* callee = CalleeOf(*call);
        if (compiler_.IsFlagOn(Option::NarrowCalls) && call->SrcKind(0) == McOperandKind::BlockRef) {
            McBuilder b = McBuilder::Before(call);
            const McValue target =
                b.EmitTo(McDst::Scalar(kCodeAddressBytes), McOp::LabelAddrOf, McValue(call->GetSrc(0)));
            call->AssignSrc(0, target);
            if (callee->status != McFuncSignature::Status::FilledForCallSite) {
                callee->FillCallRegSets();
                callee->status = McFuncSignature::Status::FilledForCallSite;
            }
            callee = callee->Clone();
            call->SetSrc1ObjectRef(callee);
            block->UnlinkCallSite();
        }

        CallFrame frame(func_, *block->Routine()->signature->callArea);
        for (uint32_t m = 0; m < callee->rets.Size(); ++m) {
            const McArgRecord& ret = *callee->rets[m];
            McStackObject* copy =
                kFirstResultDst + m < call->NumDsts() ? ObjectOf(call->Dsts()[kFirstResultDst + m]) : nullptr;
            if (ret.place == McValuePlace::Stack && copy) {
                frame.Place(*copy, *ret.stackObject);
            }
        }
        for (uint32_t k = 0; k < callee->args.Size(); ++k) {
            const McArgRecord& arg = *callee->args[k];
            McStackObject* copy = ObjectOf(call->GetSrc(kFirstArgumentSrc + k));
            if (arg.place == McValuePlace::Stack && copy) {
                frame.Place(*copy, *arg.stackObject);
            }
        }
    }
}

}  // namespace yub::sc
