// A geometry shader stores each output as it is written, at the place of the vertex that it is going to emit next.

#include "compiler/containers/arena_std.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "compiler/passes/structure/builders.h"

namespace yub::sc {
namespace {

using StreamMask = uint32_t;

constexpr int kAddressSrc = 2;
// An address outside every ring, so that a store to it is dropped.
constexpr uint32_t kBeyondRing = 0xFFF00000;

bool IsEmit(const ScInst& inst) {
    return inst.Is(IrOp::EmitVertex, IrOp::EmitThenCut);
}

bool IsStore(const ScInst& inst) {
    return inst.Is(IrOp::StoreGeometryOutput);
}

bool IsIndexed(const ScInst& store) {
    return store.srcCount >= kAddressSrc;
}

StreamMask StreamOf(const ScInst& emit) {
    return 1u << emit.Payload().io.stream;
}

// The streams that the next emit can be of, on entering each block.
class NextEmits {
public:
    explicit NextEmits(ScCfg& cfg) : onEntry_(cfg.compiler.GetPassArena()) {
        for (const ScInst* emit : CollectInsts(cfg, IsEmit) | std::views::reverse) {
            first_[emit->block->id] = StreamOf(*emit);
            anywhere_ |= StreamOf(*emit);
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (const ScBlock* block = cfg.LastBlock(); block; block = block->prev) {
                const StreamMask streams = first_[block->id] ? first_[block->id] : After(*block);
                changed |= std::exchange(onEntry_[block->id], streams) != streams;
            }
        }
    }

    StreamMask After(const ScBlock& block) {
        StreamMask streams = block.IsCallBlock() || block.IsSubrExit() ? anywhere_ : 0;
        for (const ScBlock* succ : block.succs) {
            streams |= onEntry_[succ->id];
        }
        return streams;
    }

private:
    ArenaUnorderedMap<uint32_t, StreamMask> onEntry_;
    ArenaUnorderedMap<uint32_t, StreamMask> first_{onEntry_.get_allocator()};
    StreamMask anywhere_ = 0;
};

// Leaves one store for each of the streams that has the register.
void AssignStore(ScInst& store, StreamMask streams, const McTarget& target) {
    for (uint32_t number = 0; number < kStreamCount; ++number) {
        const OutputStream& stream = target.shader.streams[number];
        const bool wanted = IsIndexed(store) ? stream.maxReg >= 0 : stream.HasReg(store.Payload().io.declaredNumber);
        if (wanted && (streams >> number) & 1) {
            InstCursor::Before(store).Place(store.Clone())->EditPayload().io.stream = static_cast<int32_t>(number);
        }
    }
    EraseInst(store);
}

// Straight-line code that emits more vertices than the maximum: the emits past it are dropped, so their stores must be.
bool EmitsPastTheMaximum(ScCfg& cfg) {
    return CollectInsts(cfg, IsEmit).Size() > cfg.geometry.chainLimit;
}

// A ring in LDS holds vertex after vertex, and is addressed in registers. One in memory holds each channel of all the
// vertices together, and is addressed in bytes.
class VertexCounter {
public:
    explicit VertexCounter(ScCfg& cfg)
        : cfg_(cfg),
          target_(cfg.Target().AsMachine()),
          maxVertices_(cfg.geometry.chainLimit),
          limited_(cfg.flags.HasAny({CfgFlag::EmitsInsideIf, CfgFlag::EmitsInsideLoop}) || EmitsPastTheMaximum(cfg)) {
        if (limited_ && target_.SingleUsedStream() < 0) {
            allStreams_ = NewCounter();
        }
        if (limited_ && cfg.compiler.IsFlagOn(Option::LimitEmittedVertices)) {
            emits_ = NewCounter();
        }
        for (IrChannel& position : positions_) {
            position = NewCounter();
        }
    }

    void AddressStore(ScInst& store) const {
        const IrChannel position = positions_[store.Payload().io.stream];
        const uint32_t regStride = target_.GeometryRingsInLds() ? 1 : kNumChannels * VertexStride(0) * maxVertices_;
        InstCursor at = InstCursor::Before(store);
        IrChannel address;
        if (!IsIndexed(store)) {
            address = at.Compute(IrOp::AddI32, {position, store.Payload().io.declaredNumber * regStride});
        } else if (const IrSrc reg = IrSrc(store.Src(kAddressSrc)).X(); target_.GeometryRingsInLds()) {
            address = at.Compute(IrOp::AddI32, {reg, position});
        } else {
            address = at.Compute(IrOp::MadU24, {reg, regStride, position});
        }
        store.srcCount = kAddressSrc;
        RebindSrc(store, kAddressSrc, address);
    }

