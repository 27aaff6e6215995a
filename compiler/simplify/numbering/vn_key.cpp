// Making and comparing keys.

#include "compiler/simplify/numbering/vn_key.h"

#include <algorithm>
#include <array>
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
    srcDefs.ReserveExactly(inst->srcCount + 2);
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

// The opcode, with the numbers of the sources rotated each a place further in. The hash is not kept: a key is
// rebuilt in place after every rewrite, and one filed under the hash of what it was would not be found again.
uint32_t ScVnKey::Hash() const {
    auto hash = static_cast<uint32_t>(operation.opcode);
    int rotation = 0;
    for (uint32_t i = 1; i < rows.Size(); ++i) {
        for (ValueNumber number : rows[i].numbers) {
            hash ^= std::rotl(static_cast<uint32_t>(number), ++rotation % 32);
        }
    }
    return hash / 3;
}

bool ScVnKey::Equals(const ScVnKey& other) const {
    return std::ranges::equal(rows, other.rows) && fixedDst == other.fixedDst && operation == other.operation;
}

namespace {

// Rotates left by `k`, but fills the low bits from a right shift that copies the sign.
uint32_t RotateSigned(uint32_t x, int k) {
    return (x << k) | static_cast<uint32_t>(static_cast<int32_t>(x) >> (32 - k));
}

}  // namespace

// A well-known final mix of four words, over the magnitudes of the channel numbers, in wrapping 32-bit arithmetic.
uint32_t ScVnKey::DstHash() const {
    std::array<uint32_t, kNumChannels> a{};
    for (int c : kAllChannels) {
        const auto number = static_cast<uint32_t>(dst[c].number);
        a[c] = dst[c].number < 0 ? 0u - number : number;
    }
    const uint32_t t1 = RotateSigned(a[2], 4) ^ (a[0] - a[2]);
    const uint32_t s1 = a[2] + a[1];
    const uint32_t s2 = t1 + s1;
    const uint32_t t2 = RotateSigned(t1, 6) ^ (a[1] - t1);
    const uint32_t s3 = t2 + s2;
    const uint32_t t3 = RotateSigned(t2, 8) ^ (s1 - t2);
    const uint32_t t4 = RotateSigned(t3, 16) ^ (s2 - t3);
    const uint32_t s4 = t3 + s3;
    const uint32_t t5 = RotateSigned(t4, 19) ^ (s3 - t4);
    const uint32_t s5 = t4 + s4;
    const uint32_t s6 = t5 + s5;
    const uint32_t u1 = (RotateSigned(t5, 4) ^ (s4 - t5) ^ s6) - RotateSigned(s6, 14);
    const uint32_t u2 = ((a[3] + s5) ^ u1) - RotateSigned(u1, 11);
    const uint32_t u3 = (s6 ^ u2) - RotateSigned(u2, 25);
    const uint32_t u4 = (u1 ^ u3) - RotateSigned(u3, 16);
    const uint32_t u5 = (u4 ^ u2) - RotateSigned(u4, 4);
    const uint32_t u6 = (u3 ^ u5) - RotateSigned(u5, 14);
    return (u6 ^ u4) - RotateSigned(u6, 24);
}

bool ScVnKey::DstEquals(const ScVnKey& other) const {
    const auto agree = [](const VnChannel& a, const VnChannel& b) {
        return a.number == b.number || a.number == kAnyNumber || b.number == kAnyNumber;
    };
    return std::ranges::equal(dst, other.dst, agree) && fixedDst == other.fixedDst &&
           operation.uniqueTag == other.operation.uniqueTag;
}

}  // namespace yub::sc
