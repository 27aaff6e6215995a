#include "driver/formats/api_unpack.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace yub {
namespace {

using ddi::DxgiFormat;
using iop::PixelFormat;

struct Shared {
    DxgiFormat format;
    PixelFormat stored;
};

// The runtime formats whose texels an internal format stores alike.
constexpr Shared kShared[] = {
    {DxgiFormat::R32G32B32A32Float, PixelFormat::R32G32B32A32Float},
    {DxgiFormat::R32G32B32A32Uint, PixelFormat::R32G32B32A32Uint},
    {DxgiFormat::R32G32B32A32Sint, PixelFormat::R32G32B32A32Sint},
    {DxgiFormat::R32G32B32Float, PixelFormat::R32G32B32Float},
    {DxgiFormat::R32G32B32Uint, PixelFormat::R32G32B32Uint},
    {DxgiFormat::R32G32B32Sint, PixelFormat::R32G32B32Sint},
    {DxgiFormat::R16G16B16A16Float, PixelFormat::R16G16B16A16Float},
    {DxgiFormat::R16G16B16A16Unorm, PixelFormat::R16G16B16A16Unorm},
    {DxgiFormat::R16G16B16A16Uint, PixelFormat::R16G16B16A16Uint},
    {DxgiFormat::R16G16B16A16Snorm, PixelFormat::R16G16B16A16Snorm},
    {DxgiFormat::R16G16B16A16Sint, PixelFormat::R16G16B16A16Sint},
    {DxgiFormat::R32G32Float, PixelFormat::R32G32Float},
    {DxgiFormat::R32G32Uint, PixelFormat::R32G32Uint},
    {DxgiFormat::R32G32Sint, PixelFormat::R32G32Sint},
    {DxgiFormat::R32FloatX8X24Typeless, PixelFormat::R32Float},
    {DxgiFormat::R10G10B10A2Unorm, PixelFormat::R10G10B10A2Unorm},
    {DxgiFormat::R10G10B10A2Uint, PixelFormat::R10G10B10A2Uint},
    {DxgiFormat::R11G11B10Float, PixelFormat::R11G11B10Float},
    {DxgiFormat::R8G8B8A8Unorm, PixelFormat::R8G8B8A8Unorm},
    {DxgiFormat::R8G8B8A8Uint, PixelFormat::R8G8B8A8Uint},
    {DxgiFormat::R8G8B8A8Snorm, PixelFormat::R8G8B8A8Snorm},
    {DxgiFormat::R8G8B8A8Sint, PixelFormat::R8G8B8A8Sint},
    {DxgiFormat::R16G16Float, PixelFormat::R16G16Float},
    {DxgiFormat::R16G16Unorm, PixelFormat::R16G16Unorm},
    {DxgiFormat::R16G16Uint, PixelFormat::R16G16Uint},
    {DxgiFormat::R16G16Snorm, PixelFormat::R16G16Snorm},
    {DxgiFormat::R16G16Sint, PixelFormat::R16G16Sint},
    {DxgiFormat::R32Float, PixelFormat::R32Float},
    {DxgiFormat::R32Uint, PixelFormat::R32Uint},
    {DxgiFormat::R32Sint, PixelFormat::R32Sint},
    {DxgiFormat::R24UnormX8Typeless, PixelFormat::R24G8Unorm},
    {DxgiFormat::X24TypelessG8Uint, PixelFormat::R24G8Uint},
    {DxgiFormat::R8G8Unorm, PixelFormat::R8G8Unorm},
    {DxgiFormat::R8G8Uint, PixelFormat::R8G8Uint},
    {DxgiFormat::R8G8Snorm, PixelFormat::R8G8Snorm},
    {DxgiFormat::R8G8Sint, PixelFormat::R8G8Sint},
    {DxgiFormat::R16Float, PixelFormat::R16Float},
    {DxgiFormat::R16Unorm, PixelFormat::R16Unorm},
    {DxgiFormat::R16Uint, PixelFormat::R16Uint},
    {DxgiFormat::R16Snorm, PixelFormat::R16Snorm},
    {DxgiFormat::R16Sint, PixelFormat::R16Sint},
    {DxgiFormat::R8Unorm, PixelFormat::R8Unorm},
    {DxgiFormat::R8Uint, PixelFormat::R8Uint},
    {DxgiFormat::R8Snorm, PixelFormat::R8Snorm},
    {DxgiFormat::R8Sint, PixelFormat::R8Sint},
    {DxgiFormat::A8Unorm, PixelFormat::A8Unorm},
    {DxgiFormat::R1Unorm, PixelFormat::R1Unorm},
    {DxgiFormat::R9G9B9E5SharedExp, PixelFormat::R9G9B9E5SharedExp},
    {DxgiFormat::B5G6R5Unorm, PixelFormat::B5G6R5Unorm},
    {DxgiFormat::B5G5R5A1Unorm, PixelFormat::B5G5R5A1Unorm},
    {DxgiFormat::B8G8R8A8Unorm, PixelFormat::B8G8R8A8Unorm},
    {DxgiFormat::B4G4R4A4Unorm, PixelFormat::B4G4R4A4Unorm},
};

constexpr std::pair<DxgiFormat, UnpackRoutine> kOwn[] = {
    {DxgiFormat::X32TypelessG8X24Uint, iop::UnpackStencilOfDepth64},
    {DxgiFormat::R8G8B8A8UnormSrgb, iop::UnpackRgba8Srgb},
    {DxgiFormat::B8G8R8X8Unorm, iop::UnpackBgrx8},
    {DxgiFormat::B8G8R8A8UnormSrgb, iop::UnpackBgra8Srgb},
    {DxgiFormat::B8G8R8X8UnormSrgb, iop::UnpackBgrx8Srgb},
};

void UnpackNothing(const void*, uint32_t, float*) {}

}  // namespace

UnpackRoutine GetUnpackRoutine(DxgiFormat format) {
    if (const auto* shared = std::ranges::find(kShared, format, &Shared::format); shared != std::end(kShared)) {
        return iop::UnpackRoutineOf(shared->stored);
    }
    if (const auto* own = std::ranges::find(kOwn, format, &std::pair<DxgiFormat, UnpackRoutine>::first);
        own != std::end(kOwn)) {
        return own->second;
    }
    return UnpackNothing;
}

}  // namespace yub
