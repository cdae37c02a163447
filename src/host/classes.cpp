// The component model: persistent assignment, and components that own other components. An owner
// destroys what it owns; when a component goes away, its owner and every component that asked
// through FreeNotification receive Notification(component, opRemove). An owner passes every
// notification on to the components it owns, so components that share an owner hear about each
// other without subscribing.
#include "kestrane/host/classes.h"

#include <algorithm>

#include "kestrane/host/exception.h"

namespace kestrane {

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

void TPersistent::Assign(const TPersistent& source) {
  throw Exception("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Subscriptions run both ways, so each partner both hears of this removal and forgets this
  // component; take them one by one because a handler may change the list.
  while (!notifyTargets_.empty()) {
    TComponent* target = notifyTargets_.back();
    notifyTargets_.pop_back();
    Erase(target->notifyTargets_, this);
    target->Notification(this, TOperation::opRemove);
  }
  while (!components_.empty()) {
    delete components_.back();  // its destructor unlinks it from components_
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  // A component on its way out takes no new subscriptions: nobody would remove them.
  if (AComponent == nullptr || AComponent == this || destroying_ || AComponent->destroying_) return;
  if (std::find(notifyTargets_.begin(), notifyTargets_.end(), AComponent) == notifyTargets_.end())
    notifyTargets_.push_back(AComponent);
  if (std::find(AComponent->notifyTargets_.begin(), AComponent->notifyTargets_.end(), this) ==
      AComponent->notifyTargets_.end())
    AComponent->notifyTargets_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  Erase(notifyTargets_, AComponent);
  Erase(AComponent->notifyTargets_, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation operation) {
  if (operation == TOperation::opRemove && AComponent != nullptr)
    RemoveFreeNotification(AComponent);
  // Walk a copy: a component told of a removal may destroy or insert others.
  const std::vector<TComponent*> owned = components_;
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    if (*it == AComponent) continue;
    if (std::find(components_.begin(), components_.end(), *it) == components_.end()) continue;
    (*it)->Notification(AComponent, operation);
  }
}

void TComponent::InsertComponent(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
  Notification(c, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  Erase(components_, c);
  c->owner_ = nullptr;
  Notification(c, TOperation::opRemove);
}

}  // namespace kestrane
