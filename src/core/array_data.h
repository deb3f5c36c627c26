/*
 * Keeps shared pointers in a vector and translates the 1-based positions callers use into its
 * 0-based slots. Methods that take a position go through Check first, so a bad one throws before
 * the list changes. Copying, reading and writing are handed to the items in list order.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "common/errors.h"

// An ordered, 1-based list of shared object references. Items are found by
// identity, never by content.
template <class T>
class CArrayData {
 public:
  using Ptr = std::shared_ptr<T>;

  void Add(Ptr obj) { items_.push_back(std::move(obj)); }
  // An empty list has no valid position, so the first item must come from Add or ReadData.
  void AddBefore(Ptr obj, int32_t index) {
    Check(index);
    items_.insert(items_.begin() + (index - 1), std::move(obj));
  }
  void AddAfter(Ptr obj, int32_t index) {
    Check(index);
    // The 1-based index is already the 0-based slot after it: with 3 items, index 3 appends.
    items_.insert(items_.begin() + index, std::move(obj));
  }
  int32_t Find(const T* obj) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == obj) return static_cast<int32_t>(i + 1);
    return -1;
  }
  void Remove(int32_t index) {
    Check(index);
    items_.erase(items_.begin() + (index - 1));
  }
  void Clear() { items_.clear(); }
  // The reference points into the vector, so adding or removing items can invalidate it.
  const Ptr& Item(int32_t index) const {
    Check(index);
    return items_[static_cast<size_t>(index - 1)];
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  // Plain copying of the list would share its items; this asks each for its own copy, so none may
  // be null.
  CArrayData GetCopy() const {
    CArrayData copy;
    copy.items_.reserve(items_.size());
    for (const Ptr& item : items_) copy.items_.push_back(item->GetCopy());
    return copy;
  }

  // Appends Count fresh items, each made by the sample and read from the file
  // (with whatever else the item's own ReadData takes).
  template <class... Context>
  void ReadData(CByteStream& file, const T& Sample, int32_t Count, const Context&... context) {
    // The count comes from the caller; zero or less reads nothing.
    for (int32_t i = 0; i < Count; ++i) {
      Ptr item = Sample.NewInstance();
      item->ReadData(file, context...);
      // Appended only once read: if ReadData throws, earlier items stay and this one is dropped.
      items_.push_back(std::move(item));
    }
  }
  void WriteData(CByteStream& file) const {
    for (const Ptr& item : items_) item->WriteData(file);
  }

  void Reserve(size_t n) { items_.reserve(n); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void Check(int32_t index) const {
    // Testing below 1 first keeps a negative index from becoming a huge size_t.
    if (index < 1 || static_cast<size_t>(index) > items_.size())
      throw OutOfRangeError("list position " + std::to_string(index) + " of " + std::to_string(items_.size()));
  }
  std::vector<Ptr> items_;
};
