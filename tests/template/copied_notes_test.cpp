// What a record's copy brings of the stories its template holds: a repeated block's footnotes,
// endnotes and comments, the comments of dataset-table and text-table rows (with their entries in
// the parts beside the comments part, a reply answering its own copy's comment), a note reference
// beside a dataset table's field cell, and VML shapes, each copy under ids of its own and its text
// filled from its own record. Render's checks see every id unique and every reference resolved.
#include <pugixml.hpp>

#include <map>
#include <string>
#include <vector>

#include "template/tables_fixture.h"

namespace kestrane {
namespace {

// A footnotes part whose note 1 reads " note " and then the tag.
std::string Footnotes(const std::string& tag) {
  return "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
    "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
    "</w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\">"
    " note " + DocBuilder::Escape(tag) + "</w:t></w:r></w:p></w:footnote>";
}
const std::string kEndnotes =
    "<w:endnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:endnote>"
    "<w:endnote w:id=\"1\"><w:p><w:r><w:endnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> end "
    "&lt;#DS1.NAME&gt;</w:t></w:r></w:p></w:endnote>";
// Comment 0 ("about " and the tag) and its reply 1, each ending with a paragraph id, as Word writes them.
std::string Comments(const std::string& tag) {
  return "<w:comment w:id=\"0\" w:author=\"A\" w:initials=\"A\"><w:p w14:paraId=\"1000000A\"><w:r><w:t>about " +
         DocBuilder::Escape(tag) + "</w:t></w:r></w:p></w:comment>"
         "<w:comment w:id=\"1\" w:author=\"B\" w:initials=\"B\"><w:p w14:paraId=\"1000000B\"><w:r><w:t>reply"
         "</w:t></w:r></w:p></w:comment>";
}
// Comment 0's range around `inner`, with comment 1 (the reply) on the same range.
std::string Commented(const std::string& inner) {
  return "<w:commentRangeStart w:id=\"0\"/><w:commentRangeStart w:id=\"1\"/>" + inner +
         "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"
         "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r>";
}
std::string Text(const std::string& text) {
  return "<w:r><w:t xml:space=\"preserve\">" + DocBuilder::Escape(text) + "</w:t></w:r>";
}
std::string Footnote(const std::string& id) { return "<w:r><w:footnoteReference w:id=\"" + id + "\"/></w:r>"; }

// A table of a marker row and a template row, cells of 3000 twips.
std::string TableXml(const std::string& marker, const std::vector<std::string>& cells) {
  std::string x = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr><w:tblGrid>";
  for (std::size_t i = 0; i < cells.size(); ++i) x += "<w:gridCol w:w=\"3000\"/>";
  x += "</w:tblGrid><w:tr><w:tc><w:p>" + Text(marker) + "</w:p></w:tc>";
  for (std::size_t i = 1; i < cells.size(); ++i) x += "<w:tc><w:p/></w:tc>";
  x += "</w:tr><w:tr>";
  for (const std::string& c : cells) x += "<w:tc><w:p>" + c + "</w:p></w:tc>";
  return x + "</w:tr></w:tbl>";
}

// A VML text box, absolutely positioned, with shape id spid and this text.
std::string VmlBox(const std::string& spid, const std::string& text) {
  return "<w:r><w:pict><v:shape id=\"Box " + spid + "\" o:spid=\"" + spid +
         "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:0;margin-top:0;width:80pt;height:20pt;"
         "z-index:1\"><v:textbox><w:txbxContent><w:p>" + Text(text) + "</w:p></w:txbxContent></v:textbox>"
         "</v:shape></w:pict></w:r>";
}

DocBuilder& WithCommentParts(DocBuilder& b, const std::string& tag = "<#NAME>") {
  return b.Notes("comments", Comments(tag))
      .Related("commentsExtended.xml", "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml",
               "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
               "<w15:commentEx w15:paraId=\"1000000A\" w15:done=\"0\"/>"
               "<w15:commentEx w15:paraId=\"1000000B\" w15:paraIdParent=\"1000000A\" w15:done=\"0\"/>"
               "</w15:commentsEx>")
      .Related("commentsIds.xml", "http://schemas.microsoft.com/office/2016/09/relationships/commentsIds",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsIds+xml",
               "<w16cid:commentsIds xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\">"
               "<w16cid:commentId w16cid:paraId=\"1000000A\" w16cid:durableId=\"2A000001\"/>"
               "<w16cid:commentId w16cid:paraId=\"1000000B\" w16cid:durableId=\"2A000002\"/>"
               "</w16cid:commentsIds>")
      .Related("commentsExtensible.xml",
               "http://schemas.microsoft.com/office/2018/08/relationships/commentsExtensible",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtensible+xml",
               "<w16cex:commentsExtensible xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\">"
               "<w16cex:commentExtensible w16cex:durableId=\"2A000001\" w16cex:dateUtc=\"2024-01-02T03:04:00Z\"/>"
               "<w16cex:commentExtensible w16cex:durableId=\"2A000002\" w16cex:dateUtc=\"2024-01-02T03:05:00Z\"/>"
               "</w16cex:commentsExtensible>");
}

// Each reply of the extended comments answers a comment of its own (no two replies share a
// parent), and the number of replies.
std::string Replies(word::Package& report) {
  const std::string& xml = report.Read("word/commentsExtended.xml");
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size());
  std::map<std::string, int> parents;
  for (pugi::xml_node e : d.document_element().children())
    if (const char* parent = e.attribute("w15:paraIdParent").value(); *parent) ++parents[parent];
  std::string out = std::to_string(parents.size()) + " parents";
  for (const auto& [parent, n] : parents)
    if (n > 1) out += ", " + parent + " answered " + std::to_string(n) + " times";
  return out;
}

class CopiedNotes : public ComponentTest {};

TEST_F(CopiedNotes, EachRecordsCopyHasNotesAndCommentsOfItsOwn) {
  struct Case {
    const char* name;
    DocBuilder doc;
    const char* kind;     // the stories read back: "footnotes", "endnotes" or "comments"
    std::string stories;  // their texts, in the order of the main text
    std::string table;    // the first table's text, when there is one
    long shapes = 0;      // text boxes of the report, each filled from its record
    int replies = 3;      // replies in the extended comments, each to a comment of its own
  };
  DocBuilder commentedDatasetRow, commentedTextRow, commentedBlock;
  WithCommentParts(commentedDatasetRow)
      .Raw(TableXml("<#table:DS1>", {Commented(Text("NAME")), Text("CITY")}))
      .Para("");
  WithCommentParts(commentedTextRow).Raw(TableXml("<#txttable:DS1>", {Commented(Text("<#NAME>"))})).Para("");
  WithCommentParts(commentedBlock, "<#DS1.NAME>")
      .Para("<#repeat:DS1>")
      .Raw("<w:p>" + Commented(Text("Name <#DS1.NAME>")) + "</w:p>")
      .Para("<#/repeat:DS1>end");
  const std::vector<Case> cases = {
      {"a repeated block's footnote",
       DocBuilder()
           .Para("<#repeat:DS1>")
           .Raw("<w:p>" + Text("Name <#DS1.NAME>") + Footnote("1") + "</w:p>")
           .Para("<#/repeat:DS1>end")
           .Notes("footnotes", Footnotes("<#DS1.NAME>")),
       "footnotes", "[ note Ann\r][ note Bo\r][ note Cy\r]", "", 0},
      {"a repeated block's endnote",
       DocBuilder()
           .Para("<#repeat:DS1>")
           .Raw("<w:p>" + Text("Name <#DS1.NAME>") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>")
           .Para("<#/repeat:DS1>end")
           .Notes("endnotes", kEndnotes),
       "endnotes", "[ end Ann\r][ end Bo\r][ end Cy\r]", "", 0},
      {"a footnote beside a dataset table's field cell",
       DocBuilder().Raw(TableXml("<#table:DS1>", {Text("NAME") + Footnote("1"), Text("CITY")})).Para("")
           .Notes("footnotes", Footnotes("<#NAME>")),
       "footnotes", "[ note Ann\r][ note Bo\r][ note Cy\r]",
       "Ann\x02|Ann town\nBo\x02|Bo town\nCy\x02|Cy town", 0},
      {"a comment and its reply in a dataset table's row", commentedDatasetRow, "comments",
       "[about Ann\r][reply\r][about Bo\r][reply\r][about Cy\r][reply\r]", "Ann|Ann town\nBo|Bo town\nCy|Cy town",
       0},
      {"a comment and its reply in a text table's row", commentedTextRow, "comments",
       "[about Ann\r][reply\r][about Bo\r][reply\r][about Cy\r][reply\r]", "Ann\nBo\nCy", 0},
      // The block's own comment goes from the text with the block, as a comment whose text is
      // deleted does; its content stays behind in the comments part, referenced from nowhere.
      {"a comment and its reply in a repeated block", commentedBlock, "comments",
       "[about Ann\r][reply\r][about Bo\r][reply\r][about Cy\r][reply\r]", "", 0, 4},
      {"a VML text box in a text table's row",
       DocBuilder().Raw(TableXml("<#txttable:DS1>", {Text("<#NAME>") + VmlBox("_x0000_s1026", "box <#NAME>")}))
           .Para(""),
       "footnotes", "", "Ann\nBo\nCy", 3},
      {"a VML text box in a repeated block",
       DocBuilder()
           .Para("<#repeat:DS1>")
           .Raw("<w:p>" + Text("Name <#DS1.NAME>") + VmlBox("_x0000_s1026", "box <#DS1.NAME>") + "</w:p>")
           .Para("<#/repeat:DS1>end"),
       "footnotes", "", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet ds;
    People(ds, {"Ann", "Bo", "Cy"});
    TKestrane k;
    k.SetTextTables(true);
    k.SetAutoTables(false);
    k.DataSetList().Add(&ds, "DS1");
    Render(k, c.doc);
    word::Range body = Doc(k).Content();
    word::Notes notes = std::string(c.kind) == "footnotes" ? body.Footnotes()
                        : std::string(c.kind) == "endnotes" ? body.Endnotes()
                                                            : body.Comments();
    std::string texts;
    for (long i = 1; i <= notes.Count(); ++i) texts += "[" + notes.Item(i).Range().Text() + "]";
    EXPECT_EQ(texts, c.stories);
    if (!c.table.empty()) EXPECT_EQ(TableText(Doc(k).Tables().Item(1)), c.table);
    ASSERT_EQ(Doc(k).Shapes().Count(), c.shapes);
    for (long i = 1; i <= c.shapes; ++i)
      EXPECT_EQ(ShapeText(k, i), std::string("box ") + (i == 1 ? "Ann" : i == 2 ? "Bo" : "Cy"));
    if (std::string(c.kind) != "comments") continue;
    word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
    EXPECT_EQ(Replies(report), std::to_string(c.replies) + " parents");
  }
}

}  // namespace
}  // namespace kestrane
