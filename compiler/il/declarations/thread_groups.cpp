#include "compiler/il/declarations/thread_groups.h"

#include "compiler/il/translator.h"
#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint32_t kDwordBytes = sizeof(uint32_t);

// Takes the sizes that the instruction gives, 1 for the others, and returns their product.
int32_t ReadDimensions(const IlInst& inst, std::array<int32_t, 3>& dimensions) {
    const std::span<const uint32_t> given = inst.TrailingWords();
    uint32_t product = 1;
    for (size_t i = 0; i < dimensions.size(); ++i) {
        const uint32_t size = i < given.size() ? given[i] : 1;
        dimensions[i] = static_cast<int32_t>(size);
        product *= size;
    }
    return static_cast<int32_t>(product);
}

// Where the threads' own storage is not a region, the hardware lays it out.
bool PerThreadStorageIsRegion(const IlTranslator& t) {
    return !t.target.IsVliwGen5();
}

// The accesses give each thread a whole number of vectors, whatever it declares.
uint32_t PerThreadStride(const ThreadGroupDecls& group) {
    return AlignUp(static_cast<uint32_t>(group.localSizePerThread), uint32_t{kNumChannels}) * kDwordBytes;
}

bool IsStructured(const IlInst& inst) {
    return inst.Op() == IlOp::DclStructuredLds || inst.Op() == IlOp::DclStructuredGds;
}

// False for a region that has been declared before.
bool AddRegion(IlTranslator& t, IlMemRegionList& regions, int32_t& totalBytes, ScStatus overflow) {
    const IlInst& inst = t.Inst();
    if (regions.Find(inst.Control())) {
        return false;
    }
    const uint32_t stride = IsStructured(inst) ? inst.TrailingWord(0) : 1;
    const uint64_t size = regions.PaddedSize(uint64_t{stride} * inst.TrailingWords().back());
    const uint64_t limit = uint64_t{kDwordBytes} * t.target.SharedStorageDwords();
    if (size > limit || size + static_cast<uint32_t>(totalBytes) > limit) {
        t.compiler.Abort(overflow);
    }
    regions.Add(inst.Control(), static_cast<uint32_t>(size), stride);
    totalBytes += static_cast<int32_t>(size);
    if (IsStructured(inst) && t.cfg.threadGroup.groupSize != 0) {
        EnsureThreadIdTemp(t);
    }
    return true;
}

// Once the thread total is known. The storage of each thread may have been declared first, and its region has then
// been waiting for a size. Regions declared since then lie after it, so it must be sized where it is, whatever came in
// between.
void CompletePerThreadStorage(IlTranslator& t) {
    ThreadGroupDecls& group = t.cfg.threadGroup;
    if (group.localSizePerThread == 0) {
        return;
    }
    EnsureThreadIdTemp(t);
    if (!t.perThreadRegion) {
        return;
    }
    IlMemRegionList::Region& region = t.ldsRegions.regions[*t.perThreadRegion];
    if (region.size == 0) {
        region.size = PerThreadStride(group) * static_cast<uint32_t>(group.groupSize);
        group.tgsmRegionBytes = static_cast<int32_t>(group.tgsmRegionBytes + region.size);
    }
}

}  // namespace

void DeclareThreadGroup(IlTranslator& t) {
    ThreadGroupDecls& group = t.cfg.threadGroup;
    group.groupSize = ReadDimensions(t.Inst(), group.groupDim);
    CompletePerThreadStorage(t);
}

void DeclareGroupCount(IlTranslator& t) {
    ThreadGroupDecls& group = t.cfg.threadGroup;
    group.totalGroupCount = ReadDimensions(t.Inst(), group.groupCount);
}

void DeclareMaxThreadGroupSize(IlTranslator& t) {
    ScAttemptRow& attempt = t.compiler.AttemptRow();
    attempt.usesThreadGranule = true;
    if (attempt.kind != AttemptKind::KeepsThreadTotal) {
        attempt.threadTotal = AlignUp(t.Inst().TrailingWord(0), static_cast<uint32_t>(t.target.WaveSize()));
    }
    t.cfg.threadGroup.groupSize = static_cast<int32_t>(attempt.threadTotal);
    CompletePerThreadStorage(t);
}

void DeclareLdsPerThread(IlTranslator& t) {
    ThreadGroupDecls& group = t.cfg.threadGroup;
    group.localSizePerThread = static_cast<int32_t>(t.Inst().Control());
    t.InEntry().Emit(IrOp::DeclareResource, IrReg(OperandKind::Lds));
    if (group.groupSize != 0) {
        EnsureThreadIdTemp(t);
    }
    if (PerThreadStorageIsRegion(t)) {
        const uint32_t size = PerThreadStride(group) * group.groupSize;
        t.perThreadRegion = t.ldsRegions.regions.Size();
        t.ldsRegions.Add(0, size, PerThreadStride(group));
        group.tgsmRegionBytes = static_cast<int32_t>(group.tgsmRegionBytes + size);
    }
}

void DeclareLdsRegion(IlTranslator& t) {
    ThreadGroupDecls& group = t.cfg.threadGroup;
    if (!AddRegion(t, t.ldsRegions, group.tgsmRegionBytes, ScStatus::OutOfSharedMemory)) {
        return;
    }
    if (IsStructured(t.Inst())) {
        group.localSizePerThread =
            static_cast<int32_t>(group.localSizePerThread + t.Inst().TrailingWord(0) / kDwordBytes);
    } else {
        ++t.cfg.localUseCount;
    }
}

void DeclareGdsRegion(IlTranslator& t) {
    AddRegion(t, t.gdsRegions, t.cfg.threadGroup.otherRegionBytes, ScStatus::OutOfGlobalSharedMemory);
}

void EnsureThreadIdTemp(IlTranslator& t) {
    if (t.target.HasHardwareThreadIds() || t.threadIdReady) {
        return;
    }
    const IrBuilder b = t.InEntry();
    const IrReg ids = b.NewTemp();
    // A fence of the whole group keeps the counter's phase in x, which its words rewrite in place: no other -1 may
    // share the register.
    b.Mov(ids.X(), -1)->SetFlag(InstFlag::Immovable);
    // Making an id appends its computation to the entry block, which must come before the read.
    const IrReg group = t.cfg.valueTable->GetOrCreate(OperandKind::FlatGroupId, 0);
    b.And(ids.Y(), group.X(), SharedZero(t.cfg));
    const IrReg thread = t.cfg.valueTable->GetOrCreate(OperandKind::FlatThreadIdInGroup, 0);
    b.And(ids.Z(), thread.X(), t.target.WaveSize() - 1);
    t.threadIdReady = true;
    t.threadIdTemp = ids.number;
}

IrSrc SharedZero(ScCfg& cfg) {
    if (!cfg.sharedZeroInst) {
        ScValueTable& table = *cfg.valueTable;
        cfg.sharedZeroInst = table.Insert(OperandKind::Literal, table.NewLiteralNumber())->FirstDef();
        cfg.sharedZeroInst->EditPayload().literal.components.fill(LiteralComponent::Int(0));
        cfg.sharedZeroInst->SetFlag(InstFlag::Immovable);
    }
    return IrReg(cfg.sharedZeroInst->GetDst()).X();
}

}  // namespace yub::sc
