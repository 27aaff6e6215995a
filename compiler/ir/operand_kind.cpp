/*
 * Holds the constant description of every operand kind and proves at compile time that a kind can
 * serve directly as the index of its row. A row gives the kind, a short text, the factory for its
 * value object and its flags; kinds that stand for indexed accesses also name the file they index
 * and the role of the index. The text does not identify a kind, since PhysicalReg and
 * PersistentMemory both have "P". Unset and None come last and have no factory, and BindSource
 * relies on that order when it compares a kind with Unset. Other code reaches the table through
 * detail::kOperandKindRows.
 */
#include "compiler/ir/operand_kind.h"

#include <iterator>

#include "support/assert.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using K = OperandKind;
using C = ValueFactory;
using F = KindFlag;

// clang-format off
constexpr OperandKindInfo kScOperandKindTable[] = {
    {K::Temp, "R", C::Temp, {F::Register, F::Swizzlable}},
    {K::ClauseTemp, "Rt", C::Temp, {F::Register, F::Swizzlable}},
    {K::FloatConst, "C", C::Const, {F::FloatConstFile, F::Uniform, F::Constant, F::Swizzlable}},
    {K::BoolConst, "B", C::Const, {F::Uniform}},
    {K::IntConst, "I", C::Const, {F::Uniform}},
    {K::Slot, "SLOT", C::Slot, {F::Interface, F::Attribute}},
    {K::PositionExport, "EP", C::Export, {F::Interface}},
    {K::PointSizeExport, "ES", C::Export, {F::Interface}},
    {K::DepthExport, "EZ", C::Export, {F::Interface}},
    {K::StencilExport, "EZS", C::Export, {F::Interface}},
    {K::ColorExport, "EC", C::Export, {F::Interface}},
    {K::MemoryExport, "EM", C::Export, {F::Interface}},
    {K::ScalarConst, "F", C::Const, {F::Uniform}},
    {K::Literal, "K", C::Const, {F::Uniform, F::Constant, F::Swizzlable}},
    {K::IntLiteral, "KI", C::Const, {F::Uniform, F::Constant, F::Swizzlable}},
    {K::BoolLiteral, "KB", C::Const, {F::Uniform, F::Constant}},
    {K::SurfaceBarycentric, "BARY_HOS", C::Barycentric, {F::Register, F::Input}},
    {K::PrimitiveId, "PRIM", C::PrimitiveId, {F::Register, F::Input}},
    {K::QuadIndex, "QUAD", C::Barycentric, {F::Register, F::Input}},
    {K::PhysicalReg, "P", C::PhysicalReg, {F::Register, F::Swizzlable}},
    {K::PixelAddress, "AP", C::Input, {F::Register, F::Interface, F::Input}},
    {K::VertexAddress, "AV", C::Input, {F::Register, F::Input}},
    {K::Parameter, "PARAM", C::Input, {F::Register, F::Interface}},
    {K::Interpolant, "IN", C::Input, {F::Register, F::Interface, F::Input, F::Swizzlable, F::Attribute}},
    {K::TexCoord, "INTEX", C::Input, {F::Register, F::Interface, F::Input, F::Swizzlable, F::Attribute}},
    {K::PrimaryColor, "INC0", C::Input, {F::Register, F::Interface, F::Input, F::Swizzlable, F::Color}},
    {K::SecondaryColor, "INC1", C::Input, {F::Register, F::Interface, F::Input, F::Swizzlable, F::Color}},
    {K::Fog, "INFOG", C::Input, {F::Register, F::Interface, F::Input, F::Attribute}},
    {K::PointSizeInput, "INS", C::Input, {F::Register, F::Interface, F::Input}},
    {K::VertexInput, "V", C::Temp, {F::Register}},
    {K::Face, "FACE", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::SpriteCoord, "SPRITE", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::Lod, "LOD", C::Slot, {}},
    {K::Gradient, "GRAD", C::Slot, {}},
    {K::SystemInput, "SI", C::Barycentric, {F::Register}},
    {K::Address, "A", C::Slot, {}},
    {K::Kill, "KN", C::Slot, {}},
    {K::MemoryFence, "MFN", C::Slot, {}},
    {K::WindowPosition, "WP", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::PrimitiveCoord, "PRIMC", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::PrimitiveType, "PRIMT", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::Varying, "PIVO", C::Input, {F::Register, F::Interface, F::Input, F::Swizzlable, F::Attribute}},
    {K::IlAddress, "SA", C::Temp, {F::Register}},
    {K::ConstIndexed, "CBI", C::IndexReg, {F::Uniform, F::Constant, F::Swizzlable}, IndexedFile::Const, IndexRole::Register},
    {K::LoopCounter, "LOOP", C::LoopCounter, {F::Constant}, IndexedFile::Temp, IndexRole::LoopCounter},
    {K::ConstLoopIndexed, "CLI", C::CounterReg, {F::Uniform, F::Constant, F::Swizzlable}, IndexedFile::Const, IndexRole::LoopCounter},
    {K::InputLoopIndexed, "VLI", C::CounterReg, {F::Input, F::Swizzlable}, IndexedFile::Input, IndexRole::LoopCounter},
    {K::OutputLoopIndexed, "OLI", C::CounterReg, {F::Interface}, IndexedFile::Output, IndexRole::LoopCounter},
    {K::ExportAddress, "ADDR", C::ExportAddress, {}},
    {K::Memory, "MEM", C::Memory, {}},
    {K::ParameterResource, "IC_RSC", C::Slot, {}},
    {K::PositionResource, "P_RSC", C::Slot, {}},
    {K::MemoryResource, "M_RSC", C::Slot, {}},
    {K::TexKill, "TXK", C::Slot, {}},
    {K::Uniform, "U", C::Const, {F::Uniform}},
    {K::InlineConst, "ENC", C::Const, {F::Uniform, F::Constant}},
    {K::FixedConst, "FP", C::Const, {F::Uniform, F::Constant, F::Swizzlable}},
    {K::Predicate, "PRED", C::Slot, {}},
    {K::Mix, "Mix", C::Slot, {}},
    {K::FetchedVertex, "Vx", C::FetchedVertex, {F::Uniform, F::Input, F::Swizzlable}},
    {K::CallResource, "Call_RSC", C::Slot, {}},
    {K::InputBlock, "BLK", C::Slot, {}},
    {K::TempIndexed, "TBI", C::IndexReg, {}, IndexedFile::Temp, IndexRole::Register},
    {K::Scratch, "SMB", C::Memory, {}},
    {K::ScratchSlot, "SMI", C::Memory, {}},
    {K::ConstBuffer, "cb", C::Memory, {}},
    {K::IndexedConstBuffer, "indexed_cb", C::Slot, {}},
    {K::RenderTargetIndex, "RTA", C::Memory, {F::Interface}},
    {K::ClipDistance, "CLD", C::Memory, {F::Interface}},
    {K::CullDistance, "CUD", C::Memory, {F::Interface}},
    {K::ViewportIndex, "VPA", C::Memory, {F::Interface}},
    {K::GeometryOutput, "TPL", C::Slot, {}},
    {K::ImmediateConstBuffer, "icb", C::ImmediateConstBuffer, {F::Constant}},
    {K::ConstCache, "kc", C::Slot, {F::Constant}},
    {K::ConstCacheLoopIndexed, "kc_al", C::Slot, {F::Constant}, IndexedFile::Const, IndexRole::LoopCounter},
    {K::ConstCacheBank, "CK", C::Slot, {}},
    {K::OutputIndexed, "ORI", C::CounterReg, {F::Interface}, IndexedFile::Output, IndexRole::Register},
    {K::TempLoopIndexed, "TRI", C::CounterReg, {}, IndexedFile::Temp, IndexRole::LoopCounter},
    {K::SampleMaskExport, "OMSK", C::Export, {F::Interface}},
    {K::PersistentMemory, "P", C::Memory, {}},
    {K::GlobalMemory, "G", C::Memory, {}},
    {K::SharedReg, "SR", C::SharedReg, {F::Swizzlable}},
    {K::ThreadIdInGroup, "I_TID", C::ThreadId, {F::Register}},
    {K::FlatThreadIdInGroup, "I_TIDF", C::ThreadId, {F::Register}},
    {K::AbsoluteThreadId, "A_TID", C::ThreadId, {F::Register}},
    {K::FlatAbsoluteThreadId, "A_TIDF", C::ThreadId, {F::Register}},
    {K::GroupId, "T_BID", C::ThreadId, {F::Register}},
    {K::FlatGroupId, "T_BIDF", C::ThreadId, {F::Register}},
    {K::Fence, "F_T", C::Slot, {}},
    {K::Lds, "LDS", C::Memory, {}},
    {K::Gds, "GDS", C::Memory, {}},
    {K::TessFactorBuffer, "TF_BUF", C::Memory, {}},
    {K::ControlFlowIndex, "CF_INDEX", C::Slot, {}},
    {K::AddressReg, "AR", C::Slot, {}, IndexedFile::Address, IndexRole::None},
    {K::SharedRegIndexed, "SBI", C::IndexReg, {}, IndexedFile::SharedReg, IndexRole::Register},
    {K::Uav, "UAV", C::Memory, {}},
    {K::ReturnBuffer, "RBUF", C::Memory, {}},
    {K::WaveId, "WAVE_ID", C::Const, {F::Uniform}},
    {K::SimdId, "SIMD_ID", C::Const, {F::Uniform}},
    {K::ShaderEngineId, "SE_ID", C::Const, {F::Uniform}},
    {K::ActiveMask, "AC_MASK", C::Const, {F::Uniform}},
    {K::LdsQueue, "LDS_Q", C::Memory, {}},
    {K::LdsParameter, "LDS_PARAM", C::Input, {}},
    {K::BarycentricCoord, "BARY_COORD", C::Input, {F::Register, F::Input}},
    {K::DomainLocation, "DOMAIN", C::DomainLocation, {F::Register, F::Input}},
    {K::OutputControlPointId, "OCP_ID", C::OutputControlPointId, {F::Register, F::Input}},
    {K::PhaseInstanceId, "PHASE_IID", C::Temp, {F::Register}},
    {K::GsInstanceId, "GS_INSTANCE_ID", C::GsInstanceId, {F::Register}},
    {K::This, "THIS", C::Const, {F::Uniform}},
    {K::LoadStoreOffset, "LOAD_STORE_OFFSET", C::Const, {F::Uniform}},
    {K::EdgeFlagExport, "EF", C::Export, {F::Interface}},
    {K::DepthLessEqualExport, "EZLE", C::Export, {F::Interface}},
    {K::DepthGreaterEqualExport, "EZGE", C::Export, {F::Interface}},
    {K::CoverageMask, "Coverage_Mask", C::Input, {F::Register, F::Input}},
    {K::LdsParameterBase, "LDS_PARAM_BASE", C::Const, {F::Uniform}},
    {K::NewPrimMaskQuad, "NEW_PRIM_MASK_PIXQUAD", C::Const, {F::Uniform}},
    {K::NewPrimMaskPixel, "NEW_PRIM_MASK_PIXEL", C::Const, {F::Uniform}},
    {K::Timer, "TIMER", C::Const, {F::Uniform}},
    {K::LineStipple, "LINE_STIPPLE", C::Input, {F::Register, F::Input, F::Swizzlable}},
    {K::SampleReturnCode, "SAMPLE_RETURN_CODE", C::Temp, {F::Register}},
    {K::StencilOpExport, "STENCIL_OP", C::Export, {F::Interface}},
    {K::UserData, "UD", C::Temp, {}},
    {K::ImageDescriptor, "IMG_DESC", C::Temp, {}},
    {K::SamplerDescriptor, "SAMPLER_DESC", C::Temp, {}},
    {K::BufferDescriptor, "BUF_DESC", C::Temp, {}},
    {K::ImageUavDescriptor, "IMG_UAV_DESC", C::Temp, {}},
    {K::BufferUavDescriptor, "BUF_UAV_DESC", C::Temp, {}},
    {K::ConstBufferRange, "CBR", C::Memory, {}},
    {K::Unset, "REGTYPE_UNSET", C::None, {}},
    {K::None, "none", C::None, {}},
};
// clang-format on

