/*
 * Makes a changed copy of a translated program by walking its patch points in order, passing
 * source words through and inserting or replacing IL at the points a rewrite cares about.
 * CreateRewritten picks the subclass, and Run resets the state, calls HandlePatchPoint once per
 * point and copies the tail. The handlers share consumed_, the byte position reached in the
 * source, and output_: a handler calls CopyTo before it appends, and one that replaces source
 * words also advances consumed_ past them. New temps, literals and moved points go into info_, a
 * copy, so the source record stays as it was.
 */
#include "driver/shaderxlate/device/rewriters.h"

#include <algorithm>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

using sc::IlOp;
using sc::IlRegType;
namespace operand = sc::il::operand;
namespace src_modifier = sc::il::src_modifier;
namespace dst_modifier = sc::il::dst_modifier;

namespace {

// A temp that no translation hands out: the translator's own begin past it.
constexpr uint32_t kRewriteTemp = DxbcProgramInfo::kFirstTranslatorTemp - 1;
// The temps that shadow the outputs, as the translator numbers them.
constexpr uint32_t kOutputShadowBase = DeviceDxbcTranslator::kOutputShadowBase;
constexpr uint32_t kMaxOutputs = DeviceDxbcTranslator::kMaxOutputs;
// A sampling instruction longer than this is left whole by the split.
constexpr uint32_t kMaxSplitWords = 32;
constexpr uint32_t kHalf = 0x3F000000;        // 0.5
constexpr uint32_t kOneOver255 = 0x3B808081;  // 1 / 255
// The channel sums that the white test of the discard rewriter compares with.
constexpr uint32_t kThree = 0x40400000, kFour = 0x40800000;

// Announces a modifier, so the very next word appended has to be that modifier. Operands without
// one are built with operand::Token directly.
uint32_t Token(IlRegType type, uint32_t number) {
    return operand::Token(type, number) | operand::kHasModifier(true);
}

// The other three components keep their old values; c = 3 gives the mask 8, which writes alpha
// alone.
constexpr uint32_t WriteComponent(uint32_t c) {
    return dst_modifier::WriteMask(1u << c);
}

constexpr uint32_t Select(sc::IlSelect select) {
    return src_modifier::Replicate(select);
}

constexpr uint32_t kSelectX = src_modifier::Replicate(sc::IlSelect::X);
constexpr uint32_t kSelectW = src_modifier::Replicate(sc::IlSelect::W);
// This selector and the next yield a constant whatever register they are attached to, so the
// operand in front of them is only a placeholder. kAllOnes means the value one in each component,
// not a word with all bits set.
constexpr uint32_t kZero = src_modifier::Replicate(sc::IlSelect::Zero);
constexpr uint32_t kAllOnes = src_modifier::Replicate(sc::IlSelect::One);

}  // namespace

// Takes bytes but works in whole words, and clamps both ends, so a range past the end comes back
// shorter or empty. With 25 source words, offset 60 and count 100 give first = 15 and the last 10
// words.
std::span<const uint32_t> DxbcRewriter::SourceWords(uint32_t byteOffset, uint32_t byteCount) const {
    const size_t first = std::min<size_t>(byteOffset / 4, source_.size());
    return source_.subspan(first, std::min<size_t>(byteCount / 4, source_.size() - first));
}

// The source is only viewed, not copied, so the record has to outlive the call. Resetting output_
// and consumed_ here keeps a second run from continuing the first.
void DxbcRewriter::Run(const IlProgramRecord& source, const void* argument) {
    info_.CopyFrom(source.Info());
    output_.Clear();
    source_ = source.Il();
    argument_ = argument;
    consumed_ = 0;
    for (uint32_t point = 0; point < info_.PatchPointCount(); ++point) {
        HandlePatchPoint(point);
    }
    // Asking for the full source size is enough for the tail, since SourceWords cuts the count
    // down to what is left.
    const std::span<const uint32_t> rest = SourceWords(consumed_, static_cast<uint32_t>(source_.size_bytes()));
    output_.AppendBytes(rest.data(), static_cast<uint32_t>(rest.size_bytes()));
}

