// The check of a template: one walk over the outline of its stories that lists every construct
// with its place and the problems a render would meet, each construct recognised by its own
// construct's reader (the tag reader of custom tags, the markers of tables and blocks, field tags,
// totals, conditions, enumerators, pool entries), never by a grammar of its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrane/automation/outline.h"
#include "kestrane/finding.h"

namespace kestrane {

struct TemplateField {
  std::string name;
  bool numeric = false;  // a total of it is computed
  // A picture field: the largest picture its records hold, in points as it would be inserted;
  // 0 for a field that holds none.
  double pictureWidth = 0, pictureHeight = 0;
};

struct TemplateCheckInputs {
  std::string prefix = "<#", postfix = ">";
  bool headerFooter = false;  // headers and footers are filled
  bool valueConditions = false;  // conditions may compare and combine values (%ELSE optional)
  // Custom tag names that have a value (parameters, tag answers, what the command answers itself).
  std::vector<std::string> answered;
  // With datasets given: their fields by upper-case name. Without, nothing is checked against data.
  bool datasetsGiven = false;
  std::map<std::string, std::vector<TemplateField>> datasets;
  std::string mergeData;  // the dataset Word's merge fields are filled from ("": as a render picks)
  // With a pool database: prepares a query without running it, giving its columns; false with the
  // database's message.
  std::function<bool(const std::string& sql, std::vector<TemplateField>& columns,
                     std::string& error)>
      prepare;
};

std::vector<Finding> CheckTemplate(const std::vector<word::OutlineStory>& outline,
                                   const TemplateCheckInputs& inputs);

// Up to 60 characters of text around [start, end) (byte offsets), cut at character boundaries.
std::string TextAround(const std::string& text, std::size_t start, std::size_t end);
// A place in the document as messages name it: "body, paragraph 3, table 1 row 2 cell 1" and the
// text around.
std::string PlaceMessage(const word::TextPlace& place);
// Finding's place fields from a place in the document.
void SetPlace(Finding& finding, const word::StoryName& story, long paragraph,
              const std::vector<word::CellPath>& cells, const std::string& text);

}  // namespace kestrane
