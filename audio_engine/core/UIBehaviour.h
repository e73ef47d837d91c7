#pragma once

namespace audio_engine
{
// The engine's only way to reach a user interface; the program derives from it. The default does
// nothing, so the engine runs headless. Window and progress hooks join it with plug-in hosting and
// the renderer, which are the only callers.
class UIBehaviour
{
public:
    virtual ~UIBehaviour() = default;
};
} // namespace audio_engine