// Expects points in ascending order. One that lies before consumed_ copies nothing and lands at
// the current end of the output: with consumed_ at 40 and a point at 32, target is 40 and the
// count 0. The final min keeps consumed_ inside the source even if a point lies beyond it.
void DxbcRewriter::CopyTo(uint32_t point) {
    const uint32_t target = std::max(consumed_, info_.GetPatchPoint(point).byteOffset);
    const std::span<const uint32_t> words = SourceWords(consumed_, target - consumed_);
    output_.AppendBytes(words.data(), static_cast<uint32_t>(words.size_bytes()));
    consumed_ = std::min<uint32_t>(target, static_cast<uint32_t>(source_.size_bytes()));
    MovePointToEnd(point);
}

// The declaration goes into the output at the current position, so call it before appending the
// instruction that reads the literal, never halfway through one.
uint32_t DxbcRewriter::DeclareLiteral(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    const uint32_t literal = info_.NewLiteral();
    AppendWords({ToUnderlying(IlOp::DclLiteral), operand::Token(IlRegType::Literal, literal), x, y, z, w});
    return literal;
}

// x of the rewrite temp = 2 (0.5 - |r23.y - 0.5|), which scales the alpha of every shadowed output.
void DxbcExitAlphaRewriter::HandlePatchPoint(uint32_t point) {
    // Comes before the test of the kind, because points of other kinds have to be carried over to
    // their new offsets too.
    CopyTo(point);
    if (info_.GetPatchPoint(point).kind != PatchKind::ProgramExit) {
        return;
    }
    const uint32_t half = DeclareLiteral(kHalf, 0, 0, 0);
    // First step: temp.x = coordinate.y - 0.5. A coordinate of 0.25 gives -0.25.
    AppendWords({ToUnderlying(IlOp::AddF32), Token(IlRegType::Temp, kRewriteTemp), WriteComponent(0),
                 Token(IlRegType::PrimitiveCoord, 0),
                 src_modifier::Selects(sc::IlSelect::Y, sc::IlSelect::X, sc::IlSelect::X, sc::IlSelect::X),
                 Token(IlRegType::Literal, half), src_modifier::Negate(0)});
    // Second step: temp.x = 2 (0.5 - |temp.x|), so -0.25 becomes 0.5. The factor peaks at 1 for a
    // coordinate of 0.5 and falls to 0 at 0 and 1. The fixed temp can serve several exits because
    // its value is used up within this sequence.
    AppendWords({ToUnderlying(IlOp::AddF32), Token(IlRegType::Temp, kRewriteTemp),
                 WriteComponent(0) | dst_modifier::kScale(sc::IlOutputScale::Times2),
                 Token(IlRegType::Temp, kRewriteTemp), src_modifier::kAbs(true) | src_modifier::Negate(0),
                 Token(IlRegType::Literal, half), kSelectX});
    for (uint32_t i = 0; i < kMaxOutputs; ++i) {
        if ((info_.shadowedOutputs & 1u << i) == 0) {
            continue;
        }
        // Only w is written, so the colour channels stay as they are, and the product is clamped
        // to 0 to 1.
        AppendWords({sc::il::inst::Token(IlOp::MulF32, 1), Token(IlRegType::Temp, kOutputShadowBase + i),
                     WriteComponent(3) | dst_modifier::kSaturate(true), Token(IlRegType::Temp, kRewriteTemp), kSelectX,
                     Token(IlRegType::Temp, kOutputShadowBase + i),
                     src_modifier::Selects(sc::IlSelect::X, sc::IlSelect::X, sc::IlSelect::X, sc::IlSelect::W)});
    }
    MovePointToEnd(point);
}

