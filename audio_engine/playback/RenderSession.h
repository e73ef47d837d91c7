#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace audio_engine
{
// Per-render shared objects: plug-in instances of one offline render that share data use the
// session's object instead of a process-wide one, so a render never disturbs live playback.
// getShared creates on first use; call it from initialise (message or render thread), not while
// processing.
class RenderSession
{
public:
    template <typename Type>
    Type& getShared()
    {
        auto& slot = shared[std::type_index (typeid (Type))];
        if (slot == nullptr)
            slot = std::make_shared<Type>();
        return *static_cast<Type*> (slot.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> shared;
};
} // namespace audio_engine
