// The sources that tie an instruction to the state it depends on: the discards before it, and the tables that its
// constants and descriptors come from.

#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/setup_steps.h"

namespace yub::sc {
namespace {

// Untyped literals that stand for a constant buffer, whose number is in the upper half, and for the boolean constants.
constexpr uint32_t kConstBufferCode = 20;
constexpr uint32_t kBoolConstantsCode = 21;

// Picks what a discard must come before: work whose effect leaves the shader, and operations that
// look at the set of active lanes, which a discard makes smaller.
bool DependsOnKills(const ScInst& inst) {
    using enum OpFlag;
    return inst.HasOpFlag(Export, GeometryOutput, UavWrite, GdsReturn, GdsWrite) || inst.IsGKindStore() ||
           inst.IsAppendConsume() || inst.Is(IrOp::Ballot) ||
           (inst.Is(IrOp::CountLowerLanes) && inst.Src(1).kind == OperandKind::ActiveMask);
}

// Makes the discard a reader of each UAV, so that a write placed before it stays before it.
// Otherwise a lane could be discarded before its write had happened. Private UAVs are left out.
void OrderAfterUavWrites(ScCfg& cfg, ScInst& kill) {
    cfg.uavDecls.ForEach([&](uint32_t view, const ResourceDecl& decl) {
        const auto uav = static_cast<int32_t>(view);
        // The records above the declared views describe those that are chosen at run time.
        const bool exists = uav < cfg.Target().Limits().uavCount
                                ? decl.layout != ResourceLayout::Undeclared
                                : cfg.valueTable->Find(OperandKind::Uav, uav) != nullptr;
        if (exists && decl.accessMode != kPrivateUav) {
            PushBoundSrc(kill, cfg.valueTable->GetOrCreate(OperandKind::Uav, uav));
        }
    });
}

// True for reads that give their resource by slot number and so still need a descriptor loaded.
// UAVs are excluded, as are accesses whose descriptor is already a value or an address.
bool NamesResource(const ScInst& inst) {
    const bool readsBuffer = IsInRange(inst.Opcode(), IrOp::BufferLoadFormat, IrOp::BufferLoadStructuredIndexed) ||
                             IsBufferInfoOp(inst.Opcode());
    const bool readsImage = inst.HasOpFlag(OpFlag::TextureUnit) && inst.Payload().resource.sampler;
    return (readsBuffer || readsImage) && !inst.HasResourceFlag(ResourceFlag::Uav) &&
           !inst.flags.HasAny({InstFlag::DescriptorIsValue, InstFlag::DescriptorIsAddress});
}

// The listed operations are ruled out by opcode, because a sampler record in the payload does not
// by itself mean that a sampler descriptor is needed.
bool TakesSampler(const ScInst& inst) {
    using enum IrOp;
    return inst.HasOpFlag(OpFlag::ReadsResource) && inst.Payload().resource.sampler &&
           !inst.Is(ImageLoadMip, ImageLoadMipIndexed, LoadSampleMap, LoadSampleMapIndexed, BufferInfo,
                    BufferInfoIndexed);
}

class DescriptorBinder {
public:
    // Building the binder already declares both tables, so they are present even if no instruction
    // turns out to need them.
    explicit DescriptorBinder(ScCfg& cfg)
        : cfg_(cfg),
          target_(cfg.Target().AsMachine()),
          samplerTable_(DeclaredBuffer(kSamplerTableBuffer)),
          resourceTable_(DeclaredBuffer(kResourceTableBuffer)) {}

