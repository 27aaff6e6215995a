/*
 * Tells for each class of bindings the forms in which it can be passed and the dwords that they
 * take. Both functions index one constant table by the numeric value of the class, so its rows
 * must stay in step with the enumeration.
 */
#include "compiler/lower/hwstage/bindings/resource_classes.h"

namespace yub::sc {
namespace {

using enum UserDataKind;

constexpr uint8_t kImageDwords = 8;

// In the order of ResourceClass.
constexpr std::array<ResourceClassInfo, kResourceClassCount> kClasses{{
    {ResourceTable, IndirectResourceTable, Resource, 2, kImageDwords},
    {SamplerTable, None, Sampler, 2, 4},
    {UavTable, IndirectUavTable, Uav, 2, kImageDwords},
    {ExtraResourceTable, IndirectExtraResourceTable, None, 2, kImageDwords},
    {ConstantBufferTable, None, ConstantBuffer, 2, 4},
    {CounterRange, None, CounterRange, 1, 1},
    {GlobalSharedRange, None, GlobalSharedRange, 1, 1},
    {FetchShader, None, FetchShader, 2, 2},
    {VertexBufferTable, None, None, 2, 4},
    {StreamOutTable, None, None, 2, 4},
    {GlobalSyncBase, None, GlobalSyncBase, 1, 1},
    {Table, None, Table, 2, 2},
    {None, None, AttributeValue, 1, 1},
    {InternalTable, None, None, 2, 2},
    {None, None, LdsRingBase, 1, 1},
    {None, None, UserValue, 1, 1},
    {InternalConstantTable, None, None, 2, 2},
}};

}  // namespace

const ResourceClassInfo& InfoOf(ResourceClass id) {
    return kClasses[static_cast<uint32_t>(id)];
}

// The flag shortens image descriptors from 8 dwords to 7; classes with another size, such as
// samplers with 4, are unaffected.
uint32_t DefaultGroupSize(ResourceClass id, const ScClientHwInfo& client) {
    const uint32_t size = InfoOf(id).groupSize;
    return size == kImageDwords && client.userDataFlags.Has(UserDataFlag::SevenDwordImageDescriptors) ? size - 1 : size;
}

}  // namespace yub::sc
