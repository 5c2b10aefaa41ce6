// Root object and owner-based component lifetime: the small part of a component
// framework that the connection components rely on.
#pragma once

#include "bcExport.h"

#include <vector>

class TLVN_API TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// A component has an owner that destroys it. Destroying a component first
// destroys what it owns (latest first); a component destroyed on its own leaves
// its owner's list.
class TLVN_API TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }

 private:
  void Insert(TComponent* Component);
  void Remove(TComponent* Component);

  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};
