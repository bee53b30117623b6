// input_window: the source read into one sliding buffer behind the initial spaces.
#include "encode/input_window.h"

#include <cstring>

namespace encode {

InputWindow::InputWindow(ByteSource& source, std::size_t read_ahead)
    : source_(source),
      capacity_(History + SlotCount + MaxAhead + read_ahead),
      buffer_(capacity_ + MatchFinder::ReadPadding) {
  std::memset(buffer_.data(), lzh::InitialFill, lzh::InitialSpaces);
  end_ = lzh::InitialSpaces;
  Fill();
}

std::size_t InputWindow::Ensure(std::size_t p, std::size_t ahead) {
  if (ended_ || p + ahead <= end_) return 0;
  std::size_t shift = 0;
  if (p > History) {
    shift = (p - History) / SlotCount * SlotCount;
    std::memmove(buffer_.data(), buffer_.data() + shift, end_ - shift);
    end_ -= shift;
    base_ += shift;
  }
  Fill();
  return shift;
}

void InputWindow::Fill() {
  while (!ended_ && end_ < capacity_) {
    const std::size_t got = source_.Read(buffer_.data() + end_, capacity_ - end_);
    if (got == 0) ended_ = true;
    end_ += got;
    if (InputBefore(end_) > MaxInputSize) throw TooLarge();
  }
  std::memset(buffer_.data() + end_, 0, MatchFinder::ReadPadding);
}

}  // namespace encode
