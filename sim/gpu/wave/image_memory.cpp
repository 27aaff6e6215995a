/*
 * Simulates image loads, stores, atomics, size queries and samples. ExecuteImageAccess reads the
 * descriptor into an ImageView and hands over to AccessTexels or SampleImage, or answers a size
 * query itself. Both handlers copy the address registers into a Tuple, work lane by lane, and
 * convert between texels and registers through ChannelPacking. Results go out through Deliver on
 * the vector memory queue, which also counts accesses that return nothing.
 */
#include <bit>
#include <utility>

#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/image/sampler.h"
#include "sim/gpu/wave/wave.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

namespace {

// A three-dimensional view has its third coordinate where others have the slice, so it is left out
// here and AccessTexels adds it back.
bool TakesSlice(const ImageAccess& access, const ImageView& view) {
    return view.IsCube() || (access.da && view.Axes() < 3);
}

// Where each operand of a sample or gather lies among its address registers.
struct SampleOperands {
    SampleOperands(const DecodedInst& inst, const ImageView& view) {
        // Each call hands out the next free register, so the order of the calls below is the order
        // of the operands. For a 2D sample with bias and compare, bias is 0, reference 1,
        // coordinates 2 and 3, and the count ends at 4.
        auto place = [&](bool present, uint32_t words = 1) -> std::optional<uint32_t> {
            return present ? std::optional(std::exchange(count, count + words)) : std::nullopt;
        };
        offsets = place(inst.sample.texelOffset);
        bias = place(inst.sample.bias);
        reference = place(inst.sample.compare);
        // The derivatives along one direction for all axes come first, then those along the other,
        // hence two per axis.
        gradients = place(IsOneOf(inst.op, ImageSampleD, ImageSampleCd), 2 * view.Axes());
        coordinates = *place(true, view.Axes());
        slice = place(inst.op != ImageGetLod && TakesSlice(inst.image, view));
        lod = place(IsOneOf(inst.op, ImageSampleL, ImageGather4L));
        minLod = place(inst.sample.clamp);
    }

    std::optional<uint32_t> offsets, bias, reference, gradients;
    uint32_t coordinates;
    std::optional<uint32_t> slice, lod, minLod;
    uint32_t count = 0;
};

// The first three lanes of each quad that has an active lane.
LaneMask DerivativeLanes(LaneMask lanes) {
    LaneMask needed = 0;
    for (uint32_t lane : LanesOf{lanes}) {
        // These are the lanes that quadStep subtracts. If just lane 7 is active, the result is
        // lanes 4, 5 and 6.
        needed |= LaneMask{0b0111} << (lane - lane % kQuadLanes);
    }
    return needed;
}

}  // namespace

void Wave::ExecuteImageAccess(const DecodedInst& inst) {
    const ImageAccess& access = inst.image;
    const LaneMask lanes = registers_.Exec();
    if (access.dmask == 0) {
        RaiseFault("no channel is enabled");
    }
    // Leaving before the descriptor is read means that its registers need not hold anything. The
    // access is still issued, so the count of outstanding accesses stays right.
    if (lanes == 0) {
        return registers_.Issue(AccessQueue::VectorMemory);
    }
    // The short form reads four registers, and its pitch is then made equal to the width.
    auto descriptor = registers_.ReadDescriptor<ImageDescriptor>(access.resourceQuad, access.r128 ? 4 : 8);
    if (access.r128) {
        descriptor.Set(image_field::kPitchLessOne, descriptor.Get(image_field::kWidthLessOne));
    }
    ImageView view(descriptor, core_.Settings().imageLayouts, memory_);

    switch (inst.Info().kind) {
    case McKind::ImageSample:
    case McKind::ImageGather: return SampleImage(inst, view);
    case McKind::ImageResInfo: {
        const uint32_t* levels = registers_.ReadVector(access.address, lanes);
        const ChannelPacking packing = Packing(access.dmask, false);
        Tuple data;
        data.count = packing.RegisterCount();
        for (uint32_t lane : LanesOf{lanes}) {
            packing.Put(view.Codec(), view.Size(levels[lane], access.da), lane, data);
        }
        return Deliver(AccessQueue::VectorMemory, access.data, data);
    }
    default: return AccessTexels(inst, view);
    }
}

// The address is the coordinates, the slice, and then the sample or the level. That of a null view is not read, since
// nothing tells its length.
void Wave::AccessTexels(const DecodedInst& inst, const ImageView& view) {
    const ImageAccess& access = inst.image;
    const McKind kind = inst.Info().kind;
    const LaneMask lanes = registers_.Exec();
    const uint32_t axes = view.Axes();
    const bool takesSlice = axes == 3 || TakesSlice(access, view);
    const bool takesLevel = inst.op == ImageLoadMip || inst.op == ImageStoreMip;
    // The index of the register after the coordinates and slice. For a 2D array it is 3: x in 0, y
    // in 1, the slice in 2, and the sample or level in 3.
    const uint32_t last = std::min(axes, 2u) + takesSlice;
    Tuple address;
    ReadTuple(access.address, view.IsNull() ? 0 : last + (takesLevel || view.IsMultisampled()), lanes, address);

    // An atomic works on whole elements, so its data is not treated as 16-bit halves.
    const ChannelPacking packing = Packing(access.dmask, access.d16 && kind != McKind::ImageAtomic);
    Tuple data;
    ReadTuple(access.data, kind == McKind::ImageLoad ? 0 : packing.RegisterCount(), lanes, data);
    registers_.Hazards().ReadAsStoreData(access.data, data.count, false);
    for (uint32_t lane : LanesOf{lanes}) {
        // An operand that the instruction lacks reads as 0. A load without a level gets level 0
        // this way, since its count ends right before that register.
        auto word = [&](bool present, uint32_t i) { return present && i < address.count ? address.words[i][lane] : 0; };
        TexelPosition position{.x = word(true, 0),
                               .y = word(axes > 1, 1),
                               .slice = word(takesSlice, last - 1),
                               .sample = word(view.IsMultisampled(), last),
                               .level = word(!view.IsMultisampled(), last)};
        if (kind == McKind::ImageLoad) {
            packing.Put(view.Codec(), view.Load(position), lane, data);
        } else if (kind == McKind::ImageStore) {
            // The width has to match because UpdateMemory moves as many bytes as the atomic has,
            // whatever the format. A null view is exempt from the test.
            view.Store(position, packing.Take(view.Codec(), data, lane));
        } else if (Atomic atomic(inst); view.IsNull() || atomic.Bytes() == view.Codec().Bytes()) {
            UpdateMemory(atomic, view.Address(position), lane, data);
        } else {
            RaiseFault("the atomic is not as wide as the image's elements");
        }
    }

    if (kind == McKind::ImageLoad) {
        data.count = packing.RegisterCount();
    } else {
        // A compare and swap reads twice the registers that it returns, so the count comes from
        // the atomic's width and not from dmask. Without glc nothing is returned.
        data.count = kind == McKind::ImageAtomic && access.glc ? Atomic(inst).Bytes() / 4 : 0;
    }
    Deliver(AccessQueue::VectorMemory, access.data, data, access.tfe || access.lwe);
}

