// One image instruction for each IR image access. Its address is one vector of registers, in the order that the
// hardware reads it: texel offsets, bias, reference value, derivatives, coordinates, then the level of detail. The
// parts are placed as sources one after another and merged at the end.

#include <array>

#include "compiler/include/hw/image_descriptor.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/opcodes/resource_reads.h"
#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/merges.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

using enum IrOp;

// Lowers IR image loads, samples, gathers and image queries to machine instructions, and hands the
// two screen-space derivative opcodes on to LowerQuadDerivative. LowerImageInst builds one
// ImageLowering for an instruction and calls Run, whose steps all edit the same machine
// instruction, held in image_. Address parts are appended as separate sources, packed if addresses
// are 16 bits wide, and joined into source 0; only then is the descriptor attached. Fix-ups of the
// result follow the inserted access. Sample info queries leave this path early, since they read
// fields of the descriptor and access no image.
constexpr uint32_t kImageDescriptorBytes = 32;
// The low halves of two dwords, that of the first source in bits 0-15.
constexpr uint32_t kPackLowHalvesFirstLow = 0x01000504;
// What the sample map of an image without one reads as: each sample at its own index.
constexpr uint32_t kIdentitySampleMapLow = 0x76543210;
// Samples 8 to 15 at four bits each, going on where the low dword stops: its lowest digit is 8 for
// sample 8, its highest is f for sample 15.
constexpr uint32_t kIdentitySampleMapHigh = 0xfedcba98;

// IR sources count from 1 here. PlaceParameters looks for the separate parameter sources from 2
// upwards.
constexpr int kCoordinateSrc = 1;

// The hardware's image loads have no operand for texel offsets, so for these opcodes the offset
// has to be part of the coordinates. PlaceCoordinates relies on this list: it takes the last
// source that is already there as the finished coordinates and does not lower them again.
bool AddsOffsetsToCoordinates(const ScInst& inst) {
    return inst.Is(ImageLoadMip, ImageLoadMipIndexed, LoadSampleMap, LoadSampleMapIndexed);
}

// The indexed forms, whose descriptor may be empty.
bool IsRawResourceOp(const ScInst& inst) {
    return inst.Is(ImageLoadMipIndexed, BufferLoadFormatIndexed, BufferLoadRawIndexed, BufferLoadStructuredIndexed,
                   ResInfoIndexed, SampleInfoIndexed, BufferInfoIndexed, LoadSampleMapIndexed);
}

// Size queries on a UAV find their descriptor by a path of their own in SetResourceOperands.
// Sample queries on a UAV never get there; SetFieldResource deals with them.
bool IsUavQuery(const ScInst& inst) {
    return IsResInfoOp(inst.Opcode()) && inst.HasResourceFlag(ResourceFlag::Uav);
}

// Starts from the table's opcode and changes it in two cases, where the image's dimension or the
// absence of a bias and a clamp calls for another form.
McOp ChooseOpcode(const HwStageLowering& lowering, const ScInst& inst, IlDimension dimension) {
    McOp opcode = MachineOpcodeOf(lowering, inst);
    if (opcode == McOp::ImageLoadMip &&
        (dimension == IlDimension::Texture2DMs || dimension == IlDimension::Texture2DMsArray)) {
        // A multisampled image has no mip chain, so the form that takes a level in its address
        // does not fit it.
        return McOp::ImageLoad;
    }
    const std::optional<ScSamplerState>& controls = inst.Payload().resource.sampler;
    const bool biased = controls && controls->fixedLodBias != 0;
    // A gather with no bias and no clamp on the level reads level 0, and the Lz form says so
    // without deriving a level. A sampler state with a nonzero fixed bias, the clamp flag or a
    // bias opcode each keeps the ordinary form, because its effect on the level would be lost.
    if (opcode == McOp::ImageGather4 && !biased && !inst.HasResourceFlag(ResourceFlag::LodClamp) &&
        !IsBiasGather(inst.Opcode())) {
        return McOp::ImageGather4Lz;
    }
    return opcode;
}

// Adds one channel of an IR source behind the sources already present. The order of the calls is
// therefore the order of the parts in the address.
void AppendSrc(HwStageLowering& lowering, const ScInst& inst, int src, McInst& image, int channel) {
    LowerSrc(lowering, inst, src, image, image.NumSrcs(), channel);
}

