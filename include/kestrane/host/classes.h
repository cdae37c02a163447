// The component model of the host layer: objects, persistent objects, components with an owner
// that destroys what it owns and tells interested components when one of them goes away.
#pragma once

#include <string>
#include <vector>

namespace kestrane {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  // Copies the state of Source into this object; the default raises for unknown sources.
  virtual void Assign(const TPersistent& source);
  std::string ClassName() const override { return "TPersistent"; }

 protected:
  virtual TPersistent* GetOwner() const { return nullptr; }
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;  // destroys the owned components, then notifies and unlinks
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

  // Asks to be told (through Notification) when AComponent is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  std::string ClassName() const override { return "TComponent"; }

 protected:
  virtual void Notification(TComponent* AComponent, TOperation operation);

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;     // owned
  std::vector<TComponent*> notifyTargets_;  // told when this one goes
  bool destroying_ = false;

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
};

}  // namespace kestrane
