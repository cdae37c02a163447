// Repeated blocks: document blocks run once per record as sub-reports and put where the block
// stood (the rest of the document untouched), blocks of missing or empty datasets dropped, a
// block in a table kept once, master-detail blocks, and pool blocks copied per record.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "support/temp_dir.h"
#include "kestrane/data/sqlite.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/sysutils.h"
#include "template/repeated_blocks.h"

namespace kestrane {
namespace {

// Every test here lets the template code walk a small dataset and compares the whole resulting
// text, so a lost or doubled paragraph shows as well as a wrong value. In that text \r ends a
// paragraph, \r\a ends a table cell or row, and \x02 stands for a footnote reference.
class RepeatedBlocks : public ComponentTest {
 protected:
  // Builds an open dataset standing on its first record, or one that is open but has no records
  // when the list is empty. BORN is the same day in every record, so only NAME tells the copies
  // apart. The caller owns the result and hands out the raw pointer, which is why each test
  // declares its dataset before the component: it is then destroyed after it.
  static std::unique_ptr<TMemDataSet> Names(const std::vector<std::string>& names) {
    auto ds = std::make_unique<TMemDataSet>();
    ds->AddFieldDef("NAME", ftString, 40);
    ds->AddFieldDef("BORN", ftDate);
    ds->Open();
    for (const std::string& n : names) ds->AppendRecord({n, EncodeDate(2004, 1, 5)});
    ds->First();
    return ds;
  }
};

TEST_F(RepeatedBlocks, OneCopyPerRecordAndTheRestUntouched) {
  auto ds = Names({"Ann", "Bob", "Cy"});
  ds->Next();  // the walk must come back here
  TKestrane k;
  k.DataSetList().Add(ds.get(), "P");
  Render(k, DocBuilder()
                .Para({{"Head", "<w:b/>"}})
                .Table({{"x", "y"}})
                .Para("<#repeat:p>Name <#P.NAME>")
                .Para("<#/REPEAT:P>Tail <#P.NAME>"));
  // The block runs from behind the start tag to the end tag in the next paragraph, so it takes one
  // paragraph mark with it: each copy is "Name ...\r" and the tail starts a paragraph of its own.
  // The start tag is found although both its keyword and its dataset name are in lower case. The
  // tail's tag lies outside the block and shows record 2, Bob, where the dataset stood before the
  // render.
  EXPECT_EQ(Body(k), "Head\rx\r\ay\r\a\r\aName Ann\rName Bob\rName Cy\rTail Bob");
  EXPECT_TRUE(Doc(k).Range(0, 4).Font().Bold()) << "text before the block keeps its format";
  EXPECT_EQ(Doc(k).Tables().Count(), 1);
  // Visiting the records moves the cursor of the caller's own dataset, so both its position and
  // its enabled controls must be back afterwards.
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(RepeatedBlocks, EnumeratorsCountOnAcrossRecords) {
  // Copies are made from one block but numbered as one document. A counter starts at 1 and %N1+
  // adds one before it is shown: the heading is 1, the three customers 2 to 4, and the total
  // behind the block 5. Numbering each copy by itself would give every customer the same number.
  auto ds = Names({"Ann", "Bob", "Cy"});
  TKestrane k;
  k.DataSetList().Add(ds.get(), "C");
  Render(k, DocBuilder()
                .Para("%N1. Customers")
                .Para("<#REPEAT:C>%N1+. Customer <#C.NAME>")
                .TextBox({"%N1+ box"})
                .Para("<#/REPEAT:C>%N1+. Total"));
  // The empty paragraph after each customer is the one that carries the text box.
  EXPECT_EQ(Body(k), "1. Customers\r2. Customer Ann\r\r3. Customer Bob\r\r4. Customer Cy\r\r5. Total");
  ExpectReadersSee(k, {"1. Customers", "2. Customer Ann", "4. Customer Cy", "5. Total"});
  // Each copy's text box is a region of its own.
  EXPECT_EQ(ShapeText(k, 1) + "|" + ShapeText(k, 3), "2 box|2 box");
}

// A copy is filled for one record, yet an aggregate in it must still run over the whole dataset:
// COUNT gives 3 in each copy, not 1.
TEST_F(RepeatedBlocks, TotalsInACopyCoverEveryRecord) {
  auto ds = Names({"Ann", "Bob", "Cy"});
  TKestrane k;
  k.DataSetList().Add(ds.get(), "P");
  Render(k, DocBuilder().Para("<#REPEAT:P><#P.NAME> of COUNT(<#P.*>)").Para("<#/REPEAT:P>end"));
  EXPECT_EQ(Body(k), "Ann of 3\rBob of 3\rCy of 3\rend");
}

// Four fates of a block: an open dataset without records and a closed one both remove it with its
// tags, a table cell keeps it once, and a dataset name that isn't in the list leaves the tags
// standing as text. In the first two the tags share a paragraph with other text, so "a" and "b"
// close up to "ab" and no paragraph is lost.
TEST_F(RepeatedBlocks, BlocksThatDisappearOrStayOnce) {
  auto empty = Names({});
  auto closed = Names({"Ann"});
  closed->Close();
  auto two = Names({"Ann", "Bob"});
  // Moves off the first record, so that "cell Bob" proves the current record is used and not
  // simply the first one.
  two->Last();
  TKestrane k;
  k.DataSetList().Add(empty.get(), "E");
  k.DataSetList().Add(closed.get(), "C");
  k.DataSetList().Add(two.get(), "T");
  Render(k, DocBuilder()
                .Para("a<#REPEAT:E>empty<#/REPEAT:E>b")
                .Para("c<#REPEAT:C>closed<#/REPEAT:C>d")
                .Table({{"<#REPEAT:T>cell <#T.NAME><#/REPEAT:T>"}})
                .Para("<#REPEAT:NONE>no such dataset<#/REPEAT:NONE>"));
  // A block inside a table stays once, filled from the current record.
  EXPECT_EQ(Body(k), "ab\rcd\rcell Bob\r\a\r\a<#REPEAT:NONE>no such dataset<#/REPEAT:NONE>");
}

TEST_F(RepeatedBlocks, SubReportsTakeOverTheParentsSettings) {
  int macroRuns = 0;
  // The lambda refers to a local variable, while the registration is global and outlives the test.
  // It has to be replaced by an empty function before the test returns, so the checks before that
  // point are ones that do not leave the function on failure.
  word::RegisterGlobalMacro("BlockMacro", [&](word::Application&) { ++macroRuns; });
  auto ds = Names({"Ann", "Bob"});
  TKestrane k;
  k.DataSetList().Add(ds.get(), "P");
  k.CustTagValues().Add("WHO=me");
  k.SetRunMacro(true);
  // The handler rewrites the tag's text in place, and what it leaves there goes into the document:
  // ASK becomes [ASK]. Seeing it in both copies shows that the sub-reports call the parent's
  // handler too.
  k.SetOnTag([](TObject*, std::string& tag) { tag = "[" + tag + "]"; });
  Render(k, DocBuilder()
                .Para("<DataPool></DataPool>")
                .Para("<#REPEAT:P><#P.NAME> <#WHO> <#ASK>")
                .Para("<DataPool><RUNMACRO:BlockMacro></DataPool><#/REPEAT:P>end"));
  EXPECT_EQ(Body(k), "Ann me [ASK]\rBob me [ASK]\rend");
  // The macro command stands in a pool inside the block, so it is carried out once for each
  // record's copy: two records, two runs.
  EXPECT_EQ(macroRuns, 2) << "a caller that allows macros allows them in its blocks";
  word::RegisterGlobalMacro("BlockMacro", nullptr);
}

TEST_F(RepeatedBlocks, TextBoxesBookmarksAndDrawingsComeOncePerRecord) {
  auto ds = Names({"Ann", "Bob", "Cy"});
  TKestrane k;
  k.DataSetList().Add(ds.get(), "P");
  const std::string drawing =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"7\" name=\"Dot\"/>"
      "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
      "<wps:wsp><wps:cNvSpPr/><wps:spPr/><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline>"
      "</w:drawing></w:r>";
  Render(k, DocBuilder()
                .Para("<#REPEAT:P>")
                .Raw("<w:p><w:bookmarkStart w:id=\"3\" w:name=\"Who\"/><w:r><w:t>&lt;#P.NAME&gt;</w:t></w:r>"
                     "<w:bookmarkEnd w:id=\"3\"/>" + drawing + "</w:p>")
                .TextBox({"box <#P.NAME>"})
                .Para("<#/REPEAT:P>end"));
  ASSERT_EQ(Doc(k).Shapes().Count(), 3);
  EXPECT_EQ(ShapeText(k, 1) + "|" + ShapeText(k, 2) + "|" + ShapeText(k, 3), "box Ann|box Bob|box Cy");
  EXPECT_EQ(Doc(k).InlineShapes().Count(), 3);
  const std::string body = Doc(k).State()->doc->SaveToBytes();
  // Bookmark names must be unique within a document, so the copies can't all be called Who. The
  // names are read from the saved XML, in document order, to check what is really written to the
  // file.
  const std::string xml = word::Package::FromBytes(body, "report").Read("word/document.xml");
  // The block's own bookmark went with the block: the first record's copy takes its name.
  std::string names;
  for (std::size_t at = xml.find("<w:bookmarkStart "); at != std::string::npos; at = xml.find("<w:bookmarkStart ", at + 1)) {
    // The 8 is the length of w:name=" so that the name starts right behind the opening quote.
    const std::size_t name = xml.find("w:name=\"", at) + 8;
    names += " " + xml.substr(name, xml.find('"', name) - name);
  }
  EXPECT_EQ(names, " Who Who_2 Who_3");
}

TEST_F(RepeatedBlocks, TextBoxesAtTheBlocksEdgesGoWithIt) {
  // A text box anchored where a tag stood (Word anchors it at the start of its paragraph) is one
  // of the block's: once per record, and not once more after the block.
  const std::string wrapped = DocBuilder::TextBoxXml({"box <#P.NAME>"}, 5);
  // Takes off the 5 characters of <w:p> at the front and the 6 of </w:p> at the end, 11 in all.
  // The bare run can then be placed beside a tag within one paragraph, which a box in its own
  // paragraph could not.
  const std::string box = wrapped.substr(5, wrapped.size() - 11);  // its run, without the paragraph
  auto text = [](const std::string& t) { return "<w:r><w:t>" + DocBuilder::Escape(t) + "</w:t></w:r>"; };
  struct Case {
    const char* name;
    std::string block, body;
  };
  // In the first two cases the box shares a paragraph with a tag but not the repeated text, so the
  // copies are just "Name\r". In the third the block is "Name\rx" with no paragraph mark at its
  // end, so each x runs into what follows: "xName" twice and then "xafter".
  const std::vector<Case> cases = {
      {"in the end tag's paragraph",
       "<w:p>" + text("<#REPEAT:P>Name") + "</w:p><w:p>" + box + text("<#/REPEAT:P>after") + "</w:p>",
       "cover\rName\rName\rName\rafter"},
      {"in the start tag's paragraph",
       "<w:p>" + box + text("<#REPEAT:P>Name") + "</w:p><w:p>" + text("<#/REPEAT:P>after") + "</w:p>",
       "cover\rName\rName\rName\rafter"},
      {"right before the end tag",
       "<w:p>" + text("<#REPEAT:P>Name") + "</w:p><w:p>" + text("x") + box + text("<#/REPEAT:P>after") + "</w:p>",
       "cover\rName\rxName\rxName\rxafter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Names({"Ann", "Bob", "Cy"});
    TKestrane k;
    k.DataSetList().Add(ds.get(), "P");
    Render(k, DocBuilder().Para("cover").Raw(c.block));
    EXPECT_EQ(Body(k), c.body);
    std::vector<std::string> boxes;
    for (long i = 1; i <= Doc(k).Shapes().Count(); ++i) boxes.push_back(ShapeText(k, i));
    // Sorting leaves the order of the boxes out of the check. Comparing the full list still
    // catches a missing box, a fourth one left behind, or one filled from the wrong record.
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<std::string>{"box Ann", "box Bob", "box Cy"}));
    // Works because c is a reference into the vector; with a copy the addresses would never match
    // and the readers would not be tried.
    if (&c == &cases.front()) ExpectReadersSee(k, {"Name", "after"});
  }
}

TEST_F(RepeatedBlocks, ReferencesInACopyFollowItsBookmark) {
  auto ds = Names({"Ann", "Bob", "Cy"});
  TKestrane k;
  k.DataSetList().Add(ds.get(), "P");
  auto text = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + DocBuilder::Escape(t) + "</w:t></w:r>"; };
  // A complex field with a stored result of "1". PAGEREF keeps that result, which gives the "up1"
  // in the expected body, whereas REF is given the bookmark's text, so its "1" turns into the
  // record's name.
  auto field = [](const std::string& code) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + code +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  // Notes -1 and 0 are the two separators and belong to no reference; only note 1 is referred to
  // from the block and has to be copied with it.
  const std::string footnotes =
      "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p>"
      "</w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>" + text(" see <#P.NAME>") +
      "</w:p></w:footnote>";
  // Links, REF and PAGEREF fields before and after the bookmark they name, as Word writes them
  // (a hyperlink element, a complex field, a simple field); one link outside the block.
  Render(k, DocBuilder()
                .Raw("<w:p><w:hyperlink w:anchor=\"TOP\">" + text("first") + "</w:hyperlink></w:p>")
                .Para("<#REPEAT:P>")
                .Raw("<w:p><w:hyperlink w:anchor=\"top\" w:history=\"1\">" + text("up") + "</w:hyperlink>" +
                     field(" PAGEREF top \\h ") + "</w:p>")
                .Raw("<w:p><w:bookmarkStart w:id=\"3\" w:name=\"top\"/>" + text("<#P.NAME>") +
                     "<w:bookmarkEnd w:id=\"3\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>")
                .Raw("<w:p>" + field(" REF  top ") + "<w:fldSimple w:instr=\" HYPERLINK \\l &quot;top&quot; \">" +
                     text("link") + "</w:fldSimple></w:p>")
                .Para("<#/REPEAT:P>end")
                .Notes("footnotes", footnotes));
  // Each copy's REF shows the text of its own copy's bookmark.
  EXPECT_EQ(Body(k), "first\r\rup1\rAnn\x02\rAnnlink\r\rup1\rBob\x02\rBoblink\r\rup1\rCy\x02\rCylink\rend");
  ExpectReadersSee(k, {"see Ann", "see Cy", "Bob"});
  word::Package report = word::Package::FromBytes(Doc(k).State()->doc->SaveToBytes(), "report");
  const std::string xml = report.Read("word/document.xml");
  // In document order: what each bookmark, link and field names.
  std::string names;
  std::size_t at = 0;
  while (true) {
    std::size_t next = std::string::npos, len = 0;
    // Each round takes whichever of the five patterns comes first after the last name, which puts
    // the names in document order. "REF  " has two blanks, as in the template's field, so it does
    // not match inside "PAGEREF ", which has one and is listed separately.
    for (const std::string what : {"w:name=\"", "w:anchor=\"", "PAGEREF ", "REF  ", "\\l &quot;"}) {
      const std::size_t found = xml.find(what, at);
      // The comma keeps both assignments under the if: the length must belong to the nearest
      // match, because the name is read from right behind it.
      if (found < next) next = found, len = what.size();
    }
    if (next == std::string::npos) break;
    const std::size_t from = next + len;
    names += " " + xml.substr(from, xml.find_first_of("\"& ", from) - from);
    at = from;
  }
  // The link outside the block comes first and keeps its spelling TOP; bookmark names ignore case
  // in Word, so it leads to the first record's copy. Then come five names per record: link,
  // PAGEREF, bookmark, REF and HYPERLINK. All five must carry the same suffix, or a reference
  // would jump to another record.
  EXPECT_EQ(names, " TOP top top top top top top_2 top_2 top_2 top_2 top_2 top_3 top_3 top_3 top_3 top_3");
  // Nothing of the template's own block is left behind: no empty link, no unreferenced note.
  EXPECT_EQ(xml.find("\"></w:hyperlink>"), std::string::npos) << xml;
  const std::string notes = report.Read("word/footnotes.xml");
  std::size_t count = 0;
  // The blank after the element name keeps the root element w:footnotes and the w:footnoteRef
  // marks out of the count. Expected are the two separators and one note per record.
  for (std::size_t n = notes.find("<w:footnote "); n != std::string::npos; n = notes.find("<w:footnote ", n + 1)) ++count;
  EXPECT_EQ(count, 2u + 3u) << notes;
}

TEST_F(RepeatedBlocks, EachRecordsSectionsKeepTheirHeaders) {
  // Headers of sections of their own: rId1 is the builder's (the last section's), rId2 and rId3
  // come after it.
  const std::string ns = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  auto header = [&](const std::string& text) {
    return "<w:hdr" + ns + "><w:p><w:r><w:t xml:space=\"preserve\">" + DocBuilder::Escape(text) +
           "</w:t></w:r></w:p></w:hdr>";
  };
  // Section properties in a paragraph end the section with that paragraph, so the text before it
  // gets this header. The last section has no such paragraph and takes the builder's own header.
  auto section = [](const char* id) {
    return std::string("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"") + id +
           "\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  };
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
  const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
  struct Case {
    const char* name;
    DocBuilder doc;
    std::string headers;  // of each section in turn
    std::string body;
  };
  // In the first case the break is repeated with the block, so each record brings its section
  // along and "Closing" is left for the end. In the second the break belongs to the start tag's
  // paragraph: it stays once and ends the cover, and each copy still becomes a section of its own
  // under the last section's header, filled with its record's name.
  const std::vector<Case> cases = {
      {"a section break inside the block",
       DocBuilder()
           .Header("Closing")
           .Related("header8.xml", rel, ct, header("Cover"))
           .Related("header9.xml", rel, ct, header("Statement for <#C.NAME>"))
           .Para({{"Cover", ""}}, section("rId2"))
           .Para("<#REPEAT:C>")
           .Para("Dear <#C.NAME>")
           .Para({{"", ""}}, section("rId3"))
           .Para("<#/REPEAT:C>End"),
       "Cover|Statement for Ann|Statement for Bob|Statement for Cy|Closing",
       "Cover\r\rDear Ann\r\r\rDear Bob\r\r\rDear Cy\r\rEnd"},
      {"the break in the start tag's paragraph",
       DocBuilder()
           .Header("Statement for <#C.NAME>")
           .Related("header8.xml", rel, ct, header("Cover"))
           .Para("Cover")
           .Para({{"<#REPEAT:C>", ""}}, section("rId2"))
           .Para("Dear <#C.NAME>")
           .Para("<#/REPEAT:C>"),
       "Cover|Statement for Ann|Statement for Bob|Statement for Cy",
       "Cover\r\rDear Ann\rDear Bob\rDear Cy\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Names({"Ann", "Bob", "Cy"});
    TKestrane k;
    k.SetNeedHeaderFooterProc(true);
    k.DataSetList().Add(ds.get(), "C");
    Render(k, c.doc);
    std::string headers;
    // Joining the headers of all sections checks their number too: five in the first case, four in
    // the second.
    for (long i = 1; i <= Doc(k).Sections().Count(); ++i)
      headers += (i > 1 ? "|" : "") + HeaderText(k, i, word::wdHeaderFooterPrimary);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(Body(k), c.body);
    ExpectReadersSee(k, {"Dear Ann", "Dear Cy"});
  }
}

// The datasets are expanded in the order of the list, and with nested blocks that order decides
// the result.
TEST_F(RepeatedBlocks, MasterDetailInListOrder) {
  testing::TempDir dir;
  const std::string db = dir.File("shop.db");
  {
    TSQLiteQuery setup;
    setup.SetDatabaseName(db);
    setup.SetReadOnly(false);
    setup.SetSQL(
        "CREATE TABLE orders (id INTEGER, who TEXT);"
        "INSERT INTO orders VALUES (1, 'Ann'), (2, 'Bob');"
        "CREATE TABLE lines (id INTEGER, item TEXT);"
        "INSERT INTO lines VALUES (1, 'pen'), (1, 'ink'), (2, 'cap');");
    setup.ExecSQL();
  }
  TSQLiteQuery orders, lines;
  orders.SetDatabaseName(db);
  orders.SetSQL("SELECT id, who FROM orders ORDER BY id");
  lines.SetDatabaseName(db);
  lines.SetSQL("SELECT item FROM lines WHERE id = :ID ORDER BY item DESC");
  orders.Open();
  // The detail query takes :ID from the master's current record. The master is already open and on
  // Ann's order here, so the parameter has a value when the detail opens.
  lines.SetMasterSource(&orders);
  lines.Open();
  const DocBuilder block = DocBuilder()
                               .Para("<#REPEAT:O><#O.WHO>:<#REPEAT:L> <#L.ITEM><#/REPEAT:L>")
                               .Para("<#/REPEAT:O>.");
  {
    TKestrane k;
    k.DataSetList().Add(&orders, "O");
    k.DataSetList().Add(&lines, "L");
    Render(k, block);
    EXPECT_EQ(Body(k), "Ann: pen ink\rBob: cap\r.");
  }
  {
    // The detail first: expanded once, for the master's current record, before the master's.
    TKestrane k;
    k.DataSetList().Add(&lines, "L");
    k.DataSetList().Add(&orders, "O");
    Render(k, block);
    EXPECT_EQ(Body(k), "Ann: pen ink\rBob: pen ink\r.");
  }
  {
    // Enumerators of master and detail copies are numbered once, in the report's final order:
    // an outline, the detail's counter going on across masters.
    TKestrane k;
    k.DataSetList().Add(&orders, "O");
    k.DataSetList().Add(&lines, "L");
    Render(k, DocBuilder()
                  .Para("<#REPEAT:O>%N1+. <#O.WHO>")
                  .Para("<#REPEAT:L>%N1.%N2+ <#L.ITEM>")
                  .Para("<#/REPEAT:L><#/REPEAT:O>%N1+. end"));
    // N1 goes 2, 3, 4 over both masters and the closing line. N2 is never set back, so pen and ink
    // are 2.2 and 2.3 and Bob's only line is 3.4, not 3.2.
    EXPECT_EQ(Body(k), "2. Ann\r2.2 pen\r2.3 ink\r3. Bob\r3.4 cap\r4. end");
  }
}

TEST_F(RepeatedBlocks, PoolBlocksCopiedPerRecord) {
  auto ds = Names({"O'Hara", "Bob"});
  auto none = Names({});
  struct Case {
    const char* name;
    TDataSet* dataSet;
    std::string pool, expected;
  };
  // The first case shows both forms of a value: inside the template's quotes O'Hara only has its
  // quote doubled, while the bare date arrives as a complete quoted literal. Field tags match in
  // any case, but the REPFOR start tag must be in capitals. With no records or no dataset the
  // block vanishes; without an end tag the text stays as it is.
  const std::vector<Case> cases = {
      {"per record, SQL form", ds.get(), "in (<#REPFOR:P>'<#p.name>' <#P.BORN>,<#/REPFOR:P>0)",
       "in ('O''Hara' \"Jan 5 2004\",'Bob' \"Jan 5 2004\",0)"},
      {"two blocks", ds.get(), "<#REPFOR:P>a<#/REPFOR:P>-<#REPFOR:P>b<#/REPFOR:P>", "aa-bb"},
      {"start tag in lower case is not one", ds.get(), "<#repfor:P>a<#/REPFOR:P>",
       "<#repfor:P>a<#/REPFOR:P>"},
      {"no records", none.get(), "x<#REPFOR:P>a<#/REPFOR:P>y", "xy"},
      {"no dataset", nullptr, "x<#REPFOR:P>a<#/REPFOR:P>y", "xy"},
      {"no end tag", ds.get(), "x<#REPFOR:P>a", "x<#REPFOR:P>a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKestrane k;
    std::string pool = c.pool;
    // The dataset is passed directly rather than looked up in the component's list, so a null
    // pointer can be tried, and the pool string is changed in place.
    ParseDsRepsInPool(ReportRun::Of(k), c.dataSet, "P", pool);
    EXPECT_EQ(pool, c.expected);
  }
  // A value holding the block's own tags is not expanded again (and, standing bare, is a string).
  auto tricky = Names({"<#REPFOR:P>"});
  TKestrane k;
  std::string pool = "<#REPFOR:P>[<#P.NAME>]<#/REPFOR:P>";
  ParseDsRepsInPool(ReportRun::Of(k), tricky.get(), "P", pool);
  EXPECT_EQ(pool, "['<#REPFOR:P>']");
}

}  // namespace
}  // namespace kestrane
