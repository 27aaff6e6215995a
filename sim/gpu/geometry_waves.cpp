/*
 * Replays a wave's emit and cut messages in order and gathers each lane's vertices and strip ends
 * by stream.
 */
#include "sim/gpu/geometry_waves.h"

#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/lanes.h"

namespace yub::sim {

WaveStreams StreamsOfMessages(std::span<const Message> messages, uint32_t maxVertices) {
    WaveStreams streams;
    std::array<uint32_t, kWaveLanes> emitted{};
    for (const Message& message : messages) {
        const bool emits = message.kind == sc::McMessage::Emit || message.kind == sc::McMessage::EmitThenCut;
        const bool cuts = message.kind == sc::McMessage::Cut || message.kind == sc::McMessage::EmitThenCut;
        if (!emits && !cuts) {
            continue;
        }
        if (message.stream >= sc::kStreamCount) {
            RaiseFault("a geometry message names stream ", message.stream);
        }
        for (uint32_t lane : LanesOf{message.lanes}) {
            EmittedStream& stream = streams[lane][message.stream];
            // The limit counts the lane's vertices over all streams. Once it is reached, cuts are
            // dropped too: with a limit of 3, a Cut after the third Emit marks nothing.
            if (emitted[lane] == maxVertices) {
                continue;
            }
            if (emits) {
                ++emitted[lane];
                ++stream.vertices;
                stream.endsStrip.push_back(false);
            }
            // A cut before the stream's first vertex has no strip to end, and a repeated cut
            // changes nothing.
            if (cuts && !stream.endsStrip.empty()) {
                stream.endsStrip.back() = true;
            }
        }
    }
    return streams;
}

}  // namespace yub::sim
