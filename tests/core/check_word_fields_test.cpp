// Checking templates made for Word's own merge and forms: merge fields and content controls are
// listed with the dataset and field (or custom tag) they take, and those that name nothing given
// are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/doc_builder.h"
#include "kestrane/kestrane.h"

namespace kestrane {
namespace {

using word::testing::DocBuilder;

// Two helpers build WordprocessingML fragments, which the test wraps in paragraphs and passes to
// the engine's check with one custom tag and one dataset. The findings are narrowed to three
// constructs and flattened to strings, so one ordered comparison covers kind, message, dataset and
// field.
std::string MergeField(const std::string& name) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> MERGEFIELD " + name +
         " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>x</w:t></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}
// The properties go in as raw XML, so the caller decides whether a control is known by tag, alias
// or data binding.
std::string Control(const std::string& props) {
  return "<w:sdt><w:sdtPr>" + props + "</w:sdtPr><w:sdtContent><w:r><w:t>y</w:t></w:r></w:sdtContent></w:sdt>";
}

TEST(CheckWordFields, ListsWhatTheyNameAndReportsWhatNamesNothing) {
  DocBuilder doc;
  // Covers both field encodings, complex and simple; lower-case "orders" must still resolve to
  // ORDERS.
  doc.Raw("<w:p>" + MergeField("Name") + MergeField("Nobody") +
          "<w:fldSimple w:instr=\" MERGEFIELD orders.QTY \"><w:r><w:t>z</w:t></w:r></w:fldSimple></w:p>");
  doc.Raw("<w:p>" + Control("<w:tag w:val=\"QTY\"/>") + Control("<w:alias w:val=\"Greeting\"/>") +
          Control("<w:tag w:val=\"Stranger\"/>") +
          Control("<w:dataBinding w:xpath=\"/root/name\" w:storeItemID=\"{1}\"/>") + "</w:p>");
  RenderInputs in;
  in.params = {{"Greeting", "Hi"}};
  in.records = {{"ORDERS", R"([{"NAME":"a","QTY":2}])"}};
  Engine engine;
  std::vector<std::string> seen;
  for (const Finding& f : engine.CheckBytes(doc.Bytes(), "template.docx", in)) {
    if (f.construct != "merge-field" && f.construct != "content-control" && f.construct != "bound-control") continue;
    // The suffix appears only for a resolved dataset: dataset ORDERS with field Name gives
    // "MERGEFIELD Name [ORDERS.Name]", while Nobody gets none.
    seen.push_back(std::string(f.kind == Finding::Kind::Problem ? "problem: " : "") + f.message +
                   (f.dataset.empty() ? "" : " [" + f.dataset + "." + f.field + "]"));
  }
  // Order counts here. Seven constructs give eight entries, because Nobody is both listed and
  // reported, whereas Stranger yields only its problem.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "MERGEFIELD Name [ORDERS.Name]",
                      "MERGEFIELD Nobody",
                      "problem: the merge field Nobody names no field of the datasets given",
                      "MERGEFIELD orders.QTY [ORDERS.QTY]",
                      "filled from ORDERS.QTY [ORDERS.QTY]",
                      "filled from the custom tag Greeting",
                      "problem: the content control Stranger names no custom tag or field given; it is left as it stands",
                      "bound to /root/name",
                  }));
}

}  // namespace
}  // namespace kestrane
