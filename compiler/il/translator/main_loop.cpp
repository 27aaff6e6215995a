// The walk over the IL: hands each instruction to the translation of its class, and completes the block graph.

#include "compiler/il/actions/action_programs.h"
#include "compiler/il/declarations/client_constants.h"
#include "compiler/il/declarations/declarations.h"
#include "compiler/il/declarations/inputs.h"
#include "compiler/il/direct/direct.h"
#include "compiler/il/hull/hull_epilogue.h"
#include "compiler/il/memory/memory_access.h"
#include "compiler/il/special/special.h"
#include "compiler/il/special/synchronisation.h"
#include "compiler/il/translator.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint32_t kExitOffset = 4;
constexpr int32_t kLdsAlignment = 16;

void CheckSubroutinesDefined(ScCfg& cfg) {
    for (const ScBlock* block : cfg.subroutines) {
        const auto* entry = block->As<ScSubrEntryBlock>();
        if (!entry->subrExit) {
            cfg.compiler.Abort(ScStatus::UndefinedLabel, static_cast<int32_t>(entry->label));
        }
    }
}

// Where each wave owns a part of the LDS, no wave may end and give up its part while another still uses it.
bool NeedsFinalBarrier(const IlTranslator& t) {
    return t.ldsUses.Has(LdsUse::PerThreadWrite) && t.ldsUses.Has(LdsUse::Write) && !t.target.FenceHasNoOperands() &&
           t.cfg.threadGroup.groupSize > t.target.WaveSize();
}

// The driver binds the table of sines and cosines itself, so no declaration describes it.
void DescribeSinCosTable(ScCfg& cfg) {
    const int32_t slot = cfg.Target().ExtraResourceNumber();
    if (!cfg.compiler.IsFlagOn(Option::SinCosFromTexture) || slot < 0 ||
        slot >= static_cast<int32_t>(cfg.Target().Limits().resourceCount)) {
        return;
    }
    ScResourceDesc& table = cfg.resourceTable[slot];
    table.coordinateMode = IlCoordinateMode::Normalized;
    table.dimension = IlDimension::Texture1D;
    table.resultConversion = 0;
    table.strideDwords = 0;
    table.isBuffer = false;
}

}  // namespace

IlTranslator::IlTranslator(ScCompiler& compiler, IlReader& reader)
    : compiler(compiler),
      cfg(compiler.GetCfg()),
      target(compiler.Target()),
      arena(compiler.GetPassArena()),
      reader(reader),
      opcodeTable(compiler.Target().IlOpcodes()),
      lastBlock(cfg.entryBlock),
      declaredResources(arena, target.Limits().resourceCount) {
    for (int32_t& temp : reservedTemps) {
        temp = compiler.NextNegativeId();
    }
}

void IlTranslator::Translate() {
    StartSimpleBlock();
    LoadClientConstants(*this);
    DescribeSinCosTable(cfg);
    while (reader.NextInst()) {
        TranslateInst();
    }
    Finish();
}

void IlTranslator::TranslateInst() {
    const IlOp op = Inst().Op();
    NotePosition();
    if (!Dispatch() && op != IlOp::Precise) {
        preciseChannels = {};
    }
}

void IlTranslator::NotePosition() {
    const uint32_t end = reader.Position();
    cfg.position = {static_cast<int32_t>(reader.AssignLine(end)), end, reader.TokenCount()};
}

namespace {

// A family of targets leaves out the IL instructions it has no form of. That is sound only for what has no effect here:
// the numbers that are no instruction, declarations, and the scheduling hints. Anything else would leave its result
// unwritten or its memory untouched while the compile reports success, so it fails the compile instead.
bool LeavesOutAnEffect(IlOp op) {
    switch (IlOpcodeTable::Machine()[op].translation) {
    case IlClass::Ignored:
    case IlClass::Declaration:
    case IlClass::NoDeclaration: return false;
    default: break;
    }
    return op != IlOp::Sleep && op != IlOp::Wakeup;
}

}  // namespace

bool IlTranslator::Dispatch() {
    switch (Row().translation) {
    case IlClass::NoDeclaration:
    case IlClass::Declaration: return TranslateDeclaration(*this);
    case IlClass::Special: return TranslateSpecial(*this);
    case IlClass::Direct: TranslateDirect(*this, false); break;
    case IlClass::PerChannel: TranslateDirect(*this, true); break;
    case IlClass::Program: RunActionProgram(*this); break;
    case IlClass::Memory:
    case IlClass::VliwMemory: TranslateMemoryAccess(*this); break;
    // The reader has refused every number that is no opcode; a row of this class is a fault of the table.
    case IlClass::Rejected: compiler.Abort(ScStatus::UnsupportedDeclaration);
    case IlClass::Ignored:
        if (LeavesOutAnEffect(Inst().Op())) {
            compiler.Abort(ScStatus::UnsupportedInstruction);
        }
        break;
    case IlClass::ReaderOnly:
    case IlClass::Extended: break;
    }
    return false;
}

void IlTranslator::Finish() {
    if (!openIfs.Empty() || !openLoops.Empty()) {
        compiler.Abort(ScStatus::InvalidProgram);
    }
    CheckSubroutinesDefined(cfg);
    if (Stage() == ShaderStage::Hull) {
        EmitHullEpilogue(*this);
    }
    OrderViewsAtFences(*this);
    DefineClientConstants(*this);
    NoteSampleFrequency(*this);

    // With subroutines, the end of the main program has made this edge.
    if (cfg.subroutines.Empty()) {
        ScBlock::AddEdge(curBlock, cfg.exitBlock);
    }
    if (NeedsFinalBarrier(*this)) {
        cfg.barrierTemplate = MakeFenceInst(threadIdTemp);
        sc::EmitInst(cfg, cfg.barrierTemplate, cfg.exitBlock);
    }
    cfg.exitBlock->headMarker->srcPos = {++cfg.position.line, kExitOffset};
    cfg.threadGroup.tgsmRegionBytes = AlignUp(cfg.threadGroup.tgsmRegionBytes, kLdsAlignment);
    cfg.flags.Set(CfgFlag::Translated);
    InsertSimpleBlocks(cfg);
}

}  // namespace yub::sc
