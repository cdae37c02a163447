// A WordprocessingML document held by the engine: its package, its model, and for each part that
// holds stories (the main document, headers, footers) the part's XML as read. Loading turns the
// body, header and footer contents and every text box into model stories; saving writes back only
// the parts whose stories changed, each rebuilt around what the model does not interpret.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "automation/formats/flat.h"
#include "automation/model/doc_model.h"
#include "automation/package/package.h"

namespace kestrane::word::ooxml {

// Collects what pugixml serialises into one string.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

struct StoryPart {
  std::string name;          // part name
  std::string kind;          // "document", "header", "footer"
  pugi::xml_document dom;    // while loading: the part as read
  pugi::xml_node container;  // while loading: w:body, w:hdr or w:ftr
  std::string head, foot;    // once loaded: the part's text before and after the container's content
  std::string tail;          // the body's final section properties, kept as read
  model::Story* story = nullptr;
  std::vector<model::Story*> stories;  // the part's story and every text box story inside it
};

// Header or footer kinds of a section, as sectPr names them.
struct SectionStories {
  model::Story* header[3] = {nullptr, nullptr, nullptr};  // default, first, even
  model::Story* footer[3] = {nullptr, nullptr, nullptr};
  bool titlePage = false;
  std::size_t lastUnit = 0;  // the main-story unit whose mark ends the section
};

class OoxmlDocument {
 public:
  // A .docx/.docm/.dotx/.dotm package; throws kestrane::Exception for anything broken.
  static std::unique_ptr<OoxmlDocument> Load(Package package);
  // A blank document: A4, default styles with headings and "Table Grid".
  static std::unique_ptr<OoxmlDocument> Blank();
  // A document made of a flat text (plain text or RTF reader output).
  static std::unique_ptr<OoxmlDocument> FromFlat(const FlatDocument& flat);

  ~OoxmlDocument();

  model::DocModel& Model() { return model_; }
  model::Story* Main() const { return main_; }
  Package& GetPackage() { return package_; }
  const std::vector<std::unique_ptr<StoryPart>>& Parts() const { return parts_; }
  // The part holding a story (a text box's part is its shape's part).
  StoryPart* PartOf(const model::Story* story) const;

  // The sections of the main story in order, with the stories their headers and footers use
  // (inherited from earlier sections where a section names none).
  std::vector<SectionStories> Sections();
  bool EvenAndOddHeaders();

  // Writes the changed parts into the package and saves it (atomically) or returns its bytes.
  void Save(const std::string& path);
  std::string SaveToBytes();
  // A template becomes a document: the main part's content type loses "template".
  void MakeDocument();
  // New tables use the "Table Grid" style: adds it to the styles part when it is not there.
  void EnsureTableGridStyle();
  // Styles of another document that this one lacks (by style id) are added to it; a style both
  // have keeps this document's definition. carry, when given, rewrites each added style (the list
  // numbers it names).
  void MergeStylesFrom(OoxmlDocument& other,
                       const std::function<std::string(const std::string&)>& carry = nullptr);

  // The main-story shapes (top level, in order) and the story a text box holds.
  std::vector<std::uint32_t> MainShapes() const;

 private:
  OoxmlDocument();
  void Flush();

  Package package_;
  model::DocModel model_;
  model::Story* main_ = nullptr;
  std::string mainPart_;
  std::vector<std::unique_ptr<StoryPart>> parts_;
  std::map<const model::Story*, StoryPart*> partOf_;
  friend class Reader;
};

// Gives content taken from another document's main story a meaning in this one: Carry rewrites a
// blob of that content (run or paragraph properties, a picture, a hyperlink's start) so that its
// relationship ids and list numbers name what was copied into the target for it. Finish writes the
// target's numbering part once everything is carried.
class Importer {
 public:
  Importer(OoxmlDocument& target, OoxmlDocument& source);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  std::string Carry(const std::string& xml);
  void Finish();
  // Whether an object character can come along: a note or comment reference names a part of the
  // other document that is not brought, and stays behind.
  static bool Portable(const std::string& object);

 private:
  // For a part copied along (a chart, an embedded object): its own references, from sourcePart.
  Importer(OoxmlDocument& target, OoxmlDocument& source, std::string targetPart, std::string sourcePart,
           int depth);
  static std::string NumberingPartOf(OoxmlDocument& d, const std::string& part);
  std::string RelationshipId(const std::string& id);
  std::string ListId(const std::string& id);
  bool LoadNumbering();

  OoxmlDocument& target_;
  OoxmlDocument& source_;
  std::string targetPart_, sourcePart_;
  std::vector<Relationship> sourceRels_;
  std::map<std::string, std::string> rels_, lists_, abstracts_;
  pugi::xml_document sourceNumbering_, targetNumbering_;
  std::string targetNumberingPart_;
  bool numberingLoaded_ = false, numberingOk_ = false, numberingChanged_ = false, newNumberingPart_ = false;
  long nextAbstract_ = 1, nextNum_ = 1;
  int depth_ = 0;
};

// Once a part's stories are read: keeps the text around its container (head, foot) and lets the
// parsed part go; the writer prints the stories between the two.
void CutAroundContainer(StoryPart& part);
// A parsed part as text, written as UTF-8 under a declaration that says so.
std::string PartXml(pugi::xml_document& dom);

// Blob helpers shared by reader, writer and the object model.
std::string NodeXml(pugi::xml_node node);
std::string LocalName(pugi::xml_node node);
const char* LocalName(const char* qualified);

// Run properties: read and change the rPr inside a run shell blob ("<w:r ...><w:rPr/></w:r>").
struct RunFormat {
  bool bold = false, italic = false, underline = false;
  double size = 0;   // points, 0: inherited
  long color = -1;   // Word colour number, -1: automatic
  std::string font;
};
RunFormat ReadRunFormat(const std::string& shell);
// A run shell carrying a paragraph mark's character properties ("" when it has none).
std::string MarkRunShell(const std::string& paragraphShell);
enum class RunAttr { Bold, Italic, Underline, Size, Color, Font };
std::string SetRunFormat(const std::string& shell, RunAttr attr, double number,
                         const std::string& text = "");

}  // namespace kestrane::word::ooxml
