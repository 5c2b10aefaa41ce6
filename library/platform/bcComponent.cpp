/*
 * Implements owner-based lifetime: constructing registers a component with its owner, and
 * destroying deletes owned components latest first, then leaves the owner's list.
 */
#include "bcComponent.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) FOwner->Insert(this);
}

TComponent::~TComponent() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;  // it must not remove itself from this list any more
    delete last;
  }
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TComponent::Insert(TComponent* Component) { FComponents.push_back(Component); }

void TComponent::Remove(TComponent* Component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), Component);
  // A component not in the list leaves it unchanged.
  if (it != FComponents.end()) FComponents.erase(it);
}