// Handles two kinds of point that depend on each other: at a program exit the packed x of each
// masked output is spread over four components, and at the copy of such an output the write mask
// is widened so that all four get through.
void DxbcUnpackOutputsRewriter::HandlePatchPoint(uint32_t point) {
    const uint32_t mask = *static_cast<const uint32_t*>(argument_) & LowMask(kMaxOutputs);
    const PatchPoint patch = info_.GetPatchPoint(point);
    CopyTo(point);
    if (patch.kind == PatchKind::ProgramExit && mask != 0) {
        // x to w are the bit offsets of the four channels; y, being 8, also serves as the width of
        // each.
        const uint32_t shifts = DeclareLiteral(0, 8, 16, 24);
        const uint32_t scale = DeclareLiteral(kOneOver255, 0, 0, 0);
        for (uint32_t i = 0; i < kMaxOutputs; ++i) {
            if ((mask & 1u << i) == 0) {
                continue;
            }
            const uint32_t output = operand::Token(IlRegType::Temp, kOutputShadowBase + i);
            // Extracts, converts to float and scales in place. A packed x of 0x80FF0040 gives the
            // integers 64, 0, 255, 128 and then about 0.251, 0, 1, 0.502. The destination has no
            // modifier word and so writes all four components.
            AppendWords({ToUnderlying(IlOp::BitExtractU32), output, Token(IlRegType::Literal, shifts),
                         Select(sc::IlSelect::Y), operand::Token(IlRegType::Literal, shifts),
                         Token(IlRegType::Temp, kOutputShadowBase + i), kSelectX, ToUnderlying(IlOp::CvtU32ToF32),
                         output, output, ToUnderlying(IlOp::MulF32), output, output, Token(IlRegType::Literal, scale),
                         kSelectX});
        }
        MovePointToEnd(point);
    } else if (patch.kind == PatchKind::OutputCopy) {
        // The copy writes every component of an unpacked output.
        const std::span<const uint32_t> words = SourceWords(consumed_, 8);
        if (words.empty()) {
            return;
        }
        const bool hasModifier = operand::kHasModifier.Get(words[0]);
        Append(words[0]);
        if (hasModifier && words.size() == 2) {
            // The range test has to come first, since it keeps the shift within the mask.
            const bool unpacked = patch.value < kMaxOutputs && (mask & 1u << patch.value);
            Append(unpacked ? dst_modifier::kWriteModes.With(words[1], dst_modifier::kWriteAll) : words[1]);
        }
        // Skips the words just re-emitted, or the next copy would append them a second time.
        consumed_ += 4 * (hasModifier ? 2 : 1);
    }
}

// Computes one result per requested test into successive components of a new temp, folds them into
// x and discards on x. Because c counts only the tests present, the first one lands in x whichever
// it is.
void DxbcExitDiscardRewriter::HandlePatchPoint(uint32_t point) {
    const uint32_t tests = *static_cast<const uint32_t*>(argument_);
    CopyTo(point);
    constexpr uint32_t kBlack = 0x01, kWhite = 0x02, kAlphaZero = 0x04, kAlphaOne = 0x08;
    constexpr uint32_t kWithAlpha = 0x10, kAlphaIsOne = 0x20;
    if (info_.GetPatchPoint(point).kind != PatchKind::ProgramExit ||
        (tests & (kBlack | kWhite | kAlphaZero | kAlphaOne)) == 0) {
        return;
    }
    const uint32_t result = info_.NewTemp();
    const uint32_t colour = Token(IlRegType::Temp, kOutputShadowBase);
    uint32_t c = 0;
    // Every instruction of the sequence writes a single component of the result temp; sources are
    // raw operand and modifier words in pairs.
    const auto emit = [&](IlOp op, uint32_t component, std::initializer_list<uint32_t> sources) {
        Append(ToUnderlying(op));
        Append(Token(IlRegType::Temp, result));
        Append(WriteComponent(component));
        for (uint32_t word : sources) {
            Append(word);
        }
    };
    const uint32_t self = Token(IlRegType::Temp, result);
    if (tests & kBlack) {
        // Sums the absolute channels, which is zero only if each of them is zero. Without the
        // absolute value, channels such as 0.5 and -0.5 would cancel out and pass for black.
        emit(tests & kWithAlpha ? IlOp::Dot4F32 : IlOp::Dot3F32, 0,
             {colour, src_modifier::kAbs(true) | src_modifier::kIdentity, colour, kAllOnes});
        emit(IlOp::CmpEqF32, 0, {self, kSelectX, self, kZero});
        if (tests & kAlphaIsOne) {
            // Uses y as scratch for the alpha comparison. That is harmless, since the next test
            // starts at c = 1 and overwrites y.
            emit(IlOp::CmpEqF32, 1, {colour, kSelectW, colour, kAllOnes});
            emit(IlOp::And, 0, {self, kSelectX, self, Select(sc::IlSelect::Y)});
        }
        c = 1;
    }
    if (tests & kWhite) {
        const uint32_t white = DeclareLiteral(tests & kAlphaIsOne ? kFour : kThree, 0, 0, 0);
        // Clamping caps each channel at 1, so for colour alone the sum reaches 3 only when all
        // three are at least 1. Unclamped, (2, 1, 0) would also add up to 3.
        emit(tests & (kWithAlpha | kAlphaIsOne) ? IlOp::Dot4F32 : IlOp::Dot3F32, c,
             {colour, src_modifier::kClamp(true) | src_modifier::kIdentity, colour, kAllOnes});
        emit(IlOp::CmpEqF32, c,
             {self, Select(static_cast<sc::IlSelect>(c)), Token(IlRegType::Literal, white), kSelectX});
        ++c;
    }
    if (tests & kAlphaZero) {
        emit(IlOp::CmpEqF32, c, {colour, kSelectW, colour, kZero});
        ++c;
    }
    if (tests & kAlphaOne) {
        emit(IlOp::CmpEqF32, c, {colour, kSelectW, colour, kAllOnes});
        ++c;
    }
    // The dot product of the results with themselves merges them into x. With no test met it is
    // zero and the pixel stays. A single result is in x already and needs no merging.
    if (c >= 2) {
        const IlOp dot = c == 2 ? IlOp::Dot2F32 : c == 3 ? IlOp::Dot3F32 : IlOp::Dot4F32;
        emit(dot, 0, {self, src_modifier::kIdentity, self, src_modifier::kIdentity});
    }
    Append(ToUnderlying(IlOp::DiscardIfNonZero));
    Append(self);
    Append(kSelectX);
    MovePointToEnd(point);
}

