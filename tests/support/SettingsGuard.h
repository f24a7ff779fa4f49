#pragma once
// Puts the process-wide settings container's location lists back as the test found them: the
// container lives to the end of the process and loading a missing settings file keeps what is
// there, so a location one test adds would otherwise show in the next test's manager.
#include "services/flFileStorage.h"
#include "services/flSettingsContainer.h"

#include <memory>
#include <vector>

class TStorageLocationsGuard {
public:
    TStorageLocationsGuard()
    {
        Save(SettingsContainer().StorageLocations, FLocations);
        Save(SettingsContainer().BackupLocations, FBackups);
    }
    ~TStorageLocationsGuard()
    {
        Restore(SettingsContainer().StorageLocations, FLocations);
        Restore(SettingsContainer().BackupLocations, FBackups);
    }
    TStorageLocationsGuard(const TStorageLocationsGuard&) = delete;
    TStorageLocationsGuard& operator=(const TStorageLocationsGuard&) = delete;

private:
    using TSnapshot = std::vector<std::unique_ptr<TFileStorageItem>>;
    static void Save(const TFileStorageItems& from, TSnapshot& to)
    {
        for (int i = 0; i < from.Count(); ++i) {
            to.push_back(std::make_unique<TFileStorageItem>());
            to.back()->Assign(*from.Items(i));
        }
    }
    static void Restore(TFileStorageItems& into, const TSnapshot& from)
    {
        while (into.Count() > 0) into.Delete(into.Count() - 1);
        for (const auto& item : from) into.Add()->Assign(*item);
    }
    TSnapshot FLocations;
    TSnapshot FBackups;
};
