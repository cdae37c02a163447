// A footnotes, endnotes or comments part for a document that has none, made when content brought
// from another document needs one: the part with Word's separator notes (footnotes and endnotes),
// its content type and the main part's relationship to it. Its root declares the namespaces of
// the part the content comes from, so that the markup carried over keeps its meaning.
#include "automation/ooxml/namespaces.h"
#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::ooxml {

namespace {

// What Word declares on a notes part's root: enough for the text, drawings and shapes of notes.
constexpr const char* kNotesNamespaces =
    " xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\""
    " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
    " xmlns:wpi=\"http://schemas.microsoft.com/office/word/2010/wordprocessingInk\""
    " xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " mc:Ignorable=\"w14 w15 wp14\"";

// Word's separator and continuation separator, ids -1 and 0, as it writes them.
std::vector<NotePiece> Separators(const std::string& element) {
  std::vector<NotePiece> out;
  for (const char* type : {"separator", "continuationSeparator"}) {
    NotePiece piece;
    piece.id = out.empty() ? "-1" : "0";
    piece.xml = "<w:" + element + " w:type=\"" + type + "\" w:id=\"" + piece.id +
                "\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:" +
                type + "/></w:r></w:p></w:" + element + ">";
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace

StoryPart* OoxmlDocument::EnsureNotesPart(const std::string& kind, const StoryPart* like) {
  if (StoryPart* part = NotesPart(kind)) return part;
  if (kind != "footnotes" && kind != "endnotes" && kind != "comments") return nullptr;
  const std::string element = kind.substr(0, kind.size() - 1);
  const std::string dir = mainPart_.substr(0, mainPart_.rfind('/') + 1);
  std::string name = dir + kind + ".xml";
  for (int n = 1; package_.Has(name); ++n) name = dir + kind + std::to_string(n) + ".xml";

  auto part = std::make_unique<StoryPart>();
  part->name = name;
  part->kind = kind;
  part->xml.reset();
  // The other document's root, when it is the same element under the usual prefix: its
  // declarations are those its notes' markup uses.
  const std::string root = "<w:" + kind;
  const std::size_t at = like != nullptr ? like->head.find(root) : std::string::npos;
  if (at != std::string::npos && at + root.size() < like->head.size() &&
      (like->head[at + root.size()] == ' ' || like->head[at + root.size()] == '>')) {
    part->head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + like->head.substr(at);
  } else {
    part->head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root + kNotesNamespaces + ">";
  }
  part->foot = "</w:" + kind + ">";
  if (kind != "comments") part->notes = Separators(element);
  // Written at once, so that the relationship never names a missing part.
  std::string xml = part->head;
  for (const NotePiece& piece : part->notes) xml += piece.xml;
  package_.Write(name, xml + part->foot);
  package_.SetContentTypeOverride(name, std::string(kCtBase) + kind + "+xml");
  package_.AddRelationship(mainPart_, std::string(kRelBase) + kind, name.substr(dir.size()));
  parts_.push_back(std::move(part));
  return parts_.back().get();
}

}  // namespace kestrane::word::ooxml
