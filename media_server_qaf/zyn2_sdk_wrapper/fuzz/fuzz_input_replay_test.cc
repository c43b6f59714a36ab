// Replays every file of the target's seed corpus and of its past findings
// through the fuzz target once, so that a build without libFuzzer (and the
// sanitizer builds) still catches a regression on a known input. One test per
// file, named after its folder (corpus or regressions) and its name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files of the seed corpus and of the past findings (a folder may be absent).
std::vector<fs::path> InputFiles() {
  std::vector<fs::path> files;
  for (const fs::path dir : {ORVEX_FUZZ_CORPUS_DIR, ORVEX_FUZZ_REGRESSIONS_DIR}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

class FuzzInputReplay : public ::testing::TestWithParam<fs::path> {};

TEST_P(FuzzInputReplay, RunsCleanly) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().parent_path().filename().string() + "_" + info.param.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzInputReplay, ::testing::ValuesIn(InputFiles()), TestName);

}  // namespace
