#pragma once

#include <mutex>

#include "environment/FlowLibraryPreferences.h"

namespace vantrel {

// Reads and writes flow-library-preferences.json in the data root, replacing it atomically.
// One call at a time; file access blocks, so call off the UI thread.
class FlowLibraryPreferencesStore {
public:
    // The document as stored (not normalised); an empty one is written when there is no file.
    // A file that cannot be read or decoded throws and is left as it is.
    FlowLibraryPreferencesDocument load();

    // Writes the complete document; a failure throws and keeps the previous file. A file that the
    // last load could not read or decode is first moved aside as "…json.invalid", never written over.
    void save(const FlowLibraryPreferencesDocument& document);

private:
    void write(const FlowLibraryPreferencesDocument& document);

    std::mutex mutex_;
    bool damaged_ = false;
};

}  // namespace vantrel
