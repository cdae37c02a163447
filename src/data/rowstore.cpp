// The packed row cache: see rowstore.h for the layout. A row being built is collected in a small
// buffer and copied into the current block when it ends, so a row never straddles two blocks;
// a row larger than a block gets a block of its own.
#include "kestrane/data/rowstore.h"

#include <cstring>
#include <memory>

namespace kestrane {

namespace {

const unsigned char* ReadVarint(const unsigned char* p, std::uint64_t& value) {
  value = 0;
  int shift = 0;
  while (*p & 0x80) {
    value |= static_cast<std::uint64_t>(*p++ & 0x7f) << shift;
    shift += 7;
  }
  value |= static_cast<std::uint64_t>(*p++) << shift;
  return p;
}

const unsigned char* SkipCell(const unsigned char* p) {
  unsigned char tag = *p++;
  std::uint64_t n = 0;
  switch (tag) {
    case 3: return ReadVarint(p, n);      // kInt
    case 4: return p + sizeof(double);    // kFloat
    case 5: p = ReadVarint(p, n); return p + n;  // kText
    default: return p;
  }
}

}  // namespace

void TRowStore::Clear() {
  blocks_.clear();
  rows_.clear();
  rows_.shrink_to_fit();
  used_ = kBlockSize;
  oversize_ = 0;
  row_.clear();
}

void TRowStore::PutVarint(std::uint64_t value) {
  while (value >= 0x80) {
    row_.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  row_.push_back(static_cast<char>(value));
}

void TRowStore::AddInt(std::int64_t value) {
  row_.push_back(kInt);
  // Zig-zag, so that small negative numbers stay short too.
  PutVarint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void TRowStore::AddFloat(double value) {
  row_.push_back(kFloat);
  char bytes[sizeof(double)];
  std::memcpy(bytes, &value, sizeof(double));
  row_.append(bytes, sizeof(double));
}

void TRowStore::AddText(std::string_view bytes) {
  row_.push_back(kText);
  PutVarint(bytes.size());
  row_.append(bytes);
}

void TRowStore::AddValue(const TFieldValue& value) {
  switch (value.index()) {
    case 0: AddNull(); break;
    case 1: AddBool(std::get<bool>(value)); break;
    case 2: AddInt(std::get<std::int64_t>(value)); break;
    case 3: AddFloat(std::get<double>(value)); break;
    default: AddText(std::get<std::string>(value)); break;
  }
}

void TRowStore::EndRow() {
  const std::size_t size = row_.size() + 1;  // room for an empty row's terminator
  unsigned char* target = nullptr;
  if (size > kBlockSize / 4) {
    // A large row (a picture, a long memo) gets a block of its own; the current block stays open.
    auto block = std::make_unique_for_overwrite<unsigned char[]>(size);
    target = block.get();
    oversize_ += size;
    blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(block));
  } else {
    if (used_ + size > kBlockSize) {
      // Left uninitialised: rows are copied in whole, and the pages a small result never reaches
      // are never touched (a detail queried again for each master record has a block each time).
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize));
      used_ = 0;
    }
    target = blocks_.back().get() + used_;
    used_ += size;
  }
  std::memcpy(target, row_.data(), row_.size());
  target[row_.size()] = kNull;
  rows_.push_back(target);
  row_.clear();
}

void TRowStore::Locate(std::int64_t index, int cellCount, Row& row) const {
  row.cells_.resize(cellCount);
  const unsigned char* p = rows_[index];
  for (int i = 0; i < cellCount; ++i) {
    row.cells_[i] = p;
    p = SkipCell(p);
  }
}

TFieldValue TRowStore::Row::Value(int cell) const {
  const unsigned char* p = cells_[cell];
  switch (*p++) {
    case kFalse: return false;
    case kTrue: return true;
    case kInt: {
      std::uint64_t z = 0;
      ReadVarint(p, z);
      return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    case kFloat: {
      double d = 0;
      std::memcpy(&d, p, sizeof(double));
      return d;
    }
    case kText: {
      std::uint64_t n = 0;
      p = ReadVarint(p, n);
      return std::string(reinterpret_cast<const char*>(p), n);
    }
    default: return {};
  }
}

}  // namespace kestrane
