#pragma once

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfile.h"

namespace vantrel {

class ClientProfileStoreError : public std::runtime_error {
public:
    enum class Kind { DefaultProfileMissing };

    explicit ClientProfileStoreError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    static const char* typeName() noexcept { return "ClientProfileStoreError"; }

private:
    Kind kind_;
};

// Keeps client_profile.yml in the data root: seeds it from the example profile of the
// application's resources, moves the old default receipts folder to the current one, and writes
// every change by atomic replacement. Thread-safe: one operation runs at a time.
class ClientProfileStore {
public:
    // The receipts folder that older versions wrote into new profiles, and what replaces it: the
    // receipts workflow's own output folder under the default data root, written with "~".
    static constexpr std::string_view legacyReceiptsRoot = "~/Documents/Vantrel/Receipts";
    static constexpr std::string_view migratedReceiptsRoot =
        "~/.local/share/Vantrel/workflow-data/receipts-to-folder-v1/outputs/receipts_output_folder";

    ClientProfileStore() = default;

    // Loads the profile, seeding it from `bundle`'s Defaults/client_profile.example.yaml when the
    // data root has none, and migrating the legacy receipts folder.
    ClientProfileDocument loadOrCreateDefault(const ResourceBundle& bundle);
    // The profile at `file` as written, not migrated.
    ClientProfileDocument load(const std::filesystem::path& file);
    // Writes the profile. One that the last load could not read or decode is first moved aside
    // as "client_profile.yml.invalid", never written over.
    void save(const ClientProfileDocument& document);

private:
    ClientProfileDocument loadUnlocked(const std::filesystem::path& file) const;
    ClientProfileDocument migrateLegacyDefaultIfNeeded(ClientProfileDocument document,
                                                       const std::filesystem::path& file) const;

    std::mutex mutex_;
    bool damaged_ = false;
};

}  // namespace vantrel