void DxbcCoverageRewriter::HandlePatchPoint(uint32_t point) {
    const PatchPoint patch = info_.GetPatchPoint(point);
    CopyTo(point);
    if (patch.kind != PatchKind::CoverageCopy) {
        return;
    }
    const uint32_t one = DeclareLiteral(1, 1, 1, 1);
    // x = x != 0 ? 1 : 0, so a coverage mask of 0b0110 becomes 1. It reads the temp named by the
    // patch value, hence the insertion at the point, after the words that precede it have been
    // copied.
    AppendWords({ToUnderlying(IlOp::Select), Token(IlRegType::Temp, patch.value), WriteComponent(0),
                 Token(IlRegType::Temp, patch.value), kSelectX, Token(IlRegType::Literal, one), kSelectX,
                 Token(IlRegType::Literal, one), kZero});
    MovePointToEnd(point);
}

// Each copy samples one component of the destination and is never merged with its neighbours again.
void DxbcSampleSplitRewriter::HandlePatchPoint(uint32_t point) {
    const uint32_t registers = *static_cast<const uint32_t*>(argument_);
    const PatchPoint patch = info_.GetPatchPoint(point);
    // The limit of 32 keeps the shift defined, and a point that starts before consumed_ would
    // overlap words already dealt with.
    if (patch.kind != PatchKind::Sampling || patch.sampler >= 32 || (registers & 1u << patch.sampler) == 0 ||
        patch.size > kMaxSplitWords * 4 || patch.byteOffset < consumed_) {
        return;
    }
    const std::span<const uint32_t> words = SourceWords(patch.byteOffset, patch.size);
    const uint32_t destination = patch.destinationOffset / 4;
    // A truncated instruction is left alone, and so is a destination at word 0, which is where the
    // opcode token sits.
    if (words.size() != patch.size / 4 || destination == 0 || destination >= words.size()) {
        return;
    }
    CopyTo(point);
    const bool hadFlags = sc::il::inst::kHasFlagsWord.Get(words[0]);
    const bool hasModifier = operand::kHasModifier.Get(words[destination]);
    // A destination without a modifier word writes all four components and therefore yields four
    // copies.
    const uint32_t modifier =
        hasModifier && destination + 1 < words.size() ? words[destination + 1] : dst_modifier::kWriteAll;
    for (uint32_t c = 0; c < 4; ++c) {
        if (dst_modifier::WriteMode(modifier, c) != sc::IlWriteMode::Write) {
            continue;
        }
        // Each copy gets a flags word and a destination modifier even if the instruction had
        // neither. Five words without both become 4 copies of 7 words; six words with a modifier
        // that writes x and z become 2 copies of 7.
        Append(words[0] | sc::il::inst::kHasFlagsWord(true));
        Append((hadFlags ? words[1] : 0) | sc::il::sample::flags::kNeverMerged(true));
        for (uint32_t i = hadFlags ? 2 : 1; i < destination; ++i) {
            Append(words[i]);
        }
        Append(words[destination] | operand::kHasModifier(true));
        // Narrows the write to c but keeps the saturation of the instruction.
        Append(WriteComponent(c) | (modifier & dst_modifier::kSaturate(true)));
        for (uint32_t i = destination + (hasModifier ? 2 : 1); i < words.size(); ++i) {
            Append(words[i]);
        }
    }
    // Steps over the instruction, which the copies replace.
    consumed_ = patch.byteOffset + patch.size;
}

