#pragma once

#include <cstdint>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"
#include "compiler/include/hw/sampler_descriptor.h"
#include "compiler/mc/isa/generation.h"

// Descriptors for tests that run shaders without the driver. The generation decides the unit of a buffer's size.

namespace yub::test {

struct ElementFormat {
    sc::HwDataFormat data = sc::HwDataFormat::X32Y32Z32W32;
    sc::HwNumberFormat number = sc::HwNumberFormat::Float;
    sc::HwChannelSelects selects = sc::kIdentitySelects;
};

sc::BufferDescriptor RawBuffer(uint64_t address, uint32_t bytes);
sc::BufferDescriptor StructuredBuffer(sc::McGeneration generation, uint64_t address, uint32_t stride, uint32_t count);
sc::BufferDescriptor ConstantBuffer(sc::McGeneration generation, uint64_t address, uint32_t bytes);
sc::BufferDescriptor TypedBuffer(sc::McGeneration generation, uint64_t address, uint32_t stride, uint32_t count,
                                 const ElementFormat& format);
// For scratch and the ring that feeds a geometry shader: the dwords of 64 lanes lie side by side.
sc::BufferDescriptor PerLaneBuffer(sc::McGeneration generation, uint64_t address, uint32_t bytes);

struct ImageShape {
    sc::HwImageType type = sc::HwImageType::Image2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;  // Of a volume; else the slices, six for each cube.
    uint32_t levels = 1;
    uint32_t samples = 1;
};

// A view of a whole linear surface whose pitch is its width. The address must be a multiple of 256.
sc::ImageDescriptor Image(uint64_t address, const ImageShape& shape, const ElementFormat& format);

sc::SamplerDescriptor PointSampler(sc::HwAddressMode mode = sc::HwAddressMode::Clamp);

}  // namespace yub::test