    void Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            if (auto* header = block->As<ScIfHeader>(); header && header->IsShortIf()) {
                // Fetched before the rebind, which overwrites source 1 and drops this use. Pushing
                // it back keeps the condition registered as a reader of the constant, although its
                // first source is now only a code.
                ScOperand* constant = header->cond->SrcValue(1);
                RebindSrc(*header->cond, 1, LiteralComponent::Untyped(kBoolConstantsCode));
                PushBoundSrc(*header->cond, constant);
            }
            for (ScInst* inst : block->Insts()) {
                Visit(*inst);
            }
        }
        // Has to follow the walk, since ownCounters_ is complete only once every block has been
        // visited.
        OrderCountersAtFences();
    }

private:
    void Visit(ScInst& inst) {
        if (inst.Is(IrOp::LoopIndex) && inst.DstKind() == OperandKind::ConstLoopIndexed) {
            PushBoundSrc(inst, DeclaredBuffer(target_.ConstFileBuffer()));
        } else if (inst.Is(IrOp::DeclareResource) && inst.DstKind() == OperandKind::ConstBuffer) {
            NameBuffer(inst, inst.DstNumber());
        } else if (inst.Is(IrOp::ImmediateConstants) && inst.DstKind() == OperandKind::ImmediateConstBuffer) {
            NameBuffer(inst, target_.ImmediateConstBuffer());
        } else if (inst.Is(IrOp::LoadConstant) && inst.Src(1).kind == OperandKind::ConstBuffer) {
            // Called only for its side effect: the buffer gets a declaration if nothing defines it
            // yet.
            DeclaredBuffer(inst.Src(1).number);
        } else if (NamesResource(inst)) {
            LoadDescriptors(inst);
        } else if (inst.IsAppendConsume() && inst.Payload().counter.ordered) {
            WriteOwnCounter(inst);
        } else if (inst.Is(IrOp::LoadDescriptor) && !target_.UsesDescriptorLayout()) {
            IndexTable(inst);
        }
    }

    static void NameBuffer(ScInst& declaration, int32_t buffer) {
        // Setting the count to 1 drops any further sources, so naming a declaration again gives
        // the same two: the code and its own destination. Buffer 3 is encoded as 3 << 16 | 20,
        // which is 0x30014.
        declaration.srcCount = 1;
        RebindSrc(declaration, 1, LiteralComponent::Untyped(static_cast<uint32_t>(buffer) << 16 | kConstBufferCode));
        PushBoundSrc(declaration, declaration.GetDst());
    }

    ScOperand* DeclaredBuffer(int32_t number) {
        ScOperand* buffer = cfg_.valueTable->GetOrCreate(OperandKind::ConstBuffer, number);
        // A buffer that already has a definition is returned as it is, so repeated calls add no
        // second declaration.
        if (!buffer->FirstDef()) {
            ScInst* last = cfg_.entryBlock->As<ScEntryBlock>()->declPoint;
            // Passes the pseudo instructions that follow the declaration point, so that the new
            // declaration lands behind them. The test of next->next keeps the walk from stepping
            // onto the last node of the list.
            while (last->next->next && last->next->HasFlag(InstFlag::Pseudo)) {
                last = last->next;
            }
            NameBuffer(*InstCursor::After(*last).Emit(IrOp::DeclareResource, buffer, {}), number);
        }
        return buffer;
    }

    void LoadDescriptors(ScInst& access) {
        const ResourcePayload& resource = access.Payload().resource;
        // The resource descriptor is pushed before the sampler descriptor, so an access that takes
        // both has them at the end of its sources in that order.
        LoadDescriptor(access, resourceTable_, resource.number, access.opInfo->ResourceSrcIndex(access),
                       access.HasFlag(InstFlag::NonUniformResource));
        if (TakesSampler(access)) {
            LoadDescriptor(access, samplerTable_, resource.sampler->samplerNumber,
                           access.opInfo->SamplerSrcIndex(access), access.HasFlag(InstFlag::NonUniformSampler));
        }
    }

    // With a descriptor layout it is the lowering that applies an index.
    void LoadDescriptor(ScInst& access, ScOperand* table, int32_t slot, int indexSrc, bool nonUniform) {
        InstCursor at = InstCursor::Before(access);
        IrSrc element = slot;
        const bool indexed = indexSrc != ScOpInfo::kNoSource && !target_.UsesDescriptorLayout();
        if (indexed) {
            // The element is the index plus the slot, so index 2 on slot 4 reads element 6.
            // Without an index the slot is used directly as a literal.
            element = at.Compute(IrOp::AddI32, {IrSrc(access.Src(indexSrc)).X(), slot});
        }
        ScInst* load = at.Emit(IrOp::LoadConstant, at.NewTemp(), {table, element});
        load->EditPayload().resource.number = table->number;
        // Read by one index for all lanes, unless the lanes may differ: then the access reads it, lane by lane.
        load->SetFlag(InstFlag::NonUniformResource, indexed && nonUniform);
        // The access reads the loaded value as an extra source, which keeps the load alive and
        // ahead of it.
        PushBoundSrc(access, load->GetDst());
    }

