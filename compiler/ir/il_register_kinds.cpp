/*
 * Picks the operand kind of an IL register from its type, its addressing and the target. Indexing
 * by the loop counter is tried first, then the constant-indexed kind, and whatever neither settles
 * gets the target's own kind for the type.
 */
#include "compiler/ir/il_register_kinds.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

std::optional<OperandKind> LoopIndexedKind(IlRegType type) {
    switch (type) {
    case IlRegType::ConstFloat: return OperandKind::ConstLoopIndexed;
    case IlRegType::Vertex:
    case IlRegType::VertexOutput:
    case IlRegType::Interpolant:
    case IlRegType::TexCoord: return OperandKind::InputLoopIndexed;
    case IlRegType::IndexedTemp: return OperandKind::TempLoopIndexed;
    default: return std::nullopt;
    }
}

}  // namespace

OperandKind TargetRegTypeForIlType(ScCfg& cfg, IlRegType type) {
    const std::optional<OperandKind> kind = cfg.Target().KindOfIlRegType(type);
    if (!kind) {
        cfg.compiler.Abort(ScStatus::Unsupported);
    }
    return *kind;
}

OperandKind MapIlRegisterType(ScCfg& cfg, IlToken token) {
    const IlRegType type = token.GetRegType();
    if (token.AddressMode() == IlAddressMode::Indexed) {
        if (il::index_token::kIsLoopCounter.Get(*token.AddressWords())) {
            // A type with no loop-indexed kind, such as Temp, does not try the constant-indexed
            // branch but drops to the target's lookup at the end.
            if (const std::optional<OperandKind> kind = LoopIndexedKind(type)) {
                return *kind;
            }
        } else if (cfg.Target().HasConstRegisterFile() && type != IlRegType::Temp) {
            // The type is lost here: without a loop counter, an indexed Vertex and an indexed
            // ConstFloat both give ConstIndexed.
            return OperandKind::ConstIndexed;
        }
    }
    return TargetRegTypeForIlType(cfg, type);
}

}  // namespace yub::sc