constexpr bool RowsAreInKindOrder() {
    // Checks that the underlying value of each kind equals the position of its row. That catches a
    // swapped, repeated or left-out row. If the ClauseTemp row were removed, for example,
    // FloatConst would move up to position 1 while its value is 2, and the check would fail there.
    // A second Temp row at position 1 would fail as well, because its value is 0. New kinds
    // therefore need their row at exactly the place that their enumerator has in OperandKind, not
    // simply at the end of the table.
    for (uint32_t row = 0; row < std::size(kScOperandKindTable); ++row) {
        // Compares numbers, not enumerators, because the row counter is a plain unsigned integer.
        // Only the kind is checked: a wrong factory, flag or index role in a row passes unnoticed
        // and has to be verified by hand.
        if (ToUnderlying(kScOperandKindTable[row].kind) != row) {
            // One misplaced row shifts all rows after it, so the first mismatch already settles
            // the answer. The assertion below reports just that the check failed, not the row, so
            // look for the first place where the table and the enumeration part ways.
            return false;
        }
    }
    // The loop sees only rows that exist, so it would accept a table that stops too early. If the
    // row for None were dropped, every remaining row would still sit at its own number, and only
    // this comparison would fail. It works because the array takes its length from its
    // initializer; the length is thus independent of kOperandKindCount and can disagree with it.
    return std::size(kScOperandKindTable) == kOperandKindCount;
}
// Runs in the compiler, so the order costs nothing at run time and a bad table stops the build
// instead of giving some kind the properties of its neighbour. This is also why both the table and
// the function are constexpr.
static_assert(RowsAreInKindOrder());

}  // namespace

// The table itself has internal linkage, and this pointer is what makes it reachable from other
// source files. A pointer carries no length, so whoever indexes it must keep the kind below
// kOperandKindCount. It is initialized with the address of a constant array, which happens before
// any dynamic initialization, so static objects elsewhere can already use it in their
// constructors. Both the pointer and the rows are const, and the rows can be shared without
// locking.
const OperandKindInfo* const detail::kOperandKindRows = kScOperandKindTable;

}  // namespace yub::sc
