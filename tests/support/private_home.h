#pragma once

#include <filesystem>

namespace testsupport {

// Points HOME, the XDG folders (runtime included) and KESTROVA_HOME at a fresh temporary folder
// that is removed when the process ends, so no test, fuzz target or benchmark reads or writes
// the user's own files. Clips stay in a shared cache below the build folder (KESTROVA_CLIP_CACHE,
// unless already set) so each binary does not encode them again. Call first thing in main, before
// any thread exists; later calls return the same folder.
std::filesystem::path usePrivateHome();

}  // namespace testsupport
