// Component ownership and removal notification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/host/classes.h"
#include "kestrane/host/exception.h"

namespace kestrane {
namespace {

// Records the removals it is told about and whether it was destroyed.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, std::string name)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~Probe() override { log_->push_back("destroy " + Name()); }
  std::vector<std::string> removed;  // names of the components that went

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove) removed.push_back(c->Name());
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerDestroysWhatItOwnsNewestFirst) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, &log, "owner");
  new Probe(owner, &log, "a");
  auto* b = new Probe(owner, &log, "b");
  new Probe(b, &log, "b.child");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(b->Owner(), owner);
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy owner", "destroy b", "destroy b.child",
                                           "destroy a"}));
}

TEST(Component, DestroyingOneUnlinksItFromItsOwner) {
  std::vector<std::string> log;
  Probe owner(nullptr, &log, "owner");
  auto* a = new Probe(&owner, &log, "a");
  new Probe(&owner, &log, "b");
  delete a;
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0)->Name(), "b");
  EXPECT_EQ(owner.removed, std::vector<std::string>{"a"});
}

TEST(Component, SiblingsHearOfARemovalThroughTheirOwner) {
  std::vector<std::string> log;
  Probe form(nullptr, &log, "form");
  auto* listener = new Probe(&form, &log, "listener");
  auto* data = new Probe(&form, &log, "data");
  delete data;
  EXPECT_EQ(listener->removed, std::vector<std::string>{"data"});
}

TEST(Component, FreeNotificationRunsBothWaysAndEndsWithEitherSide) {
  std::vector<std::string> log;
  Probe listener(nullptr, &log, "listener");
  auto* data = new Probe(nullptr, &log, "data");
  listener.FreeNotification(data);
  listener.FreeNotification(data);  // a second request adds nothing
  delete data;
  EXPECT_EQ(listener.removed.size(), 1u);

  // The listener goes first: the dataset hears of it and must not call it later.
  auto* other = new Probe(nullptr, &log, "other");
  auto* early = new Probe(nullptr, &log, "early");
  early->FreeNotification(other);
  delete early;
  EXPECT_EQ(other->removed.size(), 1u);
  delete other;  // no call into the destroyed listener (ASan would tell)

  auto* third = new Probe(nullptr, &log, "third");
  listener.FreeNotification(third);
  listener.RemoveFreeNotification(third);
  delete third;
  EXPECT_EQ(listener.removed.size(), 1u);
}

TEST(Persistent, AssignFromAnUnknownSourceRaises) {
  TPersistent a, b;
  EXPECT_THROW(a.Assign(b), Exception);
}

}  // namespace
}  // namespace kestrane