// Returns null for a null source, a failed allocation or a missing argument, and an empty record
// for an unknown kind. The caller owns the result, and the source is not changed.
UniquePtr<IlProgramRecord> IlProgramRecord::CreateRewritten(uint32_t kind, const IlProgramRecord* source,
                                                            const void* argument) {
    if (!source) {
        return nullptr;
    }
    UniquePtr<IlProgramRecord> record = New<IlProgramRecord>();
    if (!record) {
        return nullptr;
    }
    if (kind == ToUnderlying(RewriteKind::CoverageThenAlpha)) {
        // The second pass runs on the output of the first and finds the exits through the points
        // that the first pass moved. The record in between lives just until the second pass is
        // done.
        const UniquePtr<IlProgramRecord> covered =
            CreateRewritten(ToUnderlying(RewriteKind::Coverage), source, argument);
        return covered ? CreateRewritten(ToUnderlying(RewriteKind::ExitAlpha), covered.get(), argument) : nullptr;
    }
    // The handlers of these three kinds read a 32-bit mask through the argument without testing
    // it.
    const bool needsArgument = kind == ToUnderlying(RewriteKind::UnpackOutputs) ||
                               kind == ToUnderlying(RewriteKind::ExitDiscard) ||
                               kind == ToUnderlying(RewriteKind::SampleSplit);
    UniquePtr<DxbcRewriter> rewriter;
    switch (static_cast<RewriteKind>(kind)) {
    case RewriteKind::ExitAlpha: rewriter = New<DxbcExitAlphaRewriter>(); break;
    case RewriteKind::UnpackOutputs: rewriter = New<DxbcUnpackOutputsRewriter>(); break;
    case RewriteKind::ExitDiscard: rewriter = New<DxbcExitDiscardRewriter>(); break;
    case RewriteKind::Coverage: rewriter = New<DxbcCoverageRewriter>(); break;
    case RewriteKind::SampleSplit: rewriter = New<DxbcSampleSplitRewriter>(); break;
    default: return record;  // an unknown kind has nothing to rewrite
    }
    if (!rewriter || (needsArgument && !argument)) {
        return nullptr;
    }
    rewriter->Run(*source, argument);
    const std::span<const uint32_t> il = rewriter->Output().Words();
    // A loss reported by the words or by the program info, or a failure to store the words, gives
    // up the whole record rather than handing out an incomplete program.
    if (rewriter->Output().Lost() || rewriter->Info().Lost() ||
        !record->SetIlWords(il.data(), static_cast<uint32_t>(il.size_bytes()))) {
        return nullptr;
    }
    // Taken from the rewriter and not from the source, because the offsets of the points and the
    // numbers of temps and literals belong to the new words.
    record->info_.CopyFrom(rewriter->Info());
    record->ilLanguage_ = source->ilLanguage_;
    return record;
}

}  // namespace yub
