// Stand-in for libFuzzer's main when the compiler has no -fsanitize=fuzzer: replays every file
// named on the command line, then feeds -runs=N inputs made by mutating them (or random bytes),
// so each target still runs under the sanitizers as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  // The hook runs once, before any input, and gets the addresses of argc and argv, so the loop
  // below reads whatever it leaves in them.
  LLVMFuzzerInitialize(&argc, &argv);
  long runs = 10000;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) {
      runs = std::strtol(argv[i] + 6, nullptr, 10);
      continue;
    }
    // Any other option is skipped; without this it would be taken for a file name and add an empty
    // input to the corpus.
    if (argv[i][0] == '-') continue;
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p)) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      // A file that cannot be opened gives an empty entry, which is still replayed as an input of
      // size 0.
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  // The fixed seed repeats the same inputs from run to run, provided the corpus is loaded in the
  // same order; directory_iterator promises none.
  std::mt19937 rng(12345);
  for (long r = 0; r < runs; ++r) {
    std::vector<std::uint8_t> input;
    // With a corpus, about three inputs in four are mutated copies; the rest, or all of them
    // without one, are 0 to 4095 random bytes.
    if (!corpus.empty() && rng() % 4 != 0) {
      input = corpus[rng() % corpus.size()];
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 4) {
          case 0:
            if (!input.empty()) input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
            break;
          case 1:
            // The new byte goes before an existing one, or at 0 when the input is empty, so an
            // insert never appends to a non-empty input.
            input.insert(
                input.begin() + static_cast<long>(input.empty() ? 0 : rng() % input.size()),
                static_cast<std::uint8_t>(rng()));
            break;
          case 2:
            if (!input.empty())
              input.erase(input.begin() + static_cast<long>(rng() % input.size()));
            break;
          default:
            // This always shortens, possibly to nothing, which is why each edit has to cope with
            // an empty input.
            if (!input.empty()) input.resize(rng() % input.size());
        }
      }
    } else {
      input.resize(rng() % 4096);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
