// The engine's clipboard: Copy keeps a copy of the selection's formatted content in a model of
// its own, so that it outlives the document it came from; Paste puts it at the selection. Its text
// can be read and replaced (plain text then pastes as typed text), and it can be opened for a
// moment, as a desktop clipboard is, by whoever must be sure nobody else is using it.
#include "automation/om/formatted_text.h"

namespace kestrane::word {

using detail::Fragment;
using model::Story;

struct detail::Clipboard {
  model::DocModel model;  // the copy's own ids, independent of the document it came from
  Fragment fragment;
  std::string text;        // the content as text
  bool plainText = false;  // put as text: no fragment
};

namespace {
detail::AppState& ClipboardApp(const std::shared_ptr<detail::AppState>& s) {
  if (!s) throw Exception("The object is not connected: empty Word application reference");
  s->Check();
  return *s;
}
}  // namespace

bool Application::OpenClipboard() {
  detail::AppState& app = ClipboardApp(State());
  if (app.clipboardOpen) return false;
  app.clipboardOpen = true;
  return true;
}

void Application::CloseClipboard() { ClipboardApp(State()).clipboardOpen = false; }

std::string Application::ClipboardText() const {
  detail::AppState& app = ClipboardApp(State());
  return app.clipboard ? app.clipboard->text : std::string();
}

void Application::SetClipboardText(const std::string& text) {
  detail::AppState& app = ClipboardApp(State());
  auto clip = std::make_shared<detail::Clipboard>();
  clip->text = text;
  clip->plainText = true;
  app.clipboard = clip;
}

void Application::EmptyClipboard() { ClipboardApp(State()).clipboard.reset(); }

void Selection::Copy() {
  if (!state_) throw Exception("The object is not connected: empty selection");
  auto doc = state_->Doc();
  auto app = doc->app.lock();
  Story& s = state_->Story();
  auto clip = std::make_shared<detail::Clipboard>();
  clip->text = Text();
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
  if (app->clipboard->plainText) {
    std::string text = app->clipboard->text;  // SetText may be given the clipboard's own string
    SetText(text);
    Collapse(wdCollapseEnd);
    return;
  }
  model::EditStep step(state_->Story().Doc());
  detail::Put(*state_, app->clipboard->fragment);
  state_->Set(state_->End(), state_->End());
}

}  // namespace kestrane::word
