// The engine's clipboard: Copy keeps a copy of the selection's formatted content in a model of
// its own, so that it outlives the document it came from; Paste puts it at the selection.
#include "automation/om/formatted_text.h"

namespace kestrane::word {

using detail::Fragment;
using model::Story;

struct detail::Clipboard {
  model::DocModel model;  // the copy's own ids, independent of the document it came from
  Fragment fragment;
};

void Selection::Copy() {
  if (!state_) throw Exception("The object is not connected: empty selection");
  auto doc = state_->Doc();
  auto app = doc->app.lock();
  Story& s = state_->Story();
  auto clip = std::make_shared<detail::Clipboard>();
  clip->fragment = detail::Take(s, state_->Start(), state_->End());
  // Objects stay behind across documents anyway; within the clipboard's own model only text.
  detail::Remap(clip->fragment, clip->model);
  app->clipboard = clip;
}

void Selection::Paste() {
  if (!state_) throw Exception("The object is not connected: empty selection");
  auto doc = state_->Doc();
  auto app = doc->app.lock();
  if (!app->clipboard) throw Exception("The clipboard is empty");
  model::EditStep step(state_->Story().Doc());
  detail::Put(*state_, app->clipboard->fragment);
  state_->Set(state_->End(), state_->End());
}

}  // namespace kestrane::word
