// What native formatted content (HTML and Markdown values) needs of a document beyond its runs:
// list instances in the numbering part, heading and hyperlink styles (the document's own when it
// has them, by name, else added), hyperlink relationships of a story's part, and the run and
// paragraph shells of the formatting it uses, made once per document and reused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "automation/formats/rich.h"

namespace kestrane::word::ooxml {

class OoxmlDocument;

class RichParts {
 public:
  explicit RichParts(OoxmlDocument& doc);
  ~RichParts();
  RichParts(const RichParts&) = delete;
  RichParts& operator=(const RichParts&) = delete;

  // A new list instance whose numbering starts at 1 on every level; its numId.
  std::string NewList(bool ordered);
  // The style id of "heading N" (1 to 6) and of the "Hyperlink" character style.
  std::string HeadingStyle(int level);
  std::string HyperlinkStyle();
  // The relationship id of an external hyperlink from the part, one per distinct target.
  std::string HyperlinkRelationship(const std::string& part, const std::string& url);
  // The run shell of base with the style's formatting over it (and the hyperlink style).
  std::string RunShell(const std::string& base, const RichStyle& style, bool link);
  // The id, interned in the document's model, of the run shell of the model's run baseRun (or of
  // no base, for kNoBase) with the style over it: made once per combination and remembered, as
  // thousands of values use the same few.
  static constexpr std::uint32_t kNoBase = 0xFFFFFFFF;
  std::uint32_t StyledRun(std::uint32_t baseRun, const RichStyle& style, bool link);
  // The paragraph shell of a paragraph of formatted content.
  std::string ParagraphShell(const RichParagraph& p, const std::string& numId);

  // Writes the numbering part if lists were added since it was last written. A save, a copy and
  // anything that reads the numbering part call this first.
  void Write();

 private:
  struct Numbering;
  std::string StyleId(const std::string& name, const std::string& definition);
  bool LoadNumbering();

  OoxmlDocument& doc_;
  std::unique_ptr<Numbering> numbering_;
  std::map<std::string, std::string> styles_;  // by lower-case name
  std::map<std::pair<std::string, std::string>, std::string> links_;  // part, url
  std::map<std::string, std::string> runs_;  // base + style key
  using StyledKey = std::tuple<std::uint32_t, bool, bool, bool, bool, bool, bool, bool, bool, long, double>;
  std::map<StyledKey, std::uint32_t> styledRuns_;
};

}  // namespace kestrane::word::ooxml
