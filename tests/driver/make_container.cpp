// Test tool: make_container IN OUT writes IN as a "!HZL" container of literal items only, coded
// with the decoder's own model, so the driver's tests need no encoder.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/lzh_stream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_container IN OUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 1;
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  testsupport::Bytes stream;
  {
    testsupport::StreamBuilder builder;
    for (const char c : data)
      builder.Literal(static_cast<std::uint8_t>(c));
    stream = builder.Finish();
  }
  std::string out = "!HZL";
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((data.size() >> (8 * i)) & 0xFFU));
  out.append(stream.begin(), stream.end());
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}
