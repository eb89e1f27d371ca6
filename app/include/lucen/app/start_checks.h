#pragma once

#include <lucen/app/data_location.h>

#include <QString>
#include <functional>
#include <optional>

// What is checked once at start, before the main window opens, so that a missing database or
// missing content keys are said once, in words a person can act on.
namespace lucen::app {

// Asks for a folder; an empty text when the user cancelled.
using FolderChooser = std::function<QString()>;

// When location holds no date.db: one box saying so, offering the per-user data folder (as
// --user) or another folder. Asks again for each folder chosen that holds none either. Returns
// the location to open, or nothing when the user gave up. Throws DataLocationError when the
// per-user folder cannot be filled.
std::optional<DataLocation> ResolveMissingDatabase(const DataLocation& location,
                                                   const QString& programFolder,
                                                   const FolderChooser& chooseFolder);

// The platform's folder dialog.
QString ChooseDataFolder();

// Whether settingsPath holds the content keys; when not, one box that says so (the test
// cannot start until they are there).
bool CheckContentKeys(const QString& settingsPath);

}  // namespace lucen::app
