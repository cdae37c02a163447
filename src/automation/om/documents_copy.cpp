// Documents.AddCopy: a new document from a copy of an open one, for callers that make many
// documents from one file and would otherwise read and parse it for each; Documents.Reopen: a new
// document from the content of one that is closed, for callers that would save it and open the
// file again.
#include <algorithm>

#include "automation/om/state.h"

namespace kestrane::word {

namespace detail {
std::shared_ptr<DocState> RegisterDocument(const std::shared_ptr<AppState>& app,
                                           std::unique_ptr<ooxml::OoxmlDocument> content);
}  // namespace detail

Document Documents::AddCopy(const Document& original) {
  if (!state_) throw Exception("The object is not connected: empty Word application reference");
  state_->Check();
  const std::shared_ptr<detail::DocState>& from = original.State();
  if (!from) throw Exception("The object is not connected: empty document reference");
  from->Check();
  return Document(detail::RegisterDocument(state_, from->doc->Copy()));
}

Document Documents::Reopen(Document& original) {
  if (!state_) throw Exception("The object is not connected: empty Word application reference");
  state_->Check();
  const std::shared_ptr<detail::DocState> from = original.State();
  if (!from) throw Exception("The object is not connected: empty document reference");
  from->Check();
  if (from->app.lock() != state_) throw Exception("Reopen takes a document of the same application");
  std::unique_ptr<ooxml::OoxmlDocument> content = std::move(from->doc);
  from->Close();
  auto& docs = state_->documents;
  docs.erase(std::remove(docs.begin(), docs.end(), from), docs.end());
  return Document(detail::RegisterDocument(state_, std::move(content)));
}

}  // namespace kestrane::word