    void CountEmit(ScInst& emit) const {
        const int32_t stream = emit.Payload().io.stream;
        if (emits_) {
            ReturnOnceFull(emit);
        }
        if (allStreams_) {
            const IrChannel hasRoom = InstCursor::Before(emit).Compute(IrOp::CmpGtU32, {maxVertices_, *allStreams_});
            RebindSrc(emit, ++emit.srcCount, hasRoom);
        }
        InstCursor at = InstCursor::After(emit);
        if (limited_) {
            StopStoresOnceFull(at, stream);
        }
        for (const std::optional<IrChannel>& counter : {allStreams_, emits_}) {
            if (counter) {
                at.Emit(IrOp::AddI32, *counter, {*counter, 1});
            }
        }
        at.Emit(IrOp::AddI32, positions_[stream], {positions_[stream], VertexStride(stream)});
    }

private:
    IrChannel NewCounter() const { return IrBuilder(cfg_, cfg_.entryBlock).Compute(IrOp::Mov, {0.0f}); }

    uint32_t VertexStride(int32_t stream) const {
        return target_.GeometryRingsInLds() ? target_.StreamRegCount(stream) : uint32_t{sizeof(uint32_t)};
    }

    void StopStoresOnceFull(InstCursor& at, int32_t stream) const {
        const uint32_t last = (maxVertices_ - 1) * (allStreams_ ? 1 : VertexStride(stream));
        const IrChannel hasRoom = at.Compute(IrOp::CmpGtU32, {last, allStreams_.value_or(positions_[stream])});
        for (const IrChannel& position : positions_) {
            at.Emit(IrOp::SelectEqI32, position, {hasRoom, kBeyondRing, position});
        }
    }

    void ReturnOnceFull(ScInst& emit) const {
        ScBlock* block = emit.block;
        ScBlock* succ = block->GetSucc(0);
        if (!succ) {
            return;
        }
        ScBlock* test = InsertSimpleAfter(block, succ);
        ScBlock* full = InsertSimpleAfter(test, succ);
        ScBlock* rest = InsertSimpleAfter(full, succ);
        while (emit.block != rest) {
            ScInst* moved = block->LastInst();
            moved->RemoveFromList();
            rest->PrependInst(moved);
        }

        ScInst* exit = IrBuilder(cfg_, full).Emit(IrOp::NestedReturn);
        exit->EditPayload().immediate = emit.Payload().immediate;
        cfg_.returnPoints.PushBack(exit);

        const IrBuilder b(cfg_, test);
        ScInst* cond = b.Make(IrOp::IfValue, {}, {b.Compute(IrOp::CmpGtU32, {maxVertices_, *emits_})});
        cond->EditPayload().condition = CompareCondition::Zero;
        WrapInIf(test, full, cond);
    }

    ScCfg& cfg_;
    const McTarget& target_;
    const uint32_t maxVertices_;
    const bool limited_;  // Only the run tells whether the shader keeps to its maximum.
    std::array<IrChannel, kStreamCount> positions_;
    std::optional<IrChannel> allStreams_;  // The vertices so far, where several streams share the maximum.
    std::optional<IrChannel> emits_;       // The same, where the shader is to end at the maximum.
};

}  // namespace

void AssignStoresToStreams(ScCfg& cfg) {
    NextEmits next(cfg);
    for (ScBlock* block : cfg.Blocks()) {
        StreamMask streams = next.After(*block);
        for (ScInst* inst : block->Snapshot(cfg.compiler.GetPassArena()) | std::views::reverse) {
            if (IsEmit(*inst)) {
                streams = StreamOf(*inst);
            } else if (IsStore(*inst)) {
                AssignStore(*inst, streams, cfg.Target().AsMachine());
            }
        }
    }
}

void CountEmittedVertices(ScCfg& cfg) {
    const VertexCounter counter(cfg);
    for (ScInst* inst : CollectInsts(cfg, [](const ScInst& inst) { return IsStore(inst) || IsEmit(inst); })) {
        IsStore(*inst) ? counter.AddressStore(*inst) : counter.CountEmit(*inst);
    }
}

}  // namespace yub::sc
