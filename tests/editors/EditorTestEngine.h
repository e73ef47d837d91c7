#pragma once

#include "base/ActivityLog.h"
#include "engine/DawEngine.h"

#include <cstdlib>
#include <memory>

namespace tolvan::test
{
// The editors' tests run on a facade with the Dummy device, an empty activity log and an edit without
// tracks (a new project's aux return removed), at 120 bpm.
inline std::unique_ptr<DawEngine> makeEditorTestEngine()
{
    ::setenv ("TOLVAN_AUDIO", "dummy", 1);
    ActivityLog::getInstance().clear();
    auto daw = std::make_unique<DawEngine>();
    for (auto* aux : daw->getAuxTracks())
    {
        daw->trackInfo.erase (aux->itemID);
        daw->edit->deleteTrack (aux);
    }
    return daw;
}
} // namespace tolvan::test
