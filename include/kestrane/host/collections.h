// Collections: a list of items that the collection owns and creates through its item factory.
// Items know their collection and index; a change to an item, or to the list, reaches the
// collection's Update hook unless an update is in progress (BeginUpdate/EndUpdate).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrane/host/classes.h"

namespace kestrane {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  // Appends the new item to collection (which then owns it) unless collection is nullptr.
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;  // leaves its collection first
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (or out of any, when nullptr: the caller then owns it).
  void SetCollection(TCollection* value);
  int Index() const;  // -1 outside a collection
  void SetIndex(int value);
  int ID() const { return id_; }

  std::string DisplayName() const { return GetDisplayName(); }
  void SetDisplayName(const std::string& value) { DoSetDisplayName(value); }
  std::string ClassName() const override { return "TCollectionItem"; }

 protected:
  virtual std::string GetDisplayName() const { return ClassName(); }
  virtual void DoSetDisplayName(const std::string&) { Changed(false); }
  // Tells the collection that this item (or, with allItems, the whole list) changed.
  void Changed(bool allItems);
  TPersistent* GetOwner() const override;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  // Makes a new item and appends it to the collection through TCollectionItem's constructor.
  using ItemFactory = std::function<TCollectionItem*(TCollection*)>;
  template <typename Item>
  static ItemFactory ItemClass() {
    return [](TCollection* c) -> TCollectionItem* { return new Item(c); };
  }

  explicit TCollection(ItemFactory itemClass);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);  // a new item at index 0..Count
  TCollectionItem* Items(int index) const;  // raises for an index outside 0..Count-1
  // The item at index copies value (through Assign).
  virtual void SetItem(int index, const TCollectionItem& value);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // The object the collection belongs to, such as the component that shows it.
  TPersistent* Owner() const { return GetOwner(); }

  // Replaces the items by new items that copy those of another collection.
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TCollection"; }

 protected:
  // Called after an item (nullptr: the list as a whole) changed, outside BeginUpdate/EndUpdate.
  virtual void Update(TCollectionItem* item) { (void)item; }
  void Changed();

 private:
  friend class TCollectionItem;
  ItemFactory itemClass_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int nextId_ = 0;
  int updateCount_ = 0;

  void CheckIndex(int index, int limit) const;
  void InsertItem(TCollectionItem* item);
  std::unique_ptr<TCollectionItem> RemoveItem(TCollectionItem* item);
};

}  // namespace kestrane
