#pragma once

#include <cstring>

// Every benchmark prints PASS or FAIL beside each of its targets and, given --check, exits
// non-zero when one of them failed, so a script can tell a regression from a printout.
namespace bench {

class Verdicts {
 public:
  const char* operator()(bool pass) {
    failed_ = failed_ || !pass;
    return pass ? "PASS" : "FAIL";
  }
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  int exitStatus(bool check) const { return check && failed_ ? 1 : 0; }

 private:
  bool failed_ = false;
};

// Takes --check out of argv, so positional arguments keep their places; true when it was there.
inline bool takeCheckFlag(int& argc, char** argv) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

}  // namespace bench
