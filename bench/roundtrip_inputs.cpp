// roundtrip_inputs DIR: writes the inputs of the encoder's round-trip table (the fixed cases of
// tests/support/sample_inputs.h, the test's own generators and seeds) as DIR/NAME.bin, and
// periodic data with the periods 4034..4097 around the window's reach as DIR/PeriodSweepP.bin,
// for bench/encode_vs_jlha.py; prints the names written, one a line.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sample_inputs.h"

namespace {

using testsupport::Bytes;
using testsupport::InputCase;
using testsupport::kFixedInputs;
using testsupport::Periodic;

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: roundtrip_inputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, Bytes>> all;
  for (const InputCase& c : kFixedInputs)
    all.emplace_back(c.name, c.make());
  // The periods about the farthest a match reaches back and the window's size (4096): 16,000
  // bytes each, the unit drawn with the period as its seed.
  for (unsigned period = 4034; period <= 4097; ++period)
    all.emplace_back("PeriodSweep" + std::to_string(period), Periodic(16000, period, period));
  for (const auto& [name, bytes] : all) {
    if (!Write(dir + "/" + name + ".bin", bytes)) {
      std::fprintf(stderr, "roundtrip_inputs: cannot write %s/%s.bin\n", dir.c_str(), name.c_str());
      return 1;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
