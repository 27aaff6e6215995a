/*
 * Gives passes over machine instructions one overridable operation per kind, with defaults that
 * climb from the specific kind to its family and end in an empty root. An override stops that
 * climb, so one that still wants the family's work must call the family operation itself.
 * Instructions arrive by non-const reference, so a visitor may edit them. The roots are
 * independent of each other: a visitor that must see all instructions has to cover every root, and
 * a new kind is seen by family overrides only if its default forwards to that family.
 */
#pragma once

#include "compiler/mc/inst_kinds.h"

namespace yub::sc {

// What McInst::Accept calls: an operation for each kind. By default it hands the instruction to the operation of its
// family, so that a visitor overrides a kind or a whole family as it needs.
class McInstVisitor {
public:
    // Root of the vector arithmetic kinds; doing nothing here lets a visitor ignore those it does
    // not override.
    virtual void VisitVectorAlu(McVopInst&) {}
    virtual void VisitVop1(McVop1Inst& inst) { VisitVectorAlu(inst); }
    virtual void VisitVop2(McVopInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitVop3(McVopInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitLaneOther(McLaneOtherInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitVCndMask(McVCndMaskInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitVCarry(McVCarryInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitVopx(McVopxInst& inst) { VisitVectorAlu(inst); }
    virtual void VisitInterp(McInterpInst& inst) { VisitVectorAlu(inst); }
    // These three pass through VisitVop2, so an override of it receives them too unless they are
    // overridden themselves.
    virtual void VisitReadLane(McReadLaneInst& inst) { VisitVop2(inst); }
    virtual void VisitWriteLane(McWriteLaneInst& inst) { VisitVop2(inst); }
    virtual void VisitVMadK(McVMadKInst& inst) { VisitVop2(inst); }
    // From here to VisitVop3p the defaults go through VisitVop3 and not straight to
    // VisitVectorAlu.
    virtual void VisitReceiveLane(McReceiveLaneInst& inst) { VisitVop3(inst); }
    virtual void VisitVop3Binary(McVop3BinaryInst& inst) { VisitVop3(inst); }
    virtual void VisitVMovWide(McVMovWideInst& inst) { VisitVop3(inst); }
    virtual void VisitDivFmas(McDivFmasInst& inst) { VisitVop3(inst); }
    virtual void VisitVop3Wide(McVop3WideInst& inst) { VisitVop3(inst); }
    virtual void VisitVop3p(McVop3pInst& inst) { VisitVop3(inst); }

    // The scalar formats share no common root: handling all scalar arithmetic means overriding
    // VisitSop1, VisitSop2, VisitSopc and VisitSopk separately.
    virtual void VisitSop1(McInst&) {}
    virtual void VisitScalarPc(McScalarPcInst& inst) { VisitSop1(inst); }
    virtual void VisitSop2(McSop2Inst&) {}
    virtual void VisitSopc(McSopcInst&) {}
    virtual void VisitSopk(McSopkInst&) {}
    // Also the conditional branches.
    virtual void VisitSopp(McInst&) {}
    virtual void VisitSoppMisc(McSoppMiscInst& inst) { VisitSopp(inst); }

    // Scalar memory has its own root, so an override of VisitVectorMemoryFamily does not see these
    // loads, stores and cache operations.
    virtual void VisitSmemFamily(McSmemInst&) {}
    virtual void VisitSmemLoad(McSmemLoadInst& inst) { VisitSmemFamily(inst); }
    virtual void VisitSmemStore(McSmemStoreInst& inst) { VisitSmemFamily(inst); }
    virtual void VisitSmemCache(McSmemCacheInst& inst) { VisitSmemFamily(inst); }

    // Root for fences and the DS, buffer and flat-address kinds. Images are not under it and need
    // VisitImageFamily as well.
    virtual void VisitVectorMemoryFamily(McOrderedInst&) {}
    virtual void VisitFence(McFenceInst& inst) { VisitVectorMemoryFamily(inst); }
    virtual void VisitDsFamily(McDsInst& inst) { VisitVectorMemoryFamily(inst); }
    virtual void VisitDsRead(McDsReadInst& inst) { VisitDsFamily(inst); }
    virtual void VisitDsWrite(McDsWriteInst& inst) { VisitDsFamily(inst); }
    virtual void VisitDsAtomic(McDsAtomicInst& inst) { VisitDsFamily(inst); }
    virtual void VisitDsWriteSrc2(McDsWriteSrc2Inst& inst) { VisitDsFamily(inst); }
    virtual void VisitDsGws(McDsGwsInst& inst) { VisitDsFamily(inst); }

    virtual void VisitBufferFamily(McBufferInst& inst) { VisitVectorMemoryFamily(inst); }
    virtual void VisitBufferLoad(McBufferLoadInst& inst) { VisitBufferFamily(inst); }
    virtual void VisitBufferStore(McBufferStoreInst& inst) { VisitBufferFamily(inst); }
    virtual void VisitBufferAtomic(McBufferAtomicInst& inst) { VisitBufferFamily(inst); }
    // Reaches VisitBufferFamily like the loads and stores, so an override there must not assume
    // that each instruction it gets is a data access.
    virtual void VisitCacheInv(McCacheInvInst& inst) { VisitBufferFamily(inst); }
    // Typed buffers add a level: VisitTbufferLoad goes to VisitTbufferFamily, VisitBufferFamily,
    // then VisitVectorMemoryFamily. It never passes VisitBufferLoad, so code for both sorts of
    // load must override both.
    virtual void VisitTbufferFamily(McTbufferInst& inst) { VisitBufferFamily(inst); }
    virtual void VisitTbufferLoad(McTbufferLoadInst& inst) { VisitTbufferFamily(inst); }
    virtual void VisitTbufferStore(McTbufferStoreInst& inst) { VisitTbufferFamily(inst); }

    // Flat, global and scratch accesses meet here, all as McFlatInst. The parameter type no longer
    // tells them apart; override the three family operations below when the difference matters.
    virtual void VisitFlatAddressFamily(McFlatInst& inst) { VisitVectorMemoryFamily(inst); }
    virtual void VisitFlatFamily(McFlatInst& inst) { VisitFlatAddressFamily(inst); }
    virtual void VisitFlatLoad(McFlatLoadInst& inst) { VisitFlatFamily(inst); }
    virtual void VisitFlatStore(McFlatStoreInst& inst) { VisitFlatFamily(inst); }
    virtual void VisitFlatAtomic(McFlatAtomicInst& inst) { VisitFlatFamily(inst); }
    virtual void VisitGlobalFamily(McFlatInst& inst) { VisitFlatAddressFamily(inst); }
    virtual void VisitGlobalLoad(McGlobalLoadInst& inst) { VisitGlobalFamily(inst); }
    virtual void VisitGlobalStore(McGlobalStoreInst& inst) { VisitGlobalFamily(inst); }
    virtual void VisitGlobalAtomic(McGlobalAtomicInst& inst) { VisitGlobalFamily(inst); }
    virtual void VisitScratchFamily(McFlatInst& inst) { VisitFlatAddressFamily(inst); }
    virtual void VisitScratchLoad(McScratchLoadInst& inst) { VisitScratchFamily(inst); }
    virtual void VisitScratchStore(McScratchStoreInst& inst) { VisitScratchFamily(inst); }

    // A root of its own, which takes McImageInst and forwards nowhere.
    virtual void VisitImageFamily(McImageInst&) {}
    virtual void VisitImageSample(McImageSampleInst& inst) { VisitImageFamily(inst); }
    virtual void VisitImageGather(McImageGatherInst& inst) { VisitImageFamily(inst); }
    virtual void VisitImageLoad(McImageLoadInst& inst) { VisitImageFamily(inst); }
    virtual void VisitImageStore(McImageStoreInst& inst) { VisitImageFamily(inst); }
    virtual void VisitImageAtomic(McImageAtomicInst& inst) { VisitImageFamily(inst); }
    virtual void VisitImageResInfo(McImageResInfoInst& inst) { VisitImageFamily(inst); }

    // This and the next three have neither a family above them nor kinds below, so each must be
    // overridden by name.
    virtual void VisitDescriptorBfe(McDescriptorBfeInst&) {}
    virtual void VisitExport(McExportInst&) {}
    virtual void VisitInit(McInitInst&) {}
    virtual void VisitControl(McControlInst&) {}
    // Relocations arrive here too by default, so an override must not assume a plain label.
    virtual void VisitLabel(McInst&) {}
    virtual void VisitReloc(McRelocInst& inst) { VisitLabel(inst); }
    // Also receives notes and stack instructions unless their own operations are overridden.
    virtual void VisitPseudo(McInst&) {}
    virtual void VisitNote(McNoteInst& inst) { VisitPseudo(inst); }
    virtual void VisitStack(McStackInst& inst) { VisitPseudo(inst); }

protected:
    // Protected and non-virtual: a visitor cannot be deleted through a pointer to this base, so
    // its owner must hold the concrete type.
    ~McInstVisitor() = default;
};

}  // namespace yub::sc
