#pragma once

namespace audio_engine
{
// Policy hooks of the engine that a host program may override.
class EngineBehaviour
{
public:
    virtual ~EngineBehaviour() = default;

    virtual int getMaxNumTracks() const { return 512; }
};
} // namespace audio_engine
