// The project's own fidelity documents hold what they were made for, as the engine reads them, and
// still hold it after every story was rewritten: tables with merged cells and a nested table,
// text boxes and a group, pictures, fields, sections with their own headers, right-to-left
// paragraphs, notes and comments. The parts the engine does not interpret come back byte for byte.
#include <sstream>

#include "automation/om/state.h"
#include "automation/package/package.h"
#include "engine_fixture.h"
#include "fidelity_documents.h"

namespace kestrane::word::testing {
namespace {

// What a document holds, in one line a failure shows whole.
std::string Features(const Document& doc) {
  std::ostringstream out;
  Tables tables = doc.Tables();
  out << "tables " << tables.Count();
  for (long i = 1; i <= tables.Count(); ++i)
    out << " (" << tables.Item(i).Rows().Count() << " rows, " << tables.Item(i).Tables().Count() << " nested)";
  out << "; shapes";
  for (long i = 1; i <= doc.Shapes().Count(); ++i) out << " " << doc.Shapes().Item(i).Type();
  out << "; pictures " << doc.InlineShapes().Count() << "; fields " << doc.Fields().Count() << "; headers";
  Sections sections = doc.Sections();
  for (long i = 1; i <= sections.Count(); ++i) {
    HeaderFooter h = sections.Item(i).Headers().Item(wdHeaderFooterPrimary);
    out << " [" << (h.Exists() ? h.Range().Text() : "none") << "]";
  }
  out << "; notes";
  for (Notes notes : {doc.Footnotes(), doc.Endnotes(), doc.Comments()}) {
    out << " [";
    for (long i = 1; i <= notes.Count(); ++i) out << (i > 1 ? "|" : "") << notes.Item(i).Range().Text();
    out << "]";
  }
  std::string text = doc.Content().Text();
  out << "; right-to-left " << (text.find("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") != std::string::npos);
  return out.str();
}

struct Case {
  const char* document;
  const char* features;
  std::vector<const char*> keptParts;  // byte for byte after the rewrite
};

TEST_F(EngineTest, OwnFidelityDocumentsKeepWhatTheyHoldThroughARewrite) {
  const Case cases[] = {
      {"lo-sections-shapes-notes.docx",
       "tables 0; shapes 17 6; pictures 1; fields 2; headers [First section header {header1}\r] "
       "[Second section header {header2}\r]; notes [Footnote text {footnote}\r] [\tEndnote text {endnote}\r] "
       "[Check {comment}\r]; right-to-left 0",
       {"word/numbering.xml"}},
      {"lo-tables-rtl.docx", "tables 1 (4 rows, 1 nested); shapes; pictures 0; fields 0; headers [none]; notes [] [] []; right-to-left 1",
       {"word/styles.xml"}},
      {"pd-sections-lists-fields.docx",
       "tables 1 (4 rows, 0 nested); shapes; pictures 1; fields 1; headers [Section one header {header1}\r] "
       "[Section two header {header2}\r] [Section three header\r]; notes [] [] []; right-to-left 1",
       {"word/numbering.xml", "word/media/image1.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    std::string file = FidelityDocument(c.document);
    ASSERT_FALSE(file.empty());
    Document doc = app_.Documents().Add(file);
    EXPECT_EQ(Features(doc), c.features);
    for (const auto& s : doc.State()->doc->Model().Stories()) s->dirty = true;
    doc.SaveAs(Path(c.document));
    doc.Close();
    Document back = app_.Documents().Add(Path(c.document));
    EXPECT_EQ(Features(back), c.features);
    back.Close();
    Package original = Package::Open(file), saved = Package::Open(Path(c.document));
    for (const char* part : c.keptParts) {
      ASSERT_TRUE(original.Has(part)) << part;
      EXPECT_EQ(saved.Read(part), original.Read(part)) << part;
    }
  }
}

}  // namespace
}  // namespace kestrane::word::testing
