/*
 * Turns what an IL declaration says about a register into the semantic that its channels carry.
 * DeclaredUsage takes the usage code from the current instruction and range-checks it before
 * anyone switches on it. The two SemanticOf overloads are plain mappings, one from that usage and
 * one from a register type that tells the meaning by itself; both answer Generic for what they do
 * not list instead of failing.
 */
#include "compiler/il/declarations/semantics.h"

#include "compiler/il/translator.h"

namespace yub::sc {

IlUsage DeclaredUsage(IlTranslator& t) {
    const IlUsage usage = t.Inst().Get(il::dcl_io::kUsage);
    if (ToUnderlying(usage) >= kIlUsageCount) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    return usage;
}

Semantic SemanticOf(IlUsage usage) {
    switch (usage) {
    case IlUsage::ClipDistance: return Semantic::ClipDistance;
    case IlUsage::CullDistance: return Semantic::CullDistance;
    case IlUsage::PrimitiveId: return Semantic::PrimitiveId;
    case IlUsage::IsFrontFace: return Semantic::IsFrontFace;
    case IlUsage::RenderTargetArrayIndex: return Semantic::RenderTargetIndex;
    case IlUsage::ViewportArrayIndex: return Semantic::ViewportIndex;
    case IlUsage::SampleIndex: return Semantic::SampleIndex;
    // A usage numbered above Generic is not cast below, so without a case of its own here it
    // becomes Generic.
    case IlUsage::StreamId: return Semantic::StreamId;
    // The usages before Generic are numbered as their semantics.
    default: return usage < IlUsage::Generic ? static_cast<Semantic>(usage) : Semantic::Generic;
    }
}

Semantic SemanticOf(IlRegType type) {
    switch (type) {
    case IlRegType::VertexAttribute: return Semantic::VertexAddress;
    case IlRegType::PointSize: return Semantic::PointSize;
    case IlRegType::Position: return Semantic::Position;
    case IlRegType::Fog: return Semantic::Fog;
    case IlRegType::PrimaryColor: return Semantic::PrimaryColor;
    case IlRegType::SecondaryColor: return Semantic::SecondaryColor;
    case IlRegType::SpriteCoord:
    case IlRegType::WindowPosition: return Semantic::WindowPosition;
    case IlRegType::Face: return Semantic::Face;
    case IlRegType::PrimitiveCoord: return Semantic::PrimitiveCoord;
    case IlRegType::PrimitiveType: return Semantic::PrimitiveType;
    case IlRegType::Timer: return Semantic::BarycentricCoord;
    default: return Semantic::Generic;
    }
}

}  // namespace yub::sc
