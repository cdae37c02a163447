// Collections: ownership of items, indexes, IDs, change notification and assignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/host/collections.h"
#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

// Tests TCollection through two small subclasses. Item counts its live instances in this global,
// so a test can see when the collection destroys one, and Watched records the argument of each
// Update call, so a test can see which changes were announced and in what order.
int liveItems = 0;

class Item : public TCollectionItem {
 public:
  explicit Item(TCollection* c) : TCollectionItem(c) { ++liveItems; }
  ~Item() override { --liveItems; }
  std::string label;
  void Assign(const TPersistent& source) override {
    // The cast to a reference throws std::bad_cast if the source is not an Item.
    label = dynamic_cast<const Item&>(source).label;
  }
  void Touch() { Changed(false); }

 protected:
  std::string GetDisplayName() const override { return label; }
};

class Watched : public TCollection {
 public:
  Watched() : TCollection(ItemClass<Item>()) {}
  // The static cast holds because the constructor registers Item as the class that Add and Insert
  // create.
  Item* At(int i) const { return static_cast<Item*>(Items(i)); }
  // A null entry stands for a change to the collection as a whole, any other for a change to that
  // one item.
  std::vector<const TCollectionItem*> updates;
  TPersistent* owner = nullptr;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
  TPersistent* GetOwner() const override { return owner; }
};

TEST(Collection, OwnsItsItemsAndKeepsIndexesCurrent) {
  {
    Watched c;
    auto* a = static_cast<Item*>(c.Add());
    auto* b = static_cast<Item*>(c.Add());
    auto* first = static_cast<Item*>(c.Insert(0));
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(a->Index(), 1);
    EXPECT_EQ(a->Collection(), &c);
    EXPECT_EQ(c.FindItemID(b->ID()), b);
    // The order goes from first, a, b to b, first, a, so index 1 below is "first".
    b->SetIndex(0);
    EXPECT_EQ(c.At(0), b);
    c.Delete(1);  // first
    EXPECT_EQ(liveItems, 2);
    delete a;  // an item deleted directly leaves the collection
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(liveItems, 1);
    EXPECT_THROW(c.Items(1), Exception);
  }
  EXPECT_EQ(liveItems, 0);  // the collection freed the rest
}

TEST(Collection, ChangesReachUpdateOutsideBeginEndUpdate) {
  Watched c;
  auto* a = static_cast<Item*>(c.Add());
  EXPECT_EQ(c.updates, (std::vector<const TCollectionItem*>{nullptr}));  // one per Add
  c.updates.clear();
  a->Touch();
  a->SetDisplayName("x");
  EXPECT_EQ(c.updates, (std::vector<const TCollectionItem*>{a, a}));
  c.updates.clear();
  c.BeginUpdate();
  a->Touch();
  c.Add();
  c.Clear();
  EXPECT_TRUE(c.updates.empty());
  // The touch, the Add and the Clear made since BeginUpdate are announced together as one null
  // update.
  c.EndUpdate();
  EXPECT_EQ(c.updates, (std::vector<const TCollectionItem*>{nullptr}));
}

TEST(Collection, AssignCopiesEveryItemAndOwnerIsReported) {
  Watched source, target;
  static_cast<Item*>(source.Add())->label = "one";
  static_cast<Item*>(source.Add())->label = "two";
  // Assign replaces this item instead of adding to it, so the count becomes 2 and not 3.
  target.Add();
  target.Assign(source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.At(1)->DisplayName(), "two");
  EXPECT_NE(target.At(1), source.At(1));
  TPersistent owner;
  target.owner = &owner;
  EXPECT_EQ(target.Owner(), &owner);
}

}  // namespace
}  // namespace kestrane