// Two sources of 16 bits each become one, the first in the low half.
void PackSourcePair(HwStageLowering& lowering, McInst& image, uint32_t into, uint32_t low, uint32_t high) {
    McBuilder b = lowering.Builder();
    McInst* pack = b.EmitInst(McOp::VPermB32, {McDst::Vector(4)});
    // In the selector, 4 to 7 name the bytes of source 0 and 0 to 3 those of source 1. With 0x1234
    // in low and 0xabcd in high, the result is 0xabcd1234.
    pack->CopySrcFrom(0, image, low);
    pack->CopySrcFrom(1, image, high);
    pack->AppendSrc(kPackLowHalvesFirstLow);
    // The pack has already copied both operands, so into may be the same index as low or high. The
    // source list does not shrink here; the caller removes what is left over.
    image.AssignSrc(into, pack);
}

// Holds the state for lowering a single instruction. The steps depend on the fields that earlier
// steps filled in, so an object is run once and in the order that Run gives.
class ImageLowering {
public:
    ImageLowering(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering), inst_(inst), b_(lowering.Builder()), opcode_(inst.Opcode()) {}

    void Run() {
        const IlDimension dimension = inst_.ResourceDim();
        const McOp opcode = ChooseOpcode(lowering_, inst_, dimension);
        // This comes before image_ is created, so nothing reached from LowerDescriptorField may
        // use image_.
        if (IsSampleInfoOp(opcode_)) {
            return LowerDescriptorField();
        }
        image_ = CreateMcInst(lowering_.compiler, opcode)->As<McImageInst>();
        image_->variant.clamp = inst_.HasResourceFlag(ResourceFlag::LodClamp);
        // The variant flags tell the hardware which optional parts the address has.
        // PlaceParameters tests the same opcode predicates when it adds the reference value and
        // the bias, so a change to one place needs the same change in the other.
        image_->variant.compare = IsListedResourceRead(opcode_) || IsCompareGather(opcode_);
        image_->variant.bias = IsBiasSample(opcode_) || IsBiasGather(opcode_);
        image_->sampleControl =
            inst_.Payload().resource.sampler && inst_.Payload().resource.sampler->sampleControl != 0;
        image_->tfe = inst_.HasResourceFlag(ResourceFlag::Status);
        image_->lwe = inst_.HasResourceFlag(ResourceFlag::LodStatus);
        CopyInstAttributes(lowering_, inst_, *image_);
        // EnableChannels may hand this destination over to the merge in spread_, so the
        // destination must be set first.
        LowerDst(lowering_, inst_, *image_);

        EnableChannels();
        image_->dim = dimension;
        image_->a16 = inst_.HasResourceFlag(ResourceFlag::Address16);
        LowerTexelOffset(lowering_, inst_, *image_, image_->NumSrcs());
        const std::optional<int> levelSrc = PlaceParameters();
        PlaceCoordinates(levelSrc);
        image_->unorm = inst_.Payload().resource.coordinateForm == CoordinateForm::Unnormalized;
        PackCoordinates();
        JoinAddress();
        // JoinAddress leaves no source after source 0, so this fills the slot behind the address.
        // The descriptor must not be attached any earlier, or it would be merged into the address
        // with the other parts.
        image_->AssignSrc(1, 0);
        PlaceAddress();
        SetResourceOperands();
        if (IsRawResourceOp(inst_)) {
            image_->flags.Set(McFlag::SkipsNullResource);
        }

        b_.Insert(image_);
        if (inst_.HasResourceFlag(ResourceFlag::Data16)) {
            image_->d16 = true;
            UnpackD16Result(lowering_, *image_);
        }
        // The merge reads the register that the access defines, so it can only be inserted behind
        // it.
        if (spread_) {
            b_.Insert(spread_);
        }
        if (opcode_ == LoadSampleMap) {
            ReplaceMissingSampleMap();
        }
    }

private:
    // A compare writes one value, which every written channel is to have.
    void EnableChannels() {
        const ChannelFlags written = inst_.writeMask.Written();
        if (image_->IsGather()) {
            // For a gather the mask picks the component to fetch from the four texels, not the
            // channels to write: gatherChannel 2 gives mask 4.
            image_->channelMask = static_cast<uint8_t>(1u << inst_.Payload().resource.gatherChannel);
            return;
        }
        if (!IsListedResourceRead(opcode_) || lowering_.compiler.IsFlagOn(Option::SampleCompareFullMask)) {
            image_->channelMask = static_cast<uint8_t>(written.Bits());
            return;
        }
        image_->channelMask = 1;
        if (written.Count() <= 1) {
            return;
        }
        // The merge takes over the original destination, and the access gets a new one of one
        // dword, or two when a status follows the data. For a write mask of xyz with status, the
        // merge's sources are dword 0 three times and then dword 1.
        spread_ = b_.Create(McOp::Merge);
        spread_->SetDstOperand(0, image_->GetDst());
        const bool withStatus = image_->tfe || image_->lwe;
        const McValue result = b_.Define(image_, 0, McDst::Vector(withStatus ? 8 : 4));
        for (int i = 0; i < written.Count(); ++i) {
            spread_->AppendSrc(result.Dword(0));
        }
        if (withStatus) {
            spread_->AppendSrc(result.Dword(1));
        }
    }

