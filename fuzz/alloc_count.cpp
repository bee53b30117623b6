// Replaces every form of the global operator new and delete with malloc and free, counting the
// calls between StartCountingAllocations and StopCountingAllocations. All forms are replaced so
// that no block ever passes between a counting and a non-counting allocator.
#include "fuzz/alloc_count.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace fuzzsupport {
namespace {

// Gates both counters. Its initial value is a constant, so allocations made while other files'
// statics are being built already find it false.
bool counting = false;
AllocationCount counted;

void* Obtain(std::size_t size, std::size_t alignment) {
  if (counting) ++counted.obtained;
  // malloc(0) may answer null, which ObtainOrThrow would take for a failure.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64 =
  // 128.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}

void* ObtainOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Obtain(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Release(void* block) noexcept {
  // Deleting null is legal and gives nothing back, so it must not count.
  if (block == nullptr) return;
  if (counting) ++counted.released;
  // free takes blocks from malloc and aligned_alloc alike, so no form of delete has to pass on its
  // size or alignment.
  std::free(block);
}

}  // namespace

void StartCountingAllocations() {
  // Starts do not nest: a second one discards what the first had counted.
  counted = {};
  counting = true;
}

AllocationCount StopCountingAllocations() {
  counting = false;
  return counted;
}

}  // namespace fuzzsupport

using fuzzsupport::Obtain;
using fuzzsupport::ObtainOrThrow;
using fuzzsupport::Release;

// Obtain compares with <=, so this value takes the malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) {
  return ObtainOrThrow(size, kPlain);
}
void* operator new[](std::size_t size) {
  return ObtainOrThrow(size, kPlain);
}
// Calls Obtain directly, because an exception leaving a noexcept function would end the process;
// failure is told by null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Obtain(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Obtain(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return ObtainOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return ObtainOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Obtain(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Obtain(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
// The nothrow forms of delete run when a constructor throws after the matching nothrow new, so
// that block is counted as released too.
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}