void Wave::SampleImage(const DecodedInst& inst, const ImageView& view) {
    const ImageAccess& access = inst.image;
    const LaneMask lanes = registers_.Exec();
    const bool gathers = inst.Info().kind == McKind::ImageGather;
    const Sampler sampler(registers_.ReadDescriptor<SamplerDescriptor>(access.samplerQuad), view, access.unorm, memory_,
                          core_.Settings().borderColorTable);
    const SampleOperands operands(inst, view);
    // Zeroed because no register is read for a null view, whose operands then all come out as
    // zero.
    Tuple address{};
    ReadTuple(access.address, view.IsNull() ? 0 : operands.count, lanes, address);

    // Where the level follows from the quad's coordinates, its inactive lanes must have theirs too, unless they are
    // lanes that a quad only part of which comes here takes along: the level is then the hardware's own.
    const bool usesQuad =
        IsOneOf(inst.op, ImageSample, ImageGather4) ? view.Levels() > 1 : inst.op == ImageGetLod && !view.IsNull();
    for (uint32_t axis = 0; usesQuad && axis < view.Axes(); ++axis) {
        // Called for its checks alone; the value is dropped. ReadTuple checked the active lanes
        // but copied all of them, so the inactive lanes' coordinates are already in the address.
        registers_.ReadExchanged(access.address + operands.coordinates + axis, DerivativeLanes(lanes));
    }

    auto value = [&](std::optional<uint32_t> i, uint32_t lane) {
        return i ? kSingle.Value(address.words[*i][lane], false) : 0;
    };
    auto vector = [&](uint32_t first, uint32_t lane) {
        Coordinates components{};
        for (uint32_t axis = 0; axis < view.Axes(); ++axis) {
            components[axis] = value(first + axis, lane);
        }
        return components;
    };
    // The difference between the quad's first lane and a neighbour, the same for each lane of the
    // quad. For lane 6 and neighbour 1 it is lane 5 minus lane 4.
    auto quadStep = [&](uint32_t lane, uint32_t neighbour) {
        Coordinates from = vector(operands.coordinates, lane - lane % kQuadLanes);
        Coordinates to = vector(operands.coordinates, lane - lane % kQuadLanes + neighbour);
        return Coordinates{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    };

    // A gather returns four texels of one channel, so dmask doesn't tell how many registers it
    // fills.
    const ChannelPacking packing = Packing(gathers ? 0b1111 : access.dmask, access.d16);
    Tuple data;
    data.count = packing.RegisterCount();
    for (uint32_t lane : LanesOf{lanes}) {
        // An absent level or bias counts as 0, so the sum serves all forms; a level derived from
        // gradients or the quad is added below.
        SampleRequest request{.coordinates = vector(operands.coordinates, lane),
                              .slice = value(operands.slice, lane),
                              .lod = value(operands.lod, lane) + value(operands.bias, lane),
                              .minLod = value(operands.minLod, lane)};
        if (operands.gradients) {
            request.lod +=
                sampler.LodOf(vector(*operands.gradients, lane), vector(*operands.gradients + view.Axes(), lane));
        } else if (usesQuad) {
            request.lod += sampler.LodOf(quadStep(lane, 1), quadStep(lane, 2));
        }
        if (operands.reference) {
            request.reference = value(operands.reference, lane);
        }
        // Six bits of each byte.
        for (uint32_t axis = 0; operands.offsets && axis < view.Axes(); ++axis) {
            // A word of 0x013f moves the sample by -1 along the first axis and by 1 along the
            // second.
            request.offsets[axis] = SignExtend(address.words[*operands.offsets][lane] >> 8 * axis, 6);
        }

        Texel texel{};
        if (inst.op == ImageGetLod) {
            texel = {Low32(kSingle.Bits(sampler.ClampedLod(request))), Low32(kSingle.Bits(sampler.BiasedLod(request)))};
        } else {
            // The lowest bit of dmask names the channel to gather: 0b0100 is channel 2.
            texel = gathers ? sampler.Gather(request, std::countr_zero(access.dmask)) : sampler.Sample(request);
        }
        packing.Put(view.Codec(), texel, lane, data);
    }
    Deliver(AccessQueue::VectorMemory, access.data, data, access.tfe || access.lwe);
}

}  // namespace yub::sim