    // The parameters that come before the coordinates. Returns the source that holds the level, when it comes after.
    std::optional<int> PlaceParameters() {
        // The opcodes of this group carry bias, level and reference value in IR sources of their
        // own. For the others these values sit in the z and w channels of the coordinate source.
        const bool separate = IsCompareImageOp(opcode_);
        int record = kCoordinateSrc;
        std::optional<int> levelSrc;
        if (IsBiasSample(opcode_) || IsBiasGather(opcode_)) {
            if (separate) {
                record = 2;
                AppendSrc(lowering_, inst_, record, *image_, kChannelX);
            } else {
                Consume(kChannelW);
            }
        }
        if (IsLevelReadOpcode(opcode_) && separate) {
            // The level only has its source number recorded here, since it must follow the
            // coordinates. A compare with a level has the level in source 2 and the reference
            // value in source 3; with neither level nor bias, the reference value is in source 2.
            levelSrc = ++record;
        }
        if (IsListedResourceRead(opcode_) || IsCompareGather(opcode_)) {
            if (separate) {
                AppendSrc(lowering_, inst_, ++record, *image_, kChannelX);
            } else {
                // A level or a sample's bias occupies w, which moves the reference value to z. A
                // level in w is not consumed: it stays with the coordinates and so ends up behind
                // x and y, where the hardware expects it.
                Consume(IsLevelReadOpcode(opcode_) || IsBiasSample(opcode_) ? kChannelZ : kChannelW);
            }
        }
        if (inst_.HasOpFlag(OpFlag::Gradients)) {
            const uint32_t first = image_->NumSrcs();
            // The two derivative sources follow the last parameter source. All used components of
            // the first go in before those of the second, and PackDerivatives counts on that
            // grouping.
            for (int src : {record + 1, record + 2}) {
                for (int c : SwizzleUsedComponents(inst_.GetSrcSwizzle(src)) & ChannelFlags("xyz")) {
                    AppendSrc(lowering_, inst_, src, *image_, c);
                }
            }
            record += 2;
            PackDerivatives(first);
        }
        return levelSrc;
    }

    // The coordinate record's channel becomes a parameter of its own.
    void Consume(int channel) {
        // The channel is also marked as consumed, so that PlaceCoordinates leaves it out. Without
        // the mark it would appear twice in the address and shift everything behind it.
        AppendSrc(lowering_, inst_, kCoordinateSrc, *image_, channel);
        consumed_.Add(channel);
    }

    // Two-component derivatives arrive as four sources, x and y of the first and then of the
    // second, and leave as two dwords with x in the low half of each. One-component derivatives
    // make only two sources, and each keeps its own dword.
    void PackDerivatives(uint32_t first) {
        const uint32_t count = image_->NumSrcs() - first;
        if (!image_->a16 || count < 4) {
            return;
        }
        const uint32_t skip = count == 6 ? 1 : 0;
        // The first pack overwrites a source that the second does not read, and the second writes
        // to one that the first has already used. Hence no temporary is needed.
        PackSourcePair(lowering_, *image_, first, first, first + 1);
        PackSourcePair(lowering_, *image_, first + 1, first + 2 + skip, first + 3 + skip);
        if (count == 6) {
            image_->CopySrcFrom(first + 3, *image_, first + 5);
        }
        if (count == 4 || count == 6) {
            image_->RemoveSrc(image_->NumSrcs() - 1);
            image_->RemoveSrc(image_->NumSrcs() - 1);
        }
    }

