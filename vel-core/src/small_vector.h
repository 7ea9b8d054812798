// A list that keeps its first N items inline and moves them all to the heap
// when it grows past N: for the short lists and stacks hot loops build again
// and again. Once on the heap it stays there until clear().
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vel {

template <class T, std::size_t N>
class SmallVector {
 public:
  void push_back(const T& item) {
    if (!on_heap_) {
      if (size_ < N) {
        inline_[size_++] = item;
        return;
      }
      heap_.assign(inline_.begin(), inline_.end());
      on_heap_ = true;
    }
    heap_.push_back(item);
    ++size_;
  }
  void pop_back() {
    if (on_heap_) heap_.pop_back();
    --size_;
  }
  void clear() {
    size_ = 0;
    heap_.clear();
    on_heap_ = false;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return on_heap_ ? heap_.data() : inline_.data(); }
  const T* data() const { return on_heap_ ? heap_.data() : inline_.data(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  std::span<const T> span() const { return {data(), size_}; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  std::array<T, N> inline_;  // only the first size_ items are read
  std::vector<T> heap_;      // every item once there were more than N
  std::size_t size_ = 0;
  bool on_heap_ = false;
};

}  // namespace vel
