// Making and comparing keys.

#include "compiler/simplify/numbering/vn_key.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {

const InstPayload VnOperation::kNoPayload = [] {
    InstPayload none;
    none.memory.addressValue = kNoNumber;
    return none;
}();

ScVnKey::ScVnKey(ScInst* inst)
    : inst(inst),
      rows(inst->compiler->GetPassArena()),
      readChannels(inst->compiler->GetPassArena()),
      srcDefs(inst->compiler->GetPassArena()) {
    ComputeSrcChannelMasks();
}

ScVnKey* ScVnKey::Create(ScInst* inst) {
    return inst->compiler->GetPassArena().New<ScVnKey>(inst);
}

ScVnKey* ScVnKey::MakeForDeclaration(ScInst* inst) {
    ScVnKey* key = Create(inst);
    key->NumberResultChannels();
    key->NumberDstChannels();
    return key;
}

void ScVnKey::MakeForInst(ScInst* inst) {
    const bool defLinked = inst->Cfg()->IsDefLinked();
    if (inst->GetVnKey() && (defLinked || inst->GetDst()->TopVnKey())) {
        return;
    }
    ScVnKey* key = MakeForDeclaration(inst);
    if (!defLinked) {
        inst->block->PushVnKey(inst->GetDst(), key);
    }
}

ScVnKey* ScVnKey::Clone() const {
    return inst->compiler->GetPassArena().New<ScVnKey>(*this);
}

void ScVnKey::ResolveSrcDefs() {
    const auto reaching = [this](ScOperand* value) {
        const ScVnKey* key = value ? value->GetReachingVnKey(*inst->block) : nullptr;
        return key ? key->inst : nullptr;
    };
    srcDefs.Clear();
    srcDefs.Resize(inst->srcCount + 2);
    for (int i : inst->SrcIndices()) {
        const OperandRecord& src = inst->Src(i);
        srcDefs[i] = src.def ? src.def : reaching(src.value);
    }
    // Asking for a definition that is not at hand would make one, for a value that nothing reads.
    const ScOperand* written = inst->HasDst() && inst->srcCount > 0 && !inst->HasTiedSrc() ? inst->GetDst() : nullptr;
    const ScVnKey* previous = written && written->IsTemp() ? written->TopVnKey() : nullptr;
    if (previous && previous->inst->block->scopeRoot == inst->block->scopeRoot) {
        srcDefs.Back() = previous->inst;
    }
}

ScVnKey* ScVnKey::SrcKey(int index) const {
    const OperandRecord& src = inst->Src(index);
    if (src.def) {
        return src.def->IsLinked() ? src.def->GetVnKey() : nullptr;
    }
    return src.value ? src.value->TopVnKey() : nullptr;
}

void ScVnKey::SwapSources12() {
    inst->SwapOperands(1, 2);
    srcDefs.At(2);
    std::swap(srcDefs[1], srcDefs[2]);
}

uint32_t ScVnKey::Hash() const {
    auto hash = static_cast<uint32_t>(operation.opcode);
    int rotation = 0;
    for (const VnSrcRow& row : rows) {
        for (ValueNumber number : row.numbers) {
            hash ^= std::rotl(static_cast<uint32_t>(number), ++rotation);
        }
    }
    return Hash32Shift(hash);
}

bool ScVnKey::Equals(const ScVnKey& other) const {
    return std::ranges::equal(rows, other.rows) && fixedDst == other.fixedDst && operation == other.operation;
}

uint32_t ScVnKey::DstHash() const {
    uint32_t hash = 0;
    for (const VnChannel& channel : dst) {
        hash = Hash32Shift(hash + static_cast<uint32_t>(channel.number));
    }
    return hash;
}

bool ScVnKey::DstEquals(const ScVnKey& other) const {
    const auto agree = [](const VnChannel& a, const VnChannel& b) {
        return a.number == b.number || a.number == kAnyNumber || b.number == kAnyNumber;
    };
    return std::ranges::equal(dst, other.dst, agree) && fixedDst == other.fixedDst &&
           operation.uniqueTag == other.operation.uniqueTag;
}

}  // namespace yub::sc
