// Collections and their items. An item joins its collection in its constructor and leaves it in
// its destructor, so an item deleted directly never leaves a dangling entry; the collection
// holds its items in unique_ptrs and detaches each one before destroying it.
#include "kestrane/host/collections.h"

#include <algorithm>

#include "kestrane/host/exception.h"

namespace kestrane {

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// An item that is already detached has nothing to leave; Delete and Clear detach first and so end
// up here with collection_ null.
TCollectionItem::~TCollectionItem() {
  if (collection_ == nullptr) return;
  // The collection still owns this item: take it out without a second deletion.
  collection_->RemoveItem(this).release();
}

// RemoveItem hands ownership back, and self has to let go of it in either branch, or this object
// would be deleted on return. An item that moves to another collection gets a new id there.
void TCollectionItem::SetCollection(TCollection* value) {
  if (value == collection_) return;
  std::unique_ptr<TCollectionItem> self;
  if (collection_ != nullptr) self = collection_->RemoveItem(this);
  if (value != nullptr) {
    value->InsertItem(this);
    self.release();  // the new collection owns it now
  } else {
    self.release();  // out of any collection: the caller owns it
  }
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

void TCollectionItem::SetIndex(int value) {
  const int current = Index();
  if (current < 0 || value == current) return;
  auto& items = collection_->items_;
  // Out-of-range positions are pulled to the ends: with 4 items, 9 becomes 3.
  value = std::clamp(value, 0, static_cast<int>(items.size()) - 1);
  auto owned = std::move(items[current]);
  items.erase(items.begin() + current);
  // The erase comes first, so value is the final position: moving A to 2 in A B C D leaves B C D,
  // then B C A D.
  items.insert(items.begin() + value, std::move(owned));
  Changed(true);
}

// A null argument to Update means that more than one item may have changed. Inside an update
// nothing is sent, since EndUpdate reports the whole collection.
void TCollectionItem::Changed(bool allItems) {
  if (collection_ == nullptr || collection_->updateCount_ > 0) return;
  collection_->Update(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

TCollection::TCollection(ItemFactory itemClass) : itemClass_(std::move(itemClass)) {}

TCollection::~TCollection() {
  // Clear raises the count to 2 and brings it back to 1, so it does not reach 0 and Update is not
  // called during destruction.
  ++updateCount_;  // nobody to tell any more
  Clear();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
  // The limit is one above Count() because inserting right after the last item is allowed.
  CheckIndex(index, Count() + 1);
  // The item joins from its base constructor, before the derived part exists. Holding updates back
  // delays Update until the item is complete and in its place.
  BeginUpdate();
  TCollectionItem* item = nullptr;
  try {
    item = itemClass_(this);  // appends itself
    item->SetIndex(index);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return item;
}

TCollectionItem* TCollection::Items(int index) const {
  CheckIndex(index, Count());
  return items_[index].get();
}

void TCollection::SetItem(int index, const TCollectionItem& value) { Items(index)->Assign(value); }

void TCollection::Delete(int index) {
  CheckIndex(index, Count());
  std::unique_ptr<TCollectionItem> item = RemoveItem(items_[index].get());
  item.reset();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) {
    std::unique_ptr<TCollectionItem> item = std::move(items_.back());
    items_.pop_back();
    // Detaching before item goes out of scope keeps its destructor from calling RemoveItem.
    item->collection_ = nullptr;
  }
  EndUpdate();
}

// Ids are handed out on joining and don't change with SetIndex, so they identify an item where a
// position can't.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

void TCollection::EndUpdate() {
  // Updates nest, and the outermost EndUpdate is the one that notifies.
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TCollection*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Copying from itself would clear the items before they could be read.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    // Add builds items of this collection's own kind, then each copies its counterpart. If one
    // throws, the earlier contents are already gone.
    for (const auto& item : other->items_) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.emplace_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Changed();
}

// The caller receives the ownership: dropping the result destroys the item. The result is null
// when the item isn't in the list.
std::unique_ptr<TCollectionItem> TCollection::RemoveItem(TCollectionItem* item) {
  std::unique_ptr<TCollectionItem> owned;
  auto it = std::find_if(items_.begin(), items_.end(),
                         [item](const auto& p) { return p.get() == item; });
  if (it != items_.end()) {
    owned = std::move(*it);
    items_.erase(it);
  }
  item->collection_ = nullptr;
  Changed();
  return owned;
}

}  // namespace kestrane
