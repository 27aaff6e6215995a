/*
 * Builds constant opcode rows by derivation: after the bare row, each one calls builder methods on
 * an earlier row. The rows are constexpr, so a call yields a new row and leaves its base alone. A
 * change to a base reaches the rows derived from it, directly or through others, and a base has to
 * be defined before its first use. The class named with Of decides which descriptor
 * ScOpInfo::Create makes; rows of class Plain are sorted there by opcode instead.
 */
#pragma once

#include "compiler/ir/opcodes/op_row.h"

// The rows that the opcode table starts from: what the members of a family have in common.
namespace yub::sc::op_families {

using Cat = OpCategory;
using Flag = OpFlag;
using Inst = InstFlag;
using Prop = OpProperty;

inline constexpr OpRow kBare;
inline constexpr OpRow kPseudo = kBare.Starts(Inst::HasDst, Inst::NoIssue, Inst::Pseudo);
inline constexpr OpRow kValue = kBare.Starts(Inst::HasDst);
inline constexpr OpRow kDeclaration = kPseudo.Of(OpClass::Declaration);
inline constexpr OpRow kExportResource = kPseudo.With(Flag::ExportResource);
// Built on kBare rather than kPseudo, since a transfer has no HasDst. The Transfer class matters
// as much as the flags: its InitInst only shapes the instruction.
inline constexpr OpRow kTransfer =
    kBare.Of(OpClass::Transfer).In(Cat::Special).Starts(Inst::Immovable, Inst::NoIssue, Inst::Pseudo, Inst::Root);
inline constexpr OpRow kBranch = kBare.Starts(Inst::Immovable, Inst::Root);
inline constexpr OpRow kLoop =
    kPseudo.In(Cat::Special).Lowered(LowerClass::Message).Starts(Inst::Immovable, Inst::Root);
// Kept apart from kAlu so that the one-channel families below can be ALU operations without the
// VectorAlu property.
inline constexpr OpRow kAluBase = kValue.With(Flag::Alu);
inline constexpr OpRow kAlu = kAluBase.Has(Prop::VectorAlu);
inline constexpr OpRow kFloatAlu = kAlu.With(Flag::FloatResult);
inline constexpr OpRow kFloat = kFloatAlu.With(Flag::Float32).Has(Prop::DenormalSensitive);
// Reads single-precision floats like kFloat but lacks FloatResult, because the result of a test
// need not be a float.
inline constexpr OpRow kFloatTest = kAlu.With(Flag::Float32).Has(Prop::DenormalSensitive);
inline constexpr OpRow kFloatCompare = kFloatTest.Has(Prop::FloatToNonFloat);
inline constexpr OpRow kScalarSlotFloat =
    kAluBase.Lowered(LowerClass::Transcendental).With(Flag::Float32).Has(Prop::OneChannel);
inline constexpr OpRow kFloatOneChannel = kScalarSlotFloat.With(Flag::FloatResult).Has(Prop::ScalarResult);
inline constexpr OpRow kConvert = kAluBase.Has(Prop::OneChannel, Prop::ScalarResult);
inline constexpr OpRow kReduction =
    kAlu.Lowered(LowerClass::DotProduct).Has(Prop::CrossChannel, Prop::DotProduct, Prop::ScalarResult);
// Adds up along the chain: kFloatDot ends with the flags Alu, FloatResult and Float32, and with
// the properties VectorAlu, CrossChannel, DotProduct, ScalarResult and Commutative.
inline constexpr OpRow kDot = kReduction.With(Flag::FloatResult).Has(Prop::Commutative);
inline constexpr OpRow kKill = kAlu.Starts(Inst::Root).With(Flag::CompareKill, Flag::Kill);
inline constexpr OpRow kUnaryKill = kAlu.Starts(Inst::Root).With(Flag::Kill, Flag::UnaryKill);
inline constexpr OpRow kFloatArithmetic = kFloatAlu.Has(Prop::DenormalSensitive);
inline constexpr OpRow kLaneCount =
    kAlu.In(Cat::ChannelPairs).Lowered(LowerClass::Interpolation).Has(Prop::CrossChannel, Prop::Float64);
inline constexpr OpRow kTimer = kValue.With(Flag::FenceOrTimer, Flag::Timer).Has(Prop::VectorAlu);
inline constexpr OpRow kInt = kAlu.Has(Prop::Integer);
inline constexpr OpRow kIntOneChannel = kConvert.Has(Prop::Integer);
inline constexpr OpRow kInt64 = kInt.In(Cat::Int64).Lowered(LowerClass::Wide).Has(Prop::CrossChannel);
inline constexpr OpRow kShift64 = kInt.In(Cat::Shift64).Lowered(LowerClass::Wide).Has(Prop::CrossChannel);
// Float64 exists both as a property and as a flag. This row sets only the property; kDouble adds
// the flag.
inline constexpr OpRow kWide =
    kAlu.In(Cat::Float64).Lowered(LowerClass::Wide).Has(Prop::CrossChannel, Prop::DenormalSensitive, Prop::Float64);
inline constexpr OpRow kDoubleStep =
    kAlu.Lowered(LowerClass::Wide)
        .Has(Prop::CrossChannel, Prop::DenormalSensitive, Prop::Float64, Prop::ThreeSourceWord);
inline constexpr OpRow kDouble = kWide.With(Flag::Float64);
// Comes from the float side, so unlike kDouble it carries FloatResult, and it lowers as
// WideTranscendental instead of Wide.
inline constexpr OpRow kDoubleRoot = kFloatArithmetic.In(Cat::Float64)
                                         .Lowered(LowerClass::WideTranscendental)
                                         .With(Flag::Float64)
                                         .Has(Prop::CrossChannel, Prop::Float64);
inline constexpr OpRow kHalf = kAlu.In(Cat::Float16);
inline constexpr OpRow kHalfArithmetic = kHalf.Has(Prop::DenormalSensitive);
inline constexpr OpRow kFloatDot = kDot.With(Flag::Float32);
inline constexpr OpRow kInt16 = kInt.In(Cat::Int16);
inline constexpr OpRow kHardwareValue = kAluBase.In(Cat::Special);
inline constexpr OpRow kMessage = kAluBase.Lowered(LowerClass::Message).With(Flag::StartsClause);
inline constexpr OpRow kWaveControl = kBare.In(Cat::Special).Lowered(LowerClass::Message).Starts(Inst::Root);
// Inherits Immovable and Root from kBranch, and adds the HasDst that a branch lacks.
inline constexpr OpRow kSync = kBranch.In(Cat::Sync).Starts(Inst::HasDst);
inline constexpr OpRow kGws = kSync.With(Flag::GlobalWaveSync);
inline constexpr OpRow kInterpolation = kAlu.In(Cat::Special)
                                            .Lowered(LowerClass::Interpolation)
                                            .Has(Prop::CrossChannel, Prop::Float64, Prop::ThreeSourceWord);
inline constexpr OpRow kExport =
    kBare.Of(OpClass::Export).Starts(Inst::ExternalDst, Inst::Root).With(Flag::Alu, Flag::Export).Has(Prop::VectorAlu);
inline constexpr OpRow kFetch = kValue.With(Flag::Fetch, Flag::FetchClause).Has(Prop::CrossChannel, Prop::Resource);
inline constexpr OpRow kImage = kFetch.Of(OpClass::Image).With(Flag::Image, Flag::TextureUnit);
inline constexpr OpRow kImageQuery = kImage.In(Cat::Image);
inline constexpr OpRow kImageRead = kImageQuery.With(Flag::ReadsResource);
inline constexpr OpRow kQuadSample = kImageRead.With(Flag::NeedsQuad);
inline constexpr OpRow kGradientSample = kImageRead.With(Flag::Gradients);
// NeedsQuad is not in the row: DerivativeOpInfo::InitInst sets it on the descriptor when an
// instruction is initialised.
inline constexpr OpRow kDerivative = kValue.Of(OpClass::Derivative)
                                         .In(Cat::Derivative)
                                         .With(Flag::Derivative, Flag::Fetch, Flag::FetchClause, Flag::TextureUnit)
                                         .Has(Prop::Resource);
inline constexpr OpRow kBufferLoad = kFetch.Of(OpClass::BufferLoad).In(Cat::BufferLoad).With(Flag::BufferLoad);
// No clause flag stands here because the choice depends on the target: for LoadIndexed, the
// IndexedOpInfo constructor sets ExtendedLoad and FetchClause, or else StartsClause. InitInst
// tells loads from other accesses by IndexedLoad, which this family does not set.
inline constexpr OpRow kIndexed = kValue.Of(OpClass::Indexed).With(Flag::Fetch).Has(Prop::CrossChannel, Prop::Resource);
// Keeps HasDst from kValue although it writes memory, as some of these accesses return a value.
// The row's source count leaves out the view index, which UavOpInfo adds for an instruction
// flagged Indexed.
inline constexpr OpRow kUavWrite = kValue.Of(OpClass::Uav)
                                       .In(Cat::UavWrite)
                                       .Starts(Inst::Root)
                                       .With(Flag::StartsClause, Flag::UavWrite)
                                       .Has(Prop::CrossChannel, Prop::Resource);
inline constexpr OpRow kLdsBase = kAluBase.In(Cat::Lds32).With(Flag::Lds);
inline constexpr OpRow kLds = kAluBase.With(Flag::Lds).Has(Prop::CrossChannel);
inline constexpr OpRow kLdsRead = kLdsBase.With(Flag::LdsRead, Flag::LdsSingleRead).Has(Prop::VectorAlu);
// Names no class, because Create recognises the opcode LdsWrite only after its switch on the
// class; a class that has its own case there would return before LdsWriteOpInfo is reached.
inline constexpr OpRow kLdsWrite =
    kLdsBase.With(Flag::LdsWrite).Has(Prop::CrossChannel, Prop::DataShare, Prop::VectorAlu);
inline constexpr OpRow kLdsReturn =
    kLdsBase.With(Flag::LdsReturn).Has(Prop::CrossChannel, Prop::DataShare, Prop::VectorAlu);
inline constexpr OpRow kLdsWrite64 = kLds.In(Cat::Lds64).With(Flag::LdsWrite).Has(Prop::DataShare, Prop::VectorAlu);
inline constexpr OpRow kLdsReturn64 = kLds.In(Cat::Lds64).With(Flag::LdsReturn).Has(Prop::DataShare, Prop::VectorAlu);
inline constexpr OpRow kGdsBase =
    kValue.In(Cat::Gds32).Starts(Inst::Root).With(Flag::Fetch, Flag::FetchClause, Flag::Gds);
// Unlike kGdsBase this has neither Root nor a category, so kGdsRead does not start as a root and
// the 64-bit families can name Gds64.
inline constexpr OpRow kGds = kValue.With(Flag::Fetch, Flag::FetchClause, Flag::Gds).Has(Prop::CrossChannel);
inline constexpr OpRow kGdsCounter = kGdsBase.Has(Prop::CrossChannel);
inline constexpr OpRow kGdsRead = kGds.In(Cat::Gds32).With(Flag::GdsRead).Has(Prop::DataShare);
inline constexpr OpRow kGdsWrite = kGdsCounter.Of(OpClass::GdsWrite).With(Flag::GdsWrite).Has(Prop::DataShare);
// Shares the GdsWrite class with the plain writes, since its sources are counted alike: the row's
// number with the machine back end, otherwise one.
inline constexpr OpRow kGdsReturn = kGdsCounter.Of(OpClass::GdsWrite).With(Flag::GdsReturn).Has(Prop::DataShare);
// Derives from kGds, so it has to name Root itself, which kGdsWrite gets through kGdsCounter.
inline constexpr OpRow kGdsWrite64 =
    kGds.Of(OpClass::GdsWrite).In(Cat::Gds64).Starts(Inst::Root).With(Flag::GdsWrite).Has(Prop::DataShare);
inline constexpr OpRow kGdsReturn64 =
    kGds.Of(OpClass::GdsWrite).In(Cat::Gds64).Starts(Inst::Root).With(Flag::GdsReturn).Has(Prop::DataShare);

}  // namespace yub::sc::op_families
