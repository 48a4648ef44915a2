// Every test runs in a private home: nothing it stores may reach the user's own folders.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/data_root.h"
#include "platform/store.h"

namespace {

bool below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const std::string a = std::filesystem::weakly_canonical(inner).string();
  const std::string b = std::filesystem::weakly_canonical(outer).string();
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

TEST(PrivateHome, HomeXdgAndTheDataRootAreATemporaryFolder) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const std::filesystem::path realHome = user->pw_dir;
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::filesystem::weakly_canonical(home), std::filesystem::weakly_canonical(realHome));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR", "KESTROVA_HOME"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_TRUE(below(value, home)) << name << "=" << value;
  }
  // The store a test opens without a data root of its own lands there too.
  platform::resetDataRoot();
  EXPECT_TRUE(below(platform::store().file(), home)) << platform::store().file();
  platform::closeStore();
}

}  // namespace
