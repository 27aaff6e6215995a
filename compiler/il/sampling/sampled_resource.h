#pragma once

#include <optional>

#include "compiler/il/ir_builder.h"

namespace yub::sc {

class IlTranslator;

// The image or typed buffer that a sampling instruction reads.
struct SampledResource {
    template <typename... Dimensions>
    bool Is(Dimensions... dimensions) const {
        return ((desc.dimension == dimensions) || ...);
    }
    bool IsCube() const { return Is(IlDimension::Cube, IlDimension::CubeVariant, IlDimension::CubeArray); }
    // Other than an array of cubes.
    bool IsArray() const {
        return Is(IlDimension::Texture1DArray, IlDimension::Texture2DArray, IlDimension::Texture2DMsArray);
    }
    int SliceChannel() const { return Is(IlDimension::Texture1DArray) ? kChannelY : kChannelZ; }

    // Makes `access`, which is about to be emitted, read this resource.
    void NameIn(IlTranslator& translator, ScInst& access, const std::optional<IrSrc>& samplerIndex = {}) const;
    // The size of a level in texels, as integers; w is the number of levels.
    IrReg QuerySize(IlTranslator& translator, const IrSrc& level) const;

    int32_t number = 0;
    ScResourceDesc desc;
    std::optional<IrSrc> index;  // When it is chosen at run time.
    InstFlags indexFlags;
};

}  // namespace yub::sc
