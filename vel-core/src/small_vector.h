// A list that keeps its first N items inline and moves them all to the heap
// when it grows past N: for the short lists hot loops build again and again.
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
    if (size_ < N) {
      inline_[size_++] = item;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(item);
    ++size_;
  }
  void clear() {
    size_ = 0;
    heap_.clear();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return size_ <= N ? inline_.data() : heap_.data(); }
  const T* data() const { return size_ <= N ? inline_.data() : heap_.data(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  std::span<const T> span() const { return {data(), size_}; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  std::array<T, N> inline_;  // only the first size_ items are read
  std::vector<T> heap_;      // every item once there are more than N
  std::size_t size_ = 0;
};

}  // namespace vel
