// The one definition that stands for every temporary that is read before it is written: a move of the constants that
// the shader declared as defaults, over an undefined value in the other channels.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/number_and_simplify.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

void ReadDefaultConstants(ScCfg& cfg, ScInst& move) {
    LiteralComponents constants;
    for (int c : kAllChannels) {
        const DefaultChannel type = cfg.defaultChannelTypes[c];
        constants[c] = LiteralComponent::Float(type == DefaultChannel::One ? 1.0f : 0.0f);
        // A skipped channel keeps the filler 0.0 in the literal, but the move does not write it;
        // GetDefaultValueKey then ties it to an undefined value. With UndefinedIsZero that 0.0
        // becomes the real default.
        if (type == DefaultChannel::Undefined && !cfg.compiler.IsFlagOn(Option::UndefinedIsZero)) {
            move.writeMask.Skip(c);
        }
    }
    move.SetSrcLiteral(1, constants);

    if (ScOperand* literal = move.SrcValue(1)) {
        // The literal's definition gets its key before GetDefaultValueKey numbers the move that
        // reads it.
        ScVnKey::MakeForInst(literal->FirstDef());
        literal->AddUser(1, &move);
        move.SetOperandDef(1, literal->FirstDef());
    }
}

// Gives the move an extra source, an undefined temporary that stands behind the channels it skips.
// The temporary gets a key of its own, as the move is numbered right afterwards.
void TieToUndefinedValue(ScCfg& cfg, ScBlock& block, ScInst& move) {
    ScInst* undefined = ScInst::Create(IrOp::Undefined, &cfg.compiler);
    cfg.entryBlock->InsertDeclaration(undefined);
    ScOperand* temp = cfg.NewTemp();
    undefined->SetDst(temp);
    undefined->SetFreshTempDst();
    ScVnKey* key = ScVnKey::MakeForDeclaration(undefined);
    temp->AddRef(undefined);
    block.PushVnKey(temp, key);

    move.SetTiedDef(undefined, false);
    // srcCount is read after SetTiedDef, and the operand and the user entry must name the same
    // source.
    move.SetOperand(move.srcCount, temp);
    temp->AddUser(move.srcCount, &move);
}

}  // namespace

ScVnKey* ScCfg::GetDefaultValueKey(ScBlock& block) {
    // Later calls ignore `block` and share the first move, found through the key that the first
    // call pushed below.
    if (defaultDef) {
        return defaultDef->GetDst()->TopVnKey();
    }
    defaultDef = ScInst::Create(IrOp::Mov, &compiler);
    ReadDefaultConstants(*this, *defaultDef);
    if (defaultDef->AnyDstChannelSkipped()) {
        TieToUndefinedValue(*this, block, *defaultDef);
    }

    ScOperand* temp = NewTemp();
    defaultDef->SetDst(temp);
    defaultDef->SetFreshTempDst();
    temp->AddRef(defaultDef);
    defaultDef->srcPos = kSyntheticPos;
    block.InsertDeclaration(defaultDef);

    ScVnKey* key = ScVnKey::Create(defaultDef);
    NumberAndSimplify(*this, key);
    block.PushVnKey(temp, key);
    temp->AssignDefDestination(*defaultDef);
    return key;
}

}  // namespace yub::sc
