#pragma once

#include <array>
#include <cstdint>

namespace yub {

// The device operations, by their position in the device interface. Those not named yet have no declared operation.
enum class DeviceOp : uint16_t {
    Reset = 0,
    Destroy = 1,
    // Draws and dispatches.
    Draw = 2,
    DrawIndexed = 3,
    DrawInstanced = 4,
    DrawIndexedInstanced = 5,
    DrawAuto = 6,
    Dispatch = 7,
    DispatchIndirect = 8,
    DispatchIndirectSecond = 9,
    DispatchIndirectThird = 10,
    SetPrimitiveTopology = 11,
    FlushAll = 57,
    // Queries, maps and tile pools, and the presentation operations.
    EndQuery = 58,
    BeginQuery = 59,
    GetQueryData = 60,
    MapSubresource = 62,
    CreateQuery = 105,
    DestroyQuery = 106,
    CreateTilePool = 193,
    CreateTilePoolOverMemory = 194,
    ReleaseTilePool = 195,
    ResizeTilePool = 202,
    AliasingBarrier = 200,
    GetGammaCaps = 204,
    ReportMemoryList = 207,
    RotateResourceIdentities = 208,
    SubmitMemoryListA = 210,
    SubmitMemoryListB = 211,
    MapSubresourceWithWord = 263,
    // Views and the tiles of tiled resources.
    ClearDepthStencilView = 56,
    FlushPendingView = 66,
    CreateShaderResourceView = 81,
    DestroyShaderResourceView = 82,
    CreateRenderTargetView = 83,
    DestroyRenderTargetView = 84,
    CreateDepthStencilView = 85,
    DestroyDepthStencilView = 86,
    ClearView = 119,
    UpdateTileMappings = 196,
    CopyTileMappings = 197,
    CopyTiles = 198,
    UpdateTiles = 199,
    GetPackedMips = 201,
    // Resources: creation, CPU access, copies and presents.
    Unmap = 63,
    FlushPendingResource = 65,
    CopyTextureRegion = 67,
    CopyResource = 68,
    ResolveSubresource = 69,
    UpdateSubresource = 70,
    UpdateSubresourceDirect = 71,
    IsResourceBusy = 76,
    CreateResource = 77,
    CreateResourceFromArgs = 78,
    OpenResource = 79,
    DestroyResource = 80,
    Present = 203,
    ReportMemoryOne = 205,
    PresentCopy = 209,
    SetCpuWriteMark = 254,
    UnmapDirect = 264,
    RenameIfDiscard = 265,
    GetCounterInfo = 109,
    CheckCounter = 110,
    MatchPresentResources = 118,
    CheckKwoSupport = 117,
    ReportMemoryResource = 206,
    FlushMain = 212,
    QueryDeviceInfo = 213,
    DefaultPair = 214,
    DefaultLevels = 215,
    ForwardToRecordObject = 251,
    RegisterListHook = 252,
    ReadReportWord = 253,
    SetRegisterListMode = 258,
    ReadModeCounter = 259,
    ResetModeCounter = 260,
    GetModeInfo = 261,
    MarkModeFrame = 262,
    // The pipeline-state setters; those of the six stages run in the stage order of BindStage.
    SetInputLayout = 12,
    SetVertexBuffers = 13,
    SetIndexBuffer = 14,
    SetVertexShader = 15,
    SetVertexShaderResources = 16,
    SetVertexConstantBuffers = 17,
    SetVertexSamplers = 18,
    SetHullShader = 19,
    SetHullShaderResources = 20,
    SetHullConstantBuffers = 21,
    SetHullSamplers = 22,
    SetDomainShader = 23,
    SetDomainShaderResources = 24,
    SetDomainConstantBuffers = 25,
    SetDomainSamplers = 26,
    SetPixelShaderWithInterfaces = 27,
    SetVertexShaderWithInterfaces = 28,
    SetGeometryShaderWithInterfaces = 29,
    SetHullShaderWithInterfaces = 30,
    SetDomainShaderWithInterfaces = 31,
    SetComputeShaderWithInterfaces = 32,
    SetGeometryShader = 33,
    SetGeometryShaderResources = 34,
    SetGeometryConstantBuffers = 35,
    SetGeometrySamplers = 36,
    SetStreamOutTargets = 37,
    SetPixelShader = 38,
    SetPixelShaderResources = 39,
    SetPixelConstantBuffers = 40,
    SetPixelSamplers = 41,
    SetComputeShader = 42,
    SetComputeShaderResources = 43,
    SetComputeConstantBuffers = 44,
    SetComputeSamplers = 45,
    SetUnorderedAccessViews = 46,
    SetOutputViews = 47,
    SetRasterizerState = 48,
    SetViewports = 49,
    SetScissorRects = 50,
    SetBlendState = 51,
    SetDepthStencilState = 52,
    SetRenderTargets = 53,
    SetCondition = 54,
    SetResourceMinLod = 64,
    // Small state that the hardware layer reads.
    QueryAuxiliaryState = 216,
    SetAuxiliaryWord = 217,
    SetFirstAuxiliaryFloat = 218,
    SetSecondAuxiliaryFloat = 219,
    SetAuxiliaryBlock = 220,
    SetSecondAuxiliaryWord = 221,
    SetDisplayModeSwitch = 222,
    ReadPrimaryMemoryWord = 223,
    SetAuxiliaryTriple = 256,
    // Operations that the hardware layer answers: the extra engine's command buffer, a resource's identity, the
    // special command mode and the allocations it carries, and the shader debug image.
    CreateExtraQueue = 242,
    SendResourceIdentity = 244,
    EnterCommandMode = 267,
    LeaveCommandMode = 271,
    SetCommandModeAllocations = 273,
    GetShaderDebugElf = 278,
    FreeDriverBlock = 279,
    SetStateWord = 243,
    // Operations that the hardware layer answers when a resource's memory takes them.
    ResourceMemoryOp245 = 245,
    ResourceMemoryOp246 = 246,
    // Operations whose argument record only the hardware layer reads: the device base hands each on whole to one of
    // the hardware layer's hooks, so they are known by their position.
    HardwareOp72 = 72,
    HardwareOp241 = 241,
    HardwareOp225 = 225,
    HardwareOp226 = 226,
    HardwareOp227 = 227,
    HardwareOp228 = 228,
    HardwareOp229 = 229,
    HardwareOp230 = 230,
    HardwareOp231 = 231,
    HardwareOp232 = 232,
    HardwareOp233 = 233,
    HardwareOp234 = 234,
    HardwareOp235 = 235,
    HardwareOp236 = 236,
    HardwareOp237 = 237,
    HardwareOp238 = 238,
    HardwareOp239 = 239,
    HardwareOp240 = 240,
    HardwareOp247 = 247,
    HardwareOp248 = 248,
    HardwareOp249 = 249,
    HardwareOp250 = 250,
    HardwareOp257 = 257,
    HardwareOp266 = 266,
    HardwareOp268 = 268,
    HardwareOp269 = 269,
    HardwareOp270 = 270,
    HardwareOp272 = 272,
    HardwareOp274 = 274,
    HardwareOp275 = 275,
    HardwareOp276 = 276,
    HardwareOp277 = 277,
    HardwareOp280 = 280,
    HardwareOp281 = 281,
    HardwareOp283 = 283,
    HardwareOp284 = 284,
    HardwareOp285 = 285,
    HardwareOp286 = 286,
    HardwareOp287 = 287,
    HardwareOp288 = 288,
    // Display modes, the adapter's description and the compute library.
    GetDisplayModeList = 224,
    GetAdapterDescription = 255,
    IsComputeInteropSupported = 282,
    GetBufferGpuAddress = 289,
    SubmitToComputeLibrary = 290,
    FinishComputeLibrary = 291,
};

// The operations that a layer may pass on are 2 to 291; each has a function id, which indexes the forwarding tables.
constexpr uint32_t kFirstForwardedOp = 2;
constexpr uint32_t kForwardedOpCount = 290;
constexpr uint32_t kFunctionIdCount = kForwardedOpCount;

namespace detail {

struct OpRange {
    uint16_t firstOp;
    uint16_t lastOp;
    uint16_t firstId;
};

// The ids run in a different order from the operations; each range keeps its order.
constexpr OpRange kFunctionIdRanges[] = {
    {2, 6, 0},       {7, 8, 168},     {9, 10, 188},    {11, 18, 5},     {19, 26, 178},   {27, 29, 190},
    {30, 30, 194},   {31, 31, 193},   {32, 32, 195},   {33, 41, 13},    {42, 47, 171},   {48, 63, 22},
    {64, 64, 167},   {65, 71, 38},    {72, 72, 177},   {73, 75, 196},   {76, 95, 45},    {96, 97, 186},
    {98, 99, 65},    {100, 100, 170}, {101, 111, 67},  {112, 117, 199}, {118, 119, 278}, {120, 192, 205},
    {193, 202, 280}, {203, 209, 78},  {210, 211, 86},  {212, 212, 85},  {213, 240, 88},  {241, 242, 117},
    {243, 243, 116}, {244, 244, 119}, {245, 245, 121}, {246, 246, 120}, {247, 247, 122}, {248, 248, 124},
    {249, 249, 123}, {250, 250, 125}, {251, 262, 142}, {263, 265, 164}, {266, 267, 126}, {268, 270, 129},
    {271, 271, 128}, {272, 274, 132}, {275, 275, 136}, {276, 276, 135}, {277, 277, 137}, {278, 279, 139},
    {280, 280, 138}, {281, 281, 141}, {282, 291, 154},
};

constexpr std::array<uint16_t, kForwardedOpCount> MakeFunctionIds() {
    std::array<uint16_t, kForwardedOpCount> ids{};
    for (const OpRange& range : kFunctionIdRanges) {
        for (uint16_t op = range.firstOp; op <= range.lastOp; ++op) {
            ids[op - kFirstForwardedOp] = static_cast<uint16_t>(range.firstId + (op - range.firstOp));
        }
    }
    return ids;
}

constexpr std::array<uint16_t, kForwardedOpCount> kFunctionIds = MakeFunctionIds();

constexpr bool IsPermutation(const std::array<uint16_t, kForwardedOpCount>& ids) {
    std::array<bool, kFunctionIdCount> seen{};
    for (uint16_t id : ids) {
        if (id >= kFunctionIdCount || seen[id]) {
            return false;
        }
        seen[id] = true;
    }
    return true;
}
static_assert(IsPermutation(kFunctionIds), "every function id belongs to exactly one operation");

}  // namespace detail

constexpr uint16_t FunctionIdOf(DeviceOp op) {
    return detail::kFunctionIds[static_cast<uint16_t>(op) - kFirstForwardedOp];
}

// The slots of the device's multimedia interface: a range, less the three that destroy its views.
constexpr uint32_t kFirstMultimediaSlot = 120;
constexpr uint32_t kLastMultimediaSlot = 192;
constexpr uint32_t kMultimediaViewDestroySlots[] = {170, 172, 174};

constexpr bool IsMultimediaViewDestroySlot(uint32_t slot) {
    for (uint32_t destroySlot : kMultimediaViewDestroySlots) {
        if (slot == destroySlot) {
            return true;
        }
    }
    return false;
}
constexpr bool IsMultimediaSlot(uint32_t slot) {
    return slot >= kFirstMultimediaSlot && slot <= kLastMultimediaSlot && !IsMultimediaViewDestroySlot(slot);
}

// The setters that each of the six stages has, by the stage's number.
enum class StageSetter : uint32_t { Shader, ShaderWithInterfaces, ShaderResources, ConstantBuffers, Samplers };

constexpr DeviceOp StageSetterOp(StageSetter setter, uint32_t stage) {
    using enum DeviceOp;
    constexpr DeviceOp kOps[5][6] = {
        {SetVertexShader, SetHullShader, SetDomainShader, SetGeometryShader, SetPixelShader, SetComputeShader},
        {SetVertexShaderWithInterfaces, SetHullShaderWithInterfaces, SetDomainShaderWithInterfaces,
         SetGeometryShaderWithInterfaces, SetPixelShaderWithInterfaces, SetComputeShaderWithInterfaces},
        {SetVertexShaderResources, SetHullShaderResources, SetDomainShaderResources, SetGeometryShaderResources,
         SetPixelShaderResources, SetComputeShaderResources},
        {SetVertexConstantBuffers, SetHullConstantBuffers, SetDomainConstantBuffers, SetGeometryConstantBuffers,
         SetPixelConstantBuffers, SetComputeConstantBuffers},
        {SetVertexSamplers, SetHullSamplers, SetDomainSamplers, SetGeometrySamplers, SetPixelSamplers,
         SetComputeSamplers},
    };
    return kOps[static_cast<uint32_t>(setter)][stage];
}

}  // namespace yub
