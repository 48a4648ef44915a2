#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The folder everything the control stores lives below: the store, the drive folders, the key
// file. Chosen once by the program (--data), else $KESTROVA_HOME, else $XDG_DATA_HOME/kestrova,
// else ~/.local/share/kestrova. Created on first use, mode 0700.
std::filesystem::path dataRoot();

// Makes `root` the data root and closes the store opened under the previous one. Called on the
// UI thread before any worker runs (start of the program, start of a test).
void setDataRoot(const std::filesystem::path& root);

// Why the data root cannot be used, or nothing when it can: it is created when missing and set
// to 0700, a probe file is written, synced and removed, and the store is opened (a damaged one
// moved aside) and written once.
std::optional<std::string> dataRootProblem();

// Forgets an explicit root and closes the store, so the next use chooses again.
void resetDataRoot();

}  // namespace platform