    void PlaceCoordinates(std::optional<int> levelSrc) {
        if (AddsOffsetsToCoordinates(inst_)) {
            coordinate_ = image_->NumSrcs() - 1;
            return;
        }
        coordinate_ = image_->NumSrcs();
        // Takes the channels that no parameter has used. After a bias was taken from w, x, y and z
        // remain.
        LowerSrcVector(lowering_, inst_, kCoordinateSrc, *image_, coordinate_, kAllChannels.Without(consumed_));
        if (levelSrc) {
            AppendSrc(lowering_, inst_, *levelSrc, *image_, kChannelX);
            // The level joins the coordinates in a single source, so coordinate_ still names
            // everything that PackCoordinates has to look at.
            MergeSrcPair(lowering_, *image_, coordinate_, coordinate_ + 1);
        }
    }

    void PackCoordinates() {
        const McValue coordinates = image_->Src(coordinate_);
        const McInst* parts = coordinates.Def();
        // Coordinates that are not built by a merge, such as a single component, have no second
        // half to pair with and stay as they are.
        if (!image_->a16 || !parts || !parts->Is(McOp::Merge)) {
            return;
        }
        const uint32_t dwords = parts->GetDst()->Dwords();
        const McValue low = b_.Emit(McOp::VPermB32, parts->Src(0), parts->Src(1), kPackLowHalvesFirstLow);
        if (dwords == 2) {
            return image_->AssignSrc(coordinate_, low);
        }
        // With three components the third has no partner and keeps a dword to itself; with four,
        // the last two share one. Both cases end in two dwords.
        const McValue high =
            dwords == 3 ? parts->Src(2) : b_.Emit(McOp::VPermB32, parts->Src(2), parts->Src(3), kPackLowHalvesFirstLow);
        image_->AssignSrc(coordinate_, b_.MergeTo(McDst::Vector(8), {low, high}));
    }

    // All parts of the address in one vector, in source 0.
    void JoinAddress() {
        const uint32_t count = image_->NumSrcs();
        if (count <= 1) {
            return;
        }
        std::array<McValue, 16> parts;
        // The array sets the limit: 16 parts are joined, and a 17th makes the compile end as
        // unsupported.
        if (count > parts.size()) {
            lowering_.compiler.Abort(ScStatus::Unsupported);
        }
        for (uint32_t i = 0; i < count; ++i) {
            parts[i] = image_->Src(i);
        }
        const McValue address = b_.MergeTo(McDst::Vector(), std::span(parts.data(), count));
        // The values were copied out above, so the sources can go. Removing from the end keeps the
        // remaining indices valid.
        while (image_->NumSrcs() > 1) {
            image_->RemoveSrc(image_->NumSrcs() - 1);
        }
        image_->AssignSrc(0, address);
    }

    // The address of a sample that needs its quad's neighbours is computed where the whole quad runs.
    void PlaceAddress() {
        McInst* address = image_->SrcDef(0);
        if (address && address->Is(McOp::Merge) && lowering_.Stage() == ShaderStage::Pixel &&
            inst_.HasOpFlag(OpFlag::NeedsQuad)) {
            HoistToSourceBlock(lowering_, *address);
        }
        ReusePriorMerge(*image_);
    }

    // Under a descriptor layout the descriptors come from IR sources behind the ordinary ones.
    // With one ordinary source, the resource is in source 2 and the sampler in source 3. The
    // sampler is fetched only if the machine instruction takes one and the IR instruction has that
    // many untied sources.
    void SetResourceOperands() {
        const bool isQuery = IsUavQuery(inst_);
        if (UseDescriptorLayout(lowering_, inst_)) {
            if (isQuery) {
                return SetResourceFromIrValue(lowering_, inst_, *image_);
            }
            const int first = inst_.NumSrcs() + 1;
            GetResourceDescriptor(lowering_, inst_, first, IndexSrc(inst_.opInfo->ResourceSrcIndex(inst_)), image_);
            if (image_->SamplerSrcIndex() >= 0 && first + 1 <= inst_.NumUntiedSrcs()) {
                GetResourceDescriptor(lowering_, inst_, first + 1, IndexSrc(inst_.opInfo->SamplerSrcIndex(inst_)),
                                      image_);
            }
            return;
        }
        if (isQuery) {
            return SetUavQueryDescriptor(*image_);
        }
        sc::SetResourceOperands(lowering_, inst_, *image_, static_cast<uint32_t>(image_->ResourceSrcIndex()));
        lowering_.cfg.NoteResourceNumber(inst_.Payload().resource.number);
    }

