// A list of plain elements held through a single pointer: while empty it costs that pointer alone,
// and its size, capacity and elements share one allocation. Units of a story keep their anchors
// and container events in these; most units have none, and a long document has millions of units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrane::word::model {

// Elements sit directly behind a small header in one block from realloc, and are moved as raw
// bytes without constructors or destructors. insert and push_back call Grow for room before they
// write, and assign builds a second list and takes over its block. A null block_ means no elements
// and no capacity. Growth may move the block, so pointers and iterators taken before an insertion
// must not be used after it. Copying duplicates the elements, while moving hands over the block
// and leaves the source null.
template <typename T>
class CompactList {
  // realloc and memmove copy bytes, so T must be trivially copyable. The elements start 8 bytes
  // into the block, right after two 32-bit fields, so a stricter alignment than that could not be
  // met.
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::uint64_t));

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  CompactList() = default;
  template <typename It>
  CompactList(It first, It last) {
    insert(end(), first, last);
  }
  CompactList(const CompactList& other) { insert(end(), other.begin(), other.end()); }
  CompactList(CompactList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CompactList& operator=(const CompactList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  CompactList& operator=(const std::vector<T>& items) {
    assign(items.begin(), items.end());
    return *this;
  }
  CompactList& operator=(CompactList&& other) noexcept {
    if (this != &other) {
      std::free(block_);
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~CompactList() { std::free(block_); }

  std::size_t size() const { return block_ ? block_->size : 0; }
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  bool empty() const { return size() == 0; }

  T* begin() { return block_ ? block_->data() : nullptr; }
  T* end() { return block_ ? block_->data() + block_->size : nullptr; }
  const T* begin() const { return block_ ? block_->data() : nullptr; }
  const T* end() const { return block_ ? block_->data() + block_->size : nullptr; }
  T& operator[](std::size_t i) { return block_->data()[i]; }
  const T& operator[](std::size_t i) const { return block_->data()[i]; }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size() - 1]; }
  const T& back() const { return (*this)[size() - 1]; }

  // Keeps the block, so refilling up to the old capacity allocates nothing.
  void clear() {
    if (block_) block_->size = 0;
  }
  void push_back(const T& value) {
    T copy = value;  // value may live in this list
    Grow(size() + 1);
    block_->data()[block_->size++] = copy;
  }
  template <typename It>
  void assign(It first, It last) {
    CompactList fresh(first, last);  // the source may be this list
    *this = std::move(fresh);
  }
  // Inserts [first, last), which must not lie in this list, before pos.
  template <typename It>
  T* insert(const T* pos, It first, It last) {
    // Turned into an index before Grow, which may move the block and leave pos dangling. pos is
    // null when the list has no block yet.
    const std::size_t at = pos ? static_cast<std::size_t>(pos - begin()) : 0;
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    if (n == 0) return begin() + at;
    Grow(size() + n);
    T* data = block_->data();
    // With 3 elements, at 1 and n 2, elements 1 and 2 move to 3 and 4.
    if (block_->size > at) std::memmove(data + at + n, data + at, (block_->size - at) * sizeof(T));
    std::copy(first, last, data + at);
    block_->size += static_cast<std::uint32_t>(n);
    return data + at;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    // first is null when there is no block; then n is 0 and the return below comes before block_
    // is read.
    const std::size_t at = first ? static_cast<std::size_t>(first - begin()) : 0;
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return begin() + at;
    T* data = block_->data();
    if (block_->size > at + n) std::memmove(data + at, data + at + n, (block_->size - at - n) * sizeof(T));
    block_->size -= static_cast<std::uint32_t>(n);
    return data + at;
  }

 private:
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    T* data() { return reinterpret_cast<T*>(this + 1); }
  };

  void Grow(std::size_t needed) {
    if (needed <= capacity()) return;
    // Starts at 2 and doubles: capacity 4 with 9 needed gives 8, then 16.
    std::size_t cap = capacity() < 2 ? 2 : capacity() * 2;
    while (cap < needed) cap *= 2;
    auto* grown = static_cast<Block*>(std::realloc(block_, sizeof(Block) + cap * sizeof(T)));
    // block_ is still the old block here, so a failed growth loses no elements.
    if (!grown) throw std::bad_alloc();
    // realloc of a null pointer returns uninitialised memory.
    if (!block_) grown->size = 0;
    grown->capacity = static_cast<std::uint32_t>(cap);
    block_ = grown;
  }

  Block* block_ = nullptr;
};

}  // namespace kestrane::word::model
