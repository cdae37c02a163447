// TRowStore: the compact record cache behind the drivers. Rows are packed one after another into
// large blocks (a tag byte per cell, integers as variable-length numbers, text and bytes with a
// length prefix), so that a million rows cost little more than their data and a row is found by
// its index in constant time. Values come back as TFieldValue on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/host/db.h"

namespace kestrane {

class TRowStore {
 public:
  TRowStore() = default;
  TRowStore(const TRowStore&) = delete;
  TRowStore& operator=(const TRowStore&) = delete;

  std::int64_t RowCount() const { return static_cast<std::int64_t>(rows_.size()); }
  void Clear();
  // Bytes held in blocks (not counting the row index).
  std::size_t MemoryUsed() const { return blocks_.size() * kBlockSize + oversize_; }

  // Building one row: cells in field order, then EndRow (or DiscardRow to drop it).
  void AddNull() { row_.push_back(kNull); }
  void AddBool(bool value) { row_.push_back(value ? kTrue : kFalse); }
  void AddInt(std::int64_t value);
  void AddFloat(double value);
  void AddText(std::string_view bytes);
  void AddValue(const TFieldValue& value);
  void EndRow();
  void DiscardRow() { row_.clear(); }

  // Finds the cells of a row; cell values are then decoded one by one.
  class Row {
   public:
    int CellCount() const { return static_cast<int>(cells_.size()); }
    TFieldValue Value(int cell) const;
    bool IsNull(int cell) const { return *cells_[cell] == kNull; }

   private:
    friend class TRowStore;
    std::vector<const unsigned char*> cells_;
  };
  // Fills `row` with the cells of row `index` (reusing its storage).
  void Locate(std::int64_t index, int cellCount, Row& row) const;

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  enum Tag : unsigned char { kNull, kFalse, kTrue, kInt, kFloat, kText };

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::vector<const unsigned char*> rows_;  // start of each row inside a block
  std::size_t used_ = kBlockSize;           // bytes used in the last block
  std::size_t oversize_ = 0;                // bytes of blocks made for single large rows
  std::string row_;                         // the row being built

  void PutVarint(std::uint64_t value);
};

}  // namespace kestrane