    // Turns the marker for a missing index source into 0, which is free for this because sources
    // count from 1.
    static int IndexSrc(int src) { return src == ScOpInfo::kNoSource ? 0 : src; }

    // The instruction's flags say whether it already carries the descriptor itself or the
    // descriptor's address. With neither, the descriptor is loaded here, and only this case
    // records the UAV as used.
    void SetUavQueryDescriptor(McInst& access) {
        if (inst_.HasFlag(InstFlag::DescriptorIsValue)) {
            return sc::SetResourceOperands(lowering_, inst_, access, static_cast<uint32_t>(access.ResourceSrcIndex()));
        }
        if (inst_.HasFlag(InstFlag::DescriptorIsAddress)) {
            return SetResourceFromIrValue(lowering_, inst_, access);
        }
        access.AssignSrc(static_cast<uint32_t>(access.ResourceSrcIndex()),
                         LoadInstResourceDescriptor(lowering_, inst_));
        NoteUsedUav();
    }

    // A view of a range is named by the range's declaration, which the instruction carries.
    void NoteUsedUav() {
        if (!inst_.HasResourceFlag(ResourceFlag::Indexed)) {
            lowering_.Layout().usedUavs.Set(static_cast<uint32_t>(inst_.ResourceIndex()));
        }
    }

    // An image without a sample map has a descriptor whose format field is 0.
    void ReplaceMissingSampleMap() {
        McBuilder after = McBuilder::After(image_);
        const McValue resource = image_->Src(static_cast<uint32_t>(image_->ResourceSrcIndex()));
        const McValue format = FieldOf(after, resource, image_field::kDataFormat.kBits);
        const McValue missing = after.CompareU32(McCond::Equal, format, 0);
        const McValue result(image_->GetDst());
        // The select takes its last operand where the mask is set, so lanes with an empty format
        // get the identity map and the others keep what was loaded.
        const McValue low = b_.Emit(McOp::VCndmaskB32, missing, result.Dword(0), kIdentitySampleMapLow);
        if (!inst_.writeMask.Writes(kChannelY)) {
            // Later users of the IR result are pointed at the select instead of at the access.
            // When only the low dword is wanted, no select is made for the high one.
            lowering_.values.SetLoweredDst(inst_, low.operand);
            return;
        }
        lowering_.values.SetLoweredDst(inst_, low.operand, kChannelX);
        const McValue high = b_.Emit(McOp::VCndmaskB32, missing, result.Dword(1), kIdentitySampleMapHigh);
        lowering_.values.SetLoweredDst(inst_, high.operand, kChannelY);
    }

    // The field goes to a vector register if the descriptor is in vector registers, where it can
    // differ between lanes, and to a scalar register otherwise.
    McValue FieldOf(McBuilder& b, const McValue& resource, DescriptorBits bits) {
        auto* read = b.Create(McOp::DescriptorBfeU32)->As<McDescriptorBfeInst>();
        read->field = {kImageDescriptorBytes, bits.dword, bits.firstBit, bits.bitCount};
        b.Define(read, 0, resource.IsVector() ? McDst::Vector(4) : McDst::Scalar(4));
        read->AppendSrc(resource);
        return b.Insert(read);
    }

