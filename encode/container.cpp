// container: the "!HZL" header in front of the stream.
#include "encode/encode.h"

#include "decompress/container.h"

namespace encode {

std::vector<std::uint8_t> ContainerHeader(std::uint64_t size) {
  if (size > MaxInputSize) throw TooLarge();
  const auto header = container::WriteHeader(static_cast<std::int32_t>(size));
  return std::vector<std::uint8_t>(header.begin(), header.end());
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size, int level) {
  return CompressBuffer(data, size, LevelOptions(level));
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size,
                                         const Options& options) {
  std::vector<std::uint8_t> out = ContainerHeader(size);
  const std::vector<std::uint8_t> stream = EncodeStream(data, size, options);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace encode
