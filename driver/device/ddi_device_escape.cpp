#include <algorithm>
#include <cstring>

#include "driver/core/heap_vector.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/sync_object.h"

namespace yub {
namespace {

constexpr uint32_t kProfileInputSize = 1152;
constexpr uint32_t kSmallBlockSize = 64;
// UTF-16 units, the terminator included.
constexpr size_t kPathUnits = 260;
constexpr size_t kNameUnits = 256;

struct ProfileInfoInput {
    uint32_t size = kProfileInputSize;
    char16_t fileName[kNameUnits] = {};
    char16_t tail[kNameUnits] = {};
    uint32_t unused1028[12] = {};
    ProfileQuery mode{};
    uint32_t unused1080[18] = {};
};
static_assert(sizeof(ProfileInfoInput) == kProfileInputSize && offsetof(ProfileInfoInput, tail) == 516 &&
              offsetof(ProfileInfoInput, mode) == 1076);

struct ProfileInfoOutput {
    uint32_t size = kSmallBlockSize;
    uint32_t blobSize = 0;
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
    uint32_t unused[12] = {};
};
static_assert(sizeof(ProfileInfoOutput) == kSmallBlockSize);

struct ProfileBlobInput {
    uint32_t size = kSmallBlockSize;
    uint32_t bufferSize = 0;
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
    // The address, in two words so that it fits on both machines.
    uint32_t bufferLow = 0;
    uint32_t bufferHigh = 0;
    uint32_t unused[10] = {};
};
static_assert(sizeof(ProfileBlobInput) == kSmallBlockSize && offsetof(ProfileBlobInput, bufferLow) == 16);

struct AnswerOutput {
    uint32_t size = kSmallBlockSize;
    uint32_t answer = 0;
    uint32_t code = 0;
    uint32_t unused[13] = {};
};
static_assert(sizeof(AnswerOutput) == kSmallBlockSize);

template <typename Record>
std::span<uint32_t> WordsOf(Record& record) {
    static_assert(sizeof(Record) % 4 == 0);
    return {reinterpret_cast<uint32_t*>(&record), sizeof(Record) / 4};
}

template <typename Record>
std::span<const uint32_t> WordsOf(const Record& record) {
    return {reinterpret_cast<const uint32_t*>(&record), sizeof(Record) / 4};
}

// The last part of a path that fits in a field, and the file name; false when neither fits.
bool SplitPath(std::u16string_view path, std::u16string_view& fileName, std::u16string_view& tail) {
    const size_t slash = path.rfind(u'\\');
    const size_t directoryLength = slash == std::u16string_view::npos ? 0 : slash + 1;
    fileName = path.substr(directoryLength);
    const size_t limit = kNameUnits - 1;
    tail = directoryLength > limit ? path.substr(directoryLength - limit) : path;
    return fileName.size() <= limit && tail.size() <= limit;
}

}  // namespace

HResult DdiDevice::Escape(const ddi::EscapeArgs& args) {
    const size_t total = size_t{args.size} + sizeof(ddi::EscapeHeader);
    HeapVector<std::byte> block;
    if (!block.Resize(total)) {
        return kOutOfMemory;
    }
    ddi::EscapeHeader header;
    header.requestSize = args.size;
    std::memcpy(block.data(), &header, sizeof header);
    if (args.size != 0) {
        std::memcpy(block.data() + sizeof header, args.data, args.size);
    }
    ddi::EscapeArgs sent = args;
    sent.data = block.data();
    sent.size = static_cast<uint32_t>(total);
    const HResult result = deviceCallbacks_->escape(adapter_.RuntimeHandle(), &sent);
    if (args.size != 0) {
        std::memcpy(args.data, block.data() + sizeof header, args.size);
    }
    return result;
}

HResult DdiDevice::EscapeRaw(void* data, uint32_t size, bool hardwareAccess, ddi::ContextHandle context) {
    const ddi::EscapeArgs args = {.device = runtimeDevice_,
                                  .flags = hardwareAccess ? ddi::EscapeArgs::kHardwareAccess : 0,
                                  .data = data,
                                  .size = size,
                                  .context = context};
    return Escape(args);
}

HResult DdiDevice::SendCommand(ddi::EscapeCode code, std::span<const uint32_t> input, std::span<uint32_t> output,
                               bool hardwareAccess, bool repeatSizes) {
    // A block without output still has the word that would repeat its size.
    const size_t outputWords = std::max<size_t>(output.size(), 1);
    const size_t words = sizeof(ddi::RequestHeader) / 4 + 1 + input.size() + 1 + outputWords;
    HeapVector<uint32_t> block;
    if (!block.Resize(words)) {
        return kOutOfMemory;
    }
    const ddi::RequestHeader header = {.code = code};
    std::memcpy(block.data(), &header, sizeof header);
    size_t at = sizeof header / 4;
    const auto inputBytes = static_cast<uint32_t>(input.size_bytes());
    const auto outputBytes = static_cast<uint32_t>(output.size_bytes());
    block[at++] = inputBytes;
    std::ranges::copy(input, block.begin() + at);
    if (repeatSizes && !input.empty()) {
        block[at] = inputBytes;
    }
    at += input.size();
    block[at++] = outputBytes;
    if (repeatSizes) {
        block[at] = outputBytes;
    }
    const HResult result = EscapeRaw(block.data(), static_cast<uint32_t>(words * 4), hardwareAccess, 0);
    std::copy_n(block.begin() + at, output.size(), output.begin());
    return result;
}

HResult DdiDevice::QueryProfileInfo(std::u16string_view path, ProfileQuery query, ProfileInfo& info) {
    info = {};
    const std::u16string_view whole = path.substr(0, std::min(path.find(u'\0'), kPathUnits - 1));
    std::u16string_view fileName;
    std::u16string_view tail;
    if (!SplitPath(whole, fileName, tail)) {
        return kInvalidArg;
    }
    ProfileInfoInput input;
    std::ranges::copy(fileName, input.fileName);
    std::ranges::copy(tail, input.tail);
    input.mode = query;
    ProfileInfoOutput output;
    const HResult result = SendCommand(ddi::EscapeCode::ProfileInfo, WordsOf(input), WordsOf(output), false);
    info = {.key = Join64(output.keyLow, output.keyHigh), .size = output.blobSize};
    return result;
}

HResult DdiDevice::ReadProfileBlob(std::span<std::byte> buffer, uint64_t key) {
    const auto address = reinterpret_cast<uintptr_t>(buffer.data());
    ProfileBlobInput input;
    input.bufferSize = static_cast<uint32_t>(buffer.size());
    input.keyLow = Low32(key);
    input.keyHigh = High32(key);
    input.bufferLow = Low32(address);
    input.bufferHigh = High32(address);
    AnswerOutput output;
    const HResult result = SendCommand(ddi::EscapeCode::ProfileBlob, WordsOf(input), WordsOf(output), false);
    return output.answer != input.bufferSize ? kFail : result;
}

bool DdiDevice::QueryAuxiliarySupport() {
    uint32_t input[kSmallBlockSize / 4] = {0, 2};
    AnswerOutput output;
    return Succeeded(SendCommand(ddi::EscapeCode::AuxiliarySupport, input, WordsOf(output), true)) &&
           output.answer == 1;
}

void DdiDevice::QueryModePair() {
    if (modeQueried_) {
        return;
    }
    static constexpr ModePair kModes[] = {{9, 1}, {1, 2}, {7, 1}, {2, 2}, {3, 2}, {8, 1}, {5, 2}, {6, 3}, {4, 2}};
    const uint32_t input[kSmallBlockSize / 4] = {};
    AnswerOutput output;
    output.size = 0;
    SendCommand(ddi::EscapeCode::ModePair, input, WordsOf(output), false, false);
    modePair_ = {};
    if (output.answer == 1) {
        modePair_ = output.code < std::size(kModes) ? kModes[output.code] : ModePair{};
    }
    modeQueried_ = true;
}

bool DdiDevice::HasMode() {
    const DriverSettings& settings = adapter_.Settings();
    if (adapter_.Info().Has(ddi::GpuFeature::PlatformServices) && settings.displayModes &&
        settings.queryDisplayModePair) {
        QueryModePair();
    }
    return modePair_.mode != ModePair::kNone && modePair_.mode != ModePair::kNative;
}

void DdiDevice::ReleaseSyncObject(SyncObject* object) {
    if (!object) {
        return;
    }
    syncObjects_.Remove(syncObjects_.Find(object));
    DestroySyncObject(object);
}

void DdiDevice::ReleaseAllSyncObjects() {
    while (!syncObjects_.Empty()) {
        DestroySyncObject(syncObjects_.PopFront());
    }
}

}  // namespace yub