    // A descriptor query: the sample count, or the pattern of sample positions.
    void LowerDescriptorField() {
        const bool count = inst_.Payload().resource.sampleQuery == 0;
        // For a multisampled image the last-level field holds the base-two logarithm of the sample
        // count, so a field of 3 stands for 8 samples.
        const DescriptorBits bits =
            count ? image_field::kLastLevel.kBits : lowering_.HwInfo().SelectorDescriptorField();
        McDescriptorBfeInst& field = *b_.Create(McOp::DescriptorBfeU32)->As<McDescriptorBfeInst>();
        field.field = {kImageDescriptorBytes, bits.dword, bits.firstBit, bits.bitCount};
        SetFieldResource(field);
        b_.Define(&field, 0, McDst::Vector());
        b_.Insert(&field);
        if (!count) {
            lowering_.values.SetLoweredDst(inst_, field.GetDst());
            return NoteResource();
        }

        // The count is 1 shifted left by the field, and 0 for an image that has no descriptor.
        const McValue samples = b_.Emit(McOp::VLshlB32, 1, McValue(&field));
        McDescriptorBfeInst& format = *b_.Create(McOp::DescriptorBfeU32)->As<McDescriptorBfeInst>();
        const DescriptorBits formatBits = image_field::kDataFormat.kBits;
        format.field = {kImageDescriptorBytes, formatBits.dword, formatBits.firstBit, formatBits.bitCount};
        // The second read takes its descriptor operands from the first, so the descriptor is not
        // fetched again. In the other cases SetFieldResource runs a second time; for a UAV that
        // only sets the same usage bit once more.
        if (!inst_.HasResourceFlag(ResourceFlag::Uav) && UseDescriptorLayout(lowering_, inst_)) {
            format.CopySrcFrom(0, field, 0);
            // An offset that differs between lanes goes with the table that it is an offset into.
            const int pair = field.ResourcePairSrcIndex();
            if (pair >= 0 && static_cast<uint32_t>(pair) < field.NumSrcs()) {
                format.CopySrcFrom(static_cast<uint32_t>(pair), field, static_cast<uint32_t>(pair));
            }
        } else {
            SetFieldResource(format);
        }
        b_.Define(&format, 0, McDst::Vector());
        b_.Insert(&format);
        const McValue missing = b_.CompareU32(McCond::Equal, McValue(&format), 0);
        // An empty descriptor has 0 in the count field, and 1 shifted by 0 would report one
        // sample. The select turns that into 0 wherever the format field is 0.
        McInst* select = b_.Create(McOp::VCndmaskB32);
        LowerDst(lowering_, inst_, *select);
        select->AppendSrc(missing);
        select->AppendSrc(samples);
        select->AppendSrc(0);
        b_.Insert(select);
        NoteResource();
    }

    // Attaches the descriptor to a field read, as SetResourceOperands does for an access. It takes
    // the instruction as a parameter because a count query makes two reads.
    void SetFieldResource(McDescriptorBfeInst& field) {
        if (inst_.HasResourceFlag(ResourceFlag::Uav)) {
            if (inst_.HasFlag(InstFlag::DescriptorIsAddress) || lowering_.target.UsesDescriptorLayout()) {
                return SetResourceFromIrValue(lowering_, inst_, field);
            }
            if (inst_.HasFlag(InstFlag::DescriptorIsValue)) {
                return sc::SetResourceOperands(lowering_, inst_, field, 0);
            }
            field.AssignSrc(0, LoadInstResourceDescriptor(lowering_, inst_));
            NoteUsedUav();
            return;
        }
        if (UseDescriptorLayout(lowering_, inst_)) {
            GetResourceDescriptor(lowering_, inst_, inst_.NumSrcs() + 1,
                                  IndexSrc(inst_.opInfo->ResourceSrcIndex(inst_)), &field);
        } else {
            sc::SetResourceOperands(lowering_, inst_, field, 0);
        }
    }

    // UAVs are left out, as their use is tracked in the layout's usedUavs instead.
    void NoteResource() {
        if (!inst_.HasResourceFlag(ResourceFlag::Uav)) {
            lowering_.cfg.NoteResourceNumber(inst_.Payload().resource.number);
        }
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    McBuilder b_;
    const IrOp opcode_;
    // Stays null for sample info queries.
    McImageInst* image_ = nullptr;
    // Null unless a compare writes more than one channel; Run inserts it only when it is set.
    McInst* spread_ = nullptr;  // Gives the one value of a compare to every written channel.
    ChannelFlags consumed_;     // Channels of the coordinates that went into a parameter.
    uint32_t coordinate_ = 0;   // The source that holds the coordinates.
};

}  // namespace

void LowerImageInst(HwStageLowering& lowering, const ScInst& inst) {
    lowering.imageAccessCount += 2;
    // Derivatives of a value come in with the image opcodes but have neither an address nor a
    // descriptor, so they must not reach ImageLowering.
    if (inst.Is(DerivX, DerivY)) {
        return LowerQuadDerivative(lowering, inst);
    }
    ImageLowering(lowering, inst).Run();
}

}  // namespace yub::sc
