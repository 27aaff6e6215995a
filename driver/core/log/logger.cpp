/*
 * Owns the process's one logger and writes two kinds of trace events. WriteEvent sends the events
 * of the table through the logger's own provider, while WriteObjectEvent goes through the
 * registration of the tracked owner that the event names. The owner records sit in a handle table
 * keyed by the owner's pointer, and the object operations here take lock_ before they use it.
 */
#include "driver/core/log/logger.h"

#include "support/bits.h"

namespace yub {
namespace {

using platform::TraceDescriptor;
using platform::TraceField;

// Not a smart pointer: a process that is exiting frees nothing.
Logger* theLogger = nullptr;

// The key is the pointer itself, so Find and Remove are given the address of a variable that holds
// it.
constexpr HandleTableDesc kOwnerTable = {
    .hashKind = HashKind::FirstWord,
    .keySize = sizeof(void*),
    .bucketBits = 9,
    .release = [](void* owner) { Delete(static_cast<TrackedOwner*>(owner)); },
};

constexpr TraceDescriptor ObjectDescriptor(uint16_t id, uint8_t opcode) {
    return {.id = id,
            .channel = kTraceChannel,
            .opcode = opcode,
            .task = 1,
            .keywords = kTraceChannelKeyword | ToUnderlying(LogKeyword::Cf)};
}

constexpr TraceDescriptor kObjectCreated = ObjectDescriptor(1, 1);
constexpr TraceDescriptor kObjectRundown = ObjectDescriptor(2, 3);
constexpr TraceDescriptor kObjectDestroyed = ObjectDescriptor(3, 2);

}  // namespace

HResult Logger::Create() {
    if (theLogger) {
        return kFail;
    }
    UniquePtr<Logger> logger = New<Logger>();
    if (!logger) {
        return kOutOfMemory;
    }
    // On failure the smart pointer destroys the logger, which Get has never returned.
    YUB_RETURN_IF_FAILED(logger->Init());
    theLogger = logger.release();
    return kOk;
}

void Logger::Destroy() {
    // Get already returns null while the destructor runs.
    Delete(std::exchange(theLogger, nullptr));
}

Logger* Logger::Get() {
    return theLogger;
}

HResult Logger::Init() {
    provider_.EtwRegisterProvider();
    owners_ = HandleTable::Create(kOwnerTable);
    return owners_ ? kOk : kOutOfMemory;
}

void Logger::WriteEvent(LogEvent event, std::span<const uint64_t> values) const {
    const LogEventInfo* info = FindLogEvent(event);
    if (!info) {
        return;
    }
    YUB_ASSERT(values.size() == info->FieldCount());
    const TraceDescriptor descriptor = {.id = info->id,
                                        .channel = kTraceChannel,
                                        .level = EtwEventLevel(event, values),
                                        .task = info->id,
                                        .keywords = kTraceChannelKeyword | ToUnderlying(info->keyword)};
    // Asked before the fields are filled in, to spare that work when nobody listens.
    if (!provider_.Wants(descriptor)) {
        return;
    }
    // A narrow field is the start of its little-endian value.
    std::array<TraceField, kMaxLogEventFields> fields;
    // Bounds the loop by the fields array too, as FieldCount is at most kMaxLogEventFields.
    const size_t count = std::min(values.size(), info->FieldCount());
    for (size_t i = 0; i < count; ++i) {
        fields[i] = {&values[i], info->fieldSizes[i]};
    }
    provider_.Write(descriptor, std::span(fields).first(count));
}

void Logger::WriteObjectEvent(const ObjectEvent& event) {
    // Held until the event is written, so that RemoveOwner cannot unregister the provider in
    // between.
    LockGuard guard(lock_);
    const TrackedOwner* owner = FindOwner(event.owner);
    if (!owner || !owner->enabled) {
        return;
    }
    // Takes a reference because the field keeps the address: that of a by-value parameter would
    // dangle once the lambda returned.
    auto field = [](const auto& value) { return TraceField{&value, sizeof(value)}; };
    const auto& wide = event.wideValues;
    const auto& narrow = event.narrowValues;
    const TraceField fields[] = {field(wide[0]), field(wide[1]),   field(wide[2]),
                                 field(wide[3]), field(narrow[0]), field(narrow[1])};
    const TraceDescriptor& creation = owner->isRundown ? kObjectRundown : kObjectCreated;
    platform::WriteTraceEvent(owner->registration, event.isCreation ? creation : kObjectDestroyed, fields);
}

void Logger::RemoveOwner(const void* owner) {
    LockGuard guard(lock_);
    if (const TrackedOwner* record = FindOwner(owner)) {
        // Comes before Remove, since the registration is read from the record.
        platform::UnregisterTraceProvider(record->registration);
        owners_->Remove(&owner);
    }
}

// Null for an owner that is not tracked. The node belongs to this owner's list, so RemoveObject
// must be given the same owner.
Logger::ObjectNode* Logger::AddObject(const void* object, const void* owner) {
    LockGuard guard(lock_);
    TrackedOwner* record = FindOwner(owner);
    return record ? record->objects.PushBack(object) : nullptr;
}

const void* Logger::RemoveObject(ObjectNode* node, const void* owner) {
    LockGuard guard(lock_);
    TrackedOwner* record = FindOwner(owner);
    return record ? record->objects.Remove(node) : nullptr;
}

// The callers here hold lock_, and use the record only while they do.
TrackedOwner* Logger::FindOwner(const void* owner) {
    return static_cast<TrackedOwner*>(owners_->Find(&owner));
}

}  // namespace yub
