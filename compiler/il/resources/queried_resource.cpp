/*
 * Decodes the current query instruction into a resource number, an optional index and a
 * description, and builds query instructions from them. The constructor reads the instruction's
 * words, resolves the index and then flushes what is queued, so it can emit code. The static
 * IsKnown reads only instruction words and declarations, which lets a caller give up before any
 * source is resolved.
 */
#include "compiler/il/resources/queried_resource.h"

#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

ScResourceDesc DeclarationOf(const IlTranslator& t, uint32_t number, bool isUav) {
    if (isUav) {
        const ResourceDecl uav = t.cfg.uavDecls.ValueAt(number);
        return {.dimension = uav.dimension, .strideDwords = uav.strideDwords, .layout = uav.layout};
    }
    return t.IsResourceDeclared(number) ? t.cfg.resourceTable[number] : ScResourceDesc();
}

// The word after the instruction's flags and second word, where an indexed query keeps its dimension.
const uint32_t* FirstControlWord(const IlInst& inst) {
    return inst.ControlWords().data() + inst.HasFlagsWord() + inst.Get(il::inst::kHasSecondWord);
}

bool HasDimensionWord(const IlInst& inst) {
    return inst.HasIndexSource() && inst.Op() != IlOp::BufferInfo;
}

uint32_t ResourceNumberOf(const IlInst& inst) {
    // The resource word comes after the dimension word if there is one, so the bool serves as its
    // offset: 1 for an indexed query other than BufferInfo, otherwise 0.
    return il::sample::flags::kHasResourceWord.Get(inst.FlagsWord()) ? FirstControlWord(inst)[HasDimensionWord(inst)]
                                                                     : inst.Get(il::query::kResource);
}

}  // namespace

bool QueriedResource::IsKnown(const IlTranslator& t) {
    const IlInst& inst = t.Inst();
    return inst.HasIndexSource() ||
           DeclarationOf(t, ResourceNumberOf(inst), il::sample::flags::kIsUav.Get(inst.FlagsWord())).layout !=
               ResourceLayout::Undeclared;
}

QueriedResource::QueriedResource(IlTranslator& t) {
    using namespace il::sample::flags;
    const IlInst& inst = t.Inst();
    const uint32_t flags = inst.FlagsWord();
    const uint32_t* word = FirstControlWord(inst);
    const bool hasDimensionWord = HasDimensionWord(inst);
    const uint32_t ilNumber = ResourceNumberOf(inst);

    number = static_cast<int32_t>(ilNumber);
    isUav = kIsUav.Get(flags);
    indexFlags = IndexFlagsOf(flags);
    desc = DeclarationOf(t, ilNumber, isUav);
    if (hasDimensionWord) {
        desc.dimension = il::memory::format::kDimension.Get(*word);
    }
    // The VLIW words read the size of a view by its number alone.
    if (isUav && inst.HasIndexSource() && !t.IsMachine()) {
        t.compiler.Abort(ScStatus::UnsupportedInstruction);
    }
    if (inst.HasIndexSource()) {
        // The index follows the opcode's own sources: if the opcode has one, source 0, the index
        // is source 1.
        index = t.ResolveSource(GetIlOpShape(inst.Op()).srcCount);
    }
    // Must precede the copy, which may read what the queued instructions compute. It runs without
    // an index too, for sources that the caller has resolved.
    t.FlushPendingList(t.before);
    if (index) {
        index = CopyResourceIndex(t, *index, flags);
    }
}

ScInst* QueriedResource::MakeQuery(IlTranslator& t, IrOp direct, IrOp indexed, const IrDst& dst,
                                   IrBuilder::Srcs srcs) const {
    // Left unplaced, so that the caller can still edit the payload before emitting it.
    ScInst* query = t.Here().Make(index ? indexed : direct, dst, srcs);
    NameIn(t, *query);
    if (isUav) {
        query->SetUavNumber(number);
    }
    return query;
}

}  // namespace yub::sc