    // A counter that its view names keeps a state of its own, which its result is then read from.
    void WriteOwnCounter(ScInst& step) {
        ScOperand* own = cfg_.valueTable->GetOrCreate(OperandKind::Gds, step.Payload().resource.number);
        // Nothing needs to move if the step already writes its own state. Otherwise the readers
        // are redirected and the reference is taken off the shared value before the new
        // destination is set, so that both values' references stay right.
        if (ScOperand* shared = step.GetDst(); shared != own) {
            if (shared) {
                ReadResultFrom(step, *shared, *own);
                shared->RemoveRef(&step);
            }
            step.SetDst(own);
            own->AddRef(&step);
        }
        // Several steps on one view share the same value, which is recorded once.
        if (std::ranges::find(ownCounters_, own) == ownCounters_.end()) {
            ownCounters_.PushBack(own);
        }
        // The step changes the counter whether or not its result is read, so it is pinned in place
        // and made a root.
        step.SetFlag(InstFlag::Immovable);
        step.MakeRoot();
    }

    // The readers of what the step wrote, up to the next write of the same value.
    static void ReadResultFrom(const ScInst& step, ScOperand& shared, ScOperand& own) {
        // Stays within the step's block and ends at the last node, which has no successor, or at
        // the next instruction that writes the shared value.
        for (ScInst* reader = step.next; reader && reader->next && reader->GetDst() != &shared; reader = reader->next) {
            for (int i : reader->SrcIndices()) {
                if (reader->SrcValue(i) == &shared) {
                    // Only the value is swapped. The reader keeps its swizzle and so picks the
                    // same channels as before.
                    RebindSrc(*reader, i, IrSrc(&own, reader->Src(i).swizzle));
                }
            }
        }
    }

    // A fence that orders the global share waits for every counter, whichever state it keeps.
    void OrderCountersAtFences() {
        // Without such counters there is nothing to add, and the search through the whole program
        // is skipped.
        if (ownCounters_.Empty()) {
            return;
        }
        const auto ordersShare = [](const ScInst& inst) {
            return inst.Is(IrOp::Fence) && inst.Payload().sync.Has(SyncFlag::Gds);
        };
        for (ScInst* fence : CollectInsts(cfg_, ordersShare)) {
            for (ScOperand* counter : ownCounters_) {
                // A fence may already read a counter, and a second source for it would add no
                // ordering.
                if (std::ranges::none_of(fence->SrcIndices(), [&](int i) { return fence->SrcValue(i) == counter; })) {
                    PushBoundSrc(*fence, counter);
                }
            }
        }
    }

    // The binding source holds the first slot of a range in x, and the index within it in y.
    void IndexTable(ScInst& load) {
        const int index = load.opInfo->SrcIndexC(load);
        const IrSrc binding = load.Src(index);
        // The sum replaces the pair, so a range that starts at 8 with index 3 becomes the single
        // slot 11.
        RebindSrc(load, index, InstCursor::Before(load).Compute(IrOp::AddI32, {binding.X(), binding.Y()}));
        // The kind of descriptor being loaded decides which table the load depends on. Other kinds
        // get no table.
        if (load.DstKind() == OperandKind::SamplerDescriptor) {
            PushBoundSrc(load, samplerTable_);
        } else if (load.DstKind() == OperandKind::ImageDescriptor || load.DstKind() == OperandKind::BufferDescriptor) {
            PushBoundSrc(load, resourceTable_);
        }
    }

    // Members are initialised in the order declared here. DeclaredBuffer uses cfg_ while the two
    // tables are being set, so cfg_ must stay ahead of them.
    ScCfg& cfg_;
    const McTarget& target_;
    ScOperand* const samplerTable_;
    ScOperand* const resourceTable_;
    ArenaVector<ScOperand*> ownCounters_{cfg_.compiler.GetPassArena()};
};

}  // namespace

// Orders discards against side effects purely through added sources. A discard reads the UAV
// values, and the dependent instructions of a pixel shader read the Kill value, so neither can
// drift past the other.
void OrderKills(ScCfg& cfg) {
    const bool isPixelShader = cfg.compiler.Stage() == ShaderStage::Pixel;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->HasOpFlag(OpFlag::Kill) && inst->DstKind() == OperandKind::Kill) {
                // Reading its own destination links each discard to the one before it, so that
                // they form a chain.
                PushBoundSrc(*inst, inst->GetDst());
                OrderAfterUavWrites(cfg, *inst);
            } else if (isPixelShader && DependsOnKills(*inst)) {
                PushBoundSrc(*inst, cfg.valueTable->GetOrCreate(OperandKind::Kill, 0));
            }
        }
    }
}

void AddDescriptorOperands(ScCfg& cfg) {
    DescriptorBinder(cfg).Run();
}

}  // namespace yub::sc
