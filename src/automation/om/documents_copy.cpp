// Documents.AddCopy: a new document from a copy of an open one, for callers that make many
// documents from one file and would otherwise read and parse it for each.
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

}  // namespace kestrane::word
