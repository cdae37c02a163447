// Selection and Range: writing text (paragraph marks, formatting, typographic quotes), moving and
// extending, deleting under Word's rules, live ranges, undo, the saved flag, tables through
// Information, headers through SeekView, text boxes through Shapes, and dead handles.
#include "engine_fixture.h"

namespace kestrane::word::testing {
namespace {

class SelectionTest : public EngineTest {};

// SetText leaves the selection over what it wrote, while TypeText leaves it collapsed behind it.
// The text goes from "hello world" to "bye world", then " world", and typing "ab" over "wo" at 1
// to 3 gives " abrld".
TEST_F(SelectionTest, TextPutCoversNewTextAndTypeTextCollapsesAfterIt) {
  Document doc = Open(DocBuilder().Para("hello world"));
  Selection sel = app_.Selection();
  sel.SetRange(0, 5);
  sel.SetText("bye");
  EXPECT_EQ(sel.Start(), 0);
  EXPECT_EQ(sel.End(), 3);
  sel.SetText("");
  EXPECT_EQ(sel.Start(), 0);
  EXPECT_EQ(sel.End(), 0);
  sel.SetRange(1, 3);
  sel.TypeText("ab");
  EXPECT_EQ(sel.Start(), 3);
  EXPECT_EQ(sel.End(), 3);
  EXPECT_EQ(doc.Content().Text(), " abrld\r");
}

TEST_F(SelectionTest, WritingNormalisesLineEndsAndDropsControls) {
  Document doc = Open(DocBuilder().Para("x"));
  Selection sel = app_.Selection();
  // The CR LF pair, the lone LF and the lone CR become one paragraph mark each, both kinds of tab
  // stay, and \x02 is dropped. That leaves twelve characters before the old "x", hence the End of
  // 12.
  sel.SetText(std::string("a\r\nb\nc\rd\te\vf\x02g"));
  EXPECT_EQ(doc.Content().Text(), "a\rb\rc\rd\te\vfgx\r");
  EXPECT_EQ(sel.End(), 12);
}

TEST_F(SelectionTest, NewParagraphKeepsPropertiesAndJoinKeepsTheNextOnes) {
  Document doc = Open(DocBuilder()
                          .Para({{"centred", ""}}, "<w:jc w:val=\"center\"/>")
                          .Para({{"right", ""}}, "<w:jc w:val=\"right\"/>"));
  Selection sel = app_.Selection();
  sel.SetRange(3, 3);
  // Position 3 lies after "cen", so the mark splits "centred" in two. The new paragraph takes over
  // the alignment of the one it was split from.
  sel.SetText("\r");
  EXPECT_EQ(doc.Content().Text(), "cen\rtred\rright\r");
  // Deleting the mark after "tred" joins it to "right", which keeps its own alignment.
  sel.SetRange(8, 9);
  sel.Delete();
  EXPECT_EQ(doc.Content().Text(), "cen\rtredright\r");
  doc.SaveAs(Path("out.html"), wdFormatHTML);
  doc.SaveAs(Path("out.docx"));
  // The alignment is read from a copy that was saved and opened again, so the paragraph properties
  // have to survive in the docx too.
  Document back = app_.Documents().Add(Path("out.docx"));
  back.SaveAs(Path("back.html"), wdFormatHTML);
  std::ifstream in(Path("back.html"));
  // The extra parentheses round the first iterator keep the line from being parsed as a function
  // declaration.
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<p style=\"text-align:center\">cen</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p style=\"text-align:right\">tredright</p>"), std::string::npos);
}

TEST_F(SelectionTest, DeleteFollowsWordsRules) {
  struct Case {
    const char* name;
    long start, end, count;
    const char* text;
    long after;
  };
  // In "ab", mark, "cd", mark the positions run from 0 to 5. With a selection the count is
  // ignored: 1 to 3 loses "b" and the mark once, although 5 is asked for. Collapsed at 0, a count
  // of 2 removes "ab". The one character at 2 is the mark itself, so the paragraphs join. The
  // range 3 to 6 includes the story's last mark, which survives.
  const Case cases[] = {
      {"selection deleted once", 1, 3, 5, "acd\r", 1},
      {"collapsed: count characters", 0, 0, 2, "\rcd\r", 0},
      {"joining paragraphs", 2, 2, 1, "abcd\r", 2},
      {"last mark stays", 3, 6, 1, "ab\r\r", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Open(DocBuilder().Para("ab").Para("cd"));
    Selection sel = app_.Selection();
    sel.SetRange(c.start, c.end);
    sel.Delete(wdCharacter, c.count);
    EXPECT_EQ(doc.Content().Text(), c.text);
    EXPECT_EQ(sel.Start(), c.after);
    doc.Close();
  }
}

TEST_F(SelectionTest, MovingAndExtending) {
  Document doc = Open(DocBuilder().Para("ab\vcd").Para("ef"));
  Selection sel = app_.Selection();
  // The steps share one selection and run in order. A step starts from where the one before left
  // it, so inserting or moving a row changes what later rows must expect.
  struct Step {
    std::function<void()> act;
    long start, end;
  };
  // The text is "ab", line break, "cd", mark, "ef", mark: nine positions. EndKey by story stops at
  // 8, before the last mark, whereas WholeStory reaches 9. The line break at 2 bounds a line, so
  // Home from 4 goes to 3. A plain MoveLeft or MoveRight on an extended selection just collapses
  // it to that side. A start set past the end, or an end set before the start, drags the other
  // along, and an end of 100 is cut to 9.
  const Step steps[] = {
      {[&] { sel.EndKey(wdStory); }, 8, 8},
      {[&] { sel.HomeKey(wdStory, wdExtend); }, 0, 8},
      {[&] { sel.MoveRight(); }, 8, 8},
      {[&] { sel.SetRange(4, 4); sel.HomeKey(wdLine); }, 3, 3},
      {[&] { sel.EndKey(wdLine, wdExtend); }, 3, 5},
      {[&] { sel.MoveLeft(); }, 3, 3},
      {[&] { sel.MoveRight(wdCharacter, 2, wdExtend); }, 3, 5},
      {[&] { sel.MoveLeft(wdCharacter, 1, wdExtend); }, 3, 4},
      {[&] { sel.SetRange(0, 2); sel.EndKey(wdLine); }, 2, 2},
      {[&] { sel.SetStart(7); }, 7, 7},
      {[&] { sel.SetEnd(1); }, 1, 1},
      {[&] { sel.SetEnd(100); }, 1, 9},
      {[&] { sel.WholeStory(); }, 0, 9},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    s.act();
    EXPECT_EQ(sel.Start(), s.start);
    EXPECT_EQ(sel.End(), s.end);
  }
}

TEST_F(SelectionTest, TypeTextMakesTypographicQuotesWhileTheOptionIsOn) {
  Document doc = Open(DocBuilder().Para(""));
  Selection sel = app_.Selection();
  // A quote after a space opens and one after a letter closes; the apostrophe becomes the right
  // single quote.
  sel.TypeText("say \"hi\" it's");
  EXPECT_EQ(doc.Content().Text(), "say \u201Chi\u201D it\u2019s\r");
  app_.Options().SetAutoFormatAsYouTypeReplaceQuotes(false);
  sel.TypeText(" \"x\"");
  EXPECT_EQ(doc.Content().Text(), "say \u201Chi\u201D it\u2019s \"x\"\r");
  sel.SetText("\"raw\"");
  EXPECT_NE(doc.Content().Text().find("\"raw\""), std::string::npos);
}

TEST_F(SelectionTest, FontFormatsTextOrWhatIsTypedNext) {
  Document doc = Open(DocBuilder().Para("abc"));
  Selection sel = app_.Selection();
  sel.SetRange(0, 1);
  sel.Font().SetBold(true);
  sel.Font().SetSize(8);
  sel.Font().SetColor(255);
  EXPECT_TRUE(doc.Range(0, 1).Font().Bold());
  EXPECT_EQ(doc.Range(0, 1).Font().Size(), 8);
  EXPECT_EQ(doc.Range(0, 1).Font().Color(), 255);
  EXPECT_FALSE(doc.Range(1, 2).Font().Bold());
  sel.SetRange(3, 3);
  // A collapsed selection has no text to format, so bold waits for what is typed next. "XY" lands
  // at 3 to 5 in bold while the "c" before it stays plain.
  sel.Font().SetBold(true);
  sel.TypeText("XY");
  EXPECT_TRUE(doc.Range(3, 5).Font().Bold());
  EXPECT_FALSE(doc.Range(2, 3).Font().Bold());
  EXPECT_EQ(doc.Content().Text(), "abcXY\r");
}

TEST_F(SelectionTest, RangesAreLive) {
  Document doc = Open(DocBuilder().Para("one two three"));
  // Replacing "one" by "1" shifts both ranges by two, to 2 to 5 and 6 to 11. Position 3 is then
  // the "w", and writing "TW" over it stretches the first range to 2 to 6.
  Range two = doc.Range(4, 7);
  Range three = doc.Range(8, 13);
  doc.Range(0, 3).SetText("1");       // before both: shifts them
  EXPECT_EQ(two.Text(), "two");
  EXPECT_EQ(three.Start(), 6);
  doc.Range(3, 4).SetText("TW");      // inside two ("w"): resizes it
  EXPECT_EQ(two.Text(), "tTWo");
  EXPECT_EQ(three.Text(), "three");
}

TEST_F(SelectionTest, UndoAndSaved) {
  Document doc = Open(DocBuilder().Para("abc"));
  EXPECT_TRUE(doc.Saved());
  Selection sel = app_.Selection();
  sel.SetRange(0, 1);
  // This put, the typed "Z" and the replacement are one undo step each, even though the put also
  // splits the paragraph. Undo(2) takes back the "B" and the "Z", and one more undo restores
  // "abc".
  sel.SetText("X\rY");
  sel.SetRange(0, 0);
  sel.TypeText("Z");
  doc.Content().Find().Execute("b", false, false, false, false, false, true, wdFindContinue,
                               false, "B", wdReplaceAll);
  EXPECT_FALSE(doc.Saved());
  EXPECT_EQ(doc.Content().Text(), "ZX\rYBc\r");
  EXPECT_TRUE(doc.Undo(2));
  EXPECT_EQ(doc.Content().Text(), "X\rYbc\r");
  doc.Undo();
  EXPECT_EQ(doc.Content().Text(), "abc\r");
  EXPECT_FALSE(doc.Undo());
  sel.SetText("q");
  doc.UndoClear();
  EXPECT_FALSE(doc.Undo());
  doc.SetSaved(true);
  EXPECT_TRUE(doc.Saved());
}

TEST_F(SelectionTest, UndoTwoBringsBackWhatARepeatedBlockCutAway) {
  // The component cuts a block out by deleting what follows it and what precedes it, saves the
  // block, and undoes both deletions. Each of them is larger than the undo budget; they must still
  // come back whole: text, table, bookmark and all.
  DocBuilder b;
  // Five thousand paragraphs of over 400 characters make more than two million characters. The
  // block goes in after 2500 of them, so the cut behind it and the cut before it take about a
  // million each.
  const std::string filler(400, 'f');
  for (int i = 0; i < 5000; ++i) {
    if (i == 2500) {
      b.Table({{"a", "b"}, {"c", "d"}});
      b.Raw("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"mark\"/><w:r><w:t>the block</w:t></w:r>"
            "<w:bookmarkEnd w:id=\"1\"/></w:p>");
    }
    b.Para("paragraph " + std::to_string(i) + " " + filler);
  }
  auto saved = [&](const std::string& name) {
    return Package::Open(Path(name)).Read("word/document.xml");
  };
  {
    Document doc = Open(b, "plain.docx");
    doc.Range(0, 0).SetText("x");  // the same edit and undo as below, so both are rewritten
    doc.Undo(1);
    doc.SaveAs(Path("plain-out.docx"));
    doc.Close();
  }
  Document doc = Open(b, "cut.docx");
  Selection sel = app_.Selection();
  ASSERT_TRUE(sel.Find().Execute("the block"));
  // Both ends are noted before the first deletion. The text after the block goes first, which
  // leaves s valid for the second cut; in the other order the positions would shift.
  const long s = sel.Start(), e = sel.End();
  sel.SetStart(e);
  sel.EndKey(wdStory, wdExtend);
  sel.Delete(wdCharacter, 1);
  // SetStart alone would leave a selection from s to e. Setting the end to s as well collapses it,
  // so Home with wdExtend takes just what precedes the block.
  sel.SetStart(s);
  sel.SetEnd(s);
  sel.HomeKey(wdStory, wdExtend);
  sel.Delete(wdCharacter, 1);
  EXPECT_EQ(doc.Content().Text(), "the block\r");
  ASSERT_TRUE(doc.Undo(2));
  doc.SaveAs(Path("cut-out.docx"));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, each over two
  // million characters long.
  EXPECT_TRUE(saved("cut-out.docx") == saved("plain-out.docx"));
}

TEST_F(SelectionTest, InformationKnowsTables) {
  Open(DocBuilder().Para("before").Table({{"a", "b"}, {"c", "d"}, {"e", "f"}}).Para("after"));
  Selection sel = app_.Selection();
  EXPECT_EQ(sel.Information(wdWithInTable), 0);
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), -1);
  ASSERT_TRUE(sel.Find().Execute("c"));
  EXPECT_EQ(sel.Information(wdWithInTable), 1);
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), 2);
  // "before" holds an "f" too, so finding the one in row 3 shows that the search goes on from the
  // "c" found last and not from the top.
  ASSERT_TRUE(sel.Find().Execute("f"));
  EXPECT_EQ(sel.Information(wdStartOfRangeRowNumber), 3);
  // A cell's text ends in \r\a and a row adds one more for its end, so a row of two cells holds
  // three of them.
  EXPECT_EQ(app_.ActiveDocument().Content().Text(),
            "before\ra\r\ab\r\a\r\ac\r\ad\r\a\r\ae\r\af\r\a\r\aafter\r");
}

TEST_F(SelectionTest, DeletingAcrossCellsKeepsTheirMarks) {
  Document doc = Open(DocBuilder().Table({{"ab", "cd"}}).Para("x"));
  Selection sel = app_.Selection();
  // "ab" takes 0 and 1, its cell mark 2, "cd" 3 and 4. Of the range 1 to 5 just the letters go;
  // the cell mark inside it stays, or the two cells would merge.
  sel.SetRange(1, 5);  // from inside the first cell to the end of the second
  sel.Delete();
  EXPECT_EQ(doc.Content().Text(), "a\r\a\r\a\r\ax\r");
}

TEST_F(SelectionTest, SeekViewReachesHeaderAndFooter) {
  Document doc = Open(DocBuilder().Para("body").Header("head <#h>").Footer("foot"));
  Selection sel = app_.Selection();
  View view = app_.ActiveWindow().ActivePane().View();
  view.SetType(wdPrintView);
  // The selection handle taken earlier follows the view into the header; it is not fetched again
  // for the footer or for the return to the main text.
  view.SetSeekView(wdSeekCurrentPageHeader);
  EXPECT_EQ(sel.Text(), "head <#h>\r");
  EXPECT_EQ(sel.StoryType(), wdPrimaryHeaderStory);
  ASSERT_TRUE(sel.Find().Execute("<#h>", false, false, false, false, false, true, wdFindAsk));
  sel.SetText("H");
  view.SetSeekView(wdSeekCurrentPageFooter);
  EXPECT_EQ(sel.Text(), "foot\r");
  app_.ActiveWindow().View().SetSplitSpecial(wdPaneNone);
  EXPECT_EQ(sel.StoryType(), wdMainTextStory);
  // A search stays in its story: the header holds "head", but the selection is back in the body.
  EXPECT_FALSE(sel.Find().Execute("head"));
  doc.SaveAs(Path("out.docx"));
  Document back = app_.Documents().Add(Path("out.docx"));
  app_.ActiveWindow().View().SetSeekView(wdSeekCurrentPageHeader);
  EXPECT_EQ(app_.Selection().Text(), "head H\r");
}

TEST_F(SelectionTest, FirstPageHeaderWhereTheSectionBegins) {
  Open(DocBuilder().Para("p1").Para("p2").TitlePage().Header("first", "first").Header("other"));
  Selection sel = app_.Selection();
  View view = app_.ActiveWindow().View();
  view.SetSeekView(wdSeekCurrentPageHeader);
  EXPECT_EQ(sel.Text(), "first\r");
  // Back to the body first, so that position 4 counts in the main text. "p1" and its mark take 0
  // to 2, which puts 4 inside "p2", past the section's start, where the header for the other pages
  // applies.
  view.SetSeekView(wdSeekMainDocument);
  sel.SetRange(4, 4);
  view.SetSeekView(wdSeekCurrentPageHeader);
  EXPECT_EQ(sel.Text(), "other\r");
}

TEST_F(SelectionTest, TextBoxesAreStoriesOfTheirOwn) {
  Document doc = Open(DocBuilder().Para("main <#t>").TextBox({"box <#t>", "second"}).TextBox({""}));
  Shapes shapes = doc.Shapes();
  ASSERT_EQ(shapes.Count(), 2);
  Shape box = shapes.Item(1);
  EXPECT_EQ(box.Type(), msoTextBox);
  EXPECT_EQ(box.Name(), "Text Box 1");
  EXPECT_DOUBLE_EQ(box.Width(), 100);
  EXPECT_TRUE(box.TextFrame().HasText());
  EXPECT_FALSE(shapes.Item(2).TextFrame().HasText());
  box.TextFrame().TextRange().Select();
  Selection sel = app_.Selection();
  EXPECT_EQ(sel.Text(), "box <#t>\rsecond\r");
  EXPECT_EQ(sel.ShapeRange().Count(), 1);
  sel.Find().Execute("<#t>", false, false, false, false, false, true, wdFindContinue, false, "T",
                     wdReplaceAll);
  // The body holds the same marker and keeps it, although the search wraps round: replacing in the
  // box does not leave the box. The two further marks are the paragraphs that anchor the boxes.
  EXPECT_EQ(doc.Content().Text(), "main <#t>\r\r\r");
  doc.Content().Select();
  EXPECT_EQ(app_.Selection().ShapeRange().Count(), 0);
}

TEST_F(SelectionTest, FieldsUpdateSeqAndDate) {
  const std::string seq =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> SEQ Item "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>9</w:t>"
      "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  // Nothing stands between this field's separator and its end, so the update has to create a
  // result run instead of overwriting one.
  const std::string emptySeq =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> SEQ Item "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>"
      "<w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t>.</w:t></w:r></w:p>";
  Document doc = Open(DocBuilder()
                          .Raw(seq)
                          .Raw(emptySeq)
                          .Raw("<w:p><w:fldSimple w:instr=\" DATE \\@ &quot;yyyy&quot; \"><w:r>"
                               "<w:t>1999</w:t></w:r></w:fldSimple></w:p>")
                          .Raw("<w:p><w:fldSimple w:instr=\" AUTHOR \"><w:r><w:t>me</w:t></w:r>"
                               "</w:fldSimple></w:p>"));
  EXPECT_EQ(doc.Fields().Count(), 4);
  doc.Fields().Update();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The sequence counts in document order, so the stale 9 becomes 1 and the empty field 2. The
  // AUTHOR result is left as it was.
  EXPECT_EQ(doc.Content().Text(), "1\r2.\r" + std::to_string(t.tm_year + 1900) + "\rme\r");
  doc.SaveAs(Path("fields.docx"));
  std::string xml = Package::Open(Path("fields.docx")).Read("word/document.xml");
  // The new result stands between the separator and the end.
  EXPECT_NE(xml.find("w:fldCharType=\"separate\"/></w:r><w:r><w:t>2</w:t></w:r><w:r><w:fldChar "
                     "w:fldCharType=\"end\""),
            std::string::npos)
      << xml;
}

TEST_F(SelectionTest, DeadHandlesRaise) {
  Document doc = Open(DocBuilder().Para("x"));
  Selection sel = app_.Selection();
  Range r = doc.Content();
  EXPECT_TRUE(Range().IsDead());
  EXPECT_THROW(Range().Text(), Exception);
  EXPECT_FALSE(r.IsDead());
  doc.Close();
  EXPECT_TRUE(doc.IsDead());
  EXPECT_TRUE(r.IsDead());
  EXPECT_THROW(r.Text(), Exception);
  EXPECT_THROW(sel.Text(), Exception);
  EXPECT_THROW(app_.Selection(), Exception);  // no document open
  Document other = app_.Documents().Add();
  EXPECT_EQ(app_.Documents().Count(), 1);
  // Quit also kills the handles of documents that were not closed themselves.
  app_.Quit();
  EXPECT_TRUE(app_.IsDead());
  EXPECT_TRUE(other.IsDead());
  EXPECT_THROW(other.Content(), Exception);
  EXPECT_THROW(app_.Documents(), Exception);
}

TEST_F(SelectionTest, VisibleHandsTheDocumentToTheUser) {
  ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  // The command "true" exits at once with success, so no window opens while the handover still
  // runs.
  app_.SetViewerCommand("true");
  Document doc = Open(DocBuilder().Para("shown"));
  // XDG_DATA_HOME points into the test directory around this call, so the handed over document is
  // written there; the loop below expects exactly one file.
  app_.SetVisible(true);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(app_.Visible());
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "kestrane" / "documents")) {
    Document shown = app_.Documents().Add(e.path().string());
    EXPECT_EQ(shown.Content().Text(), "shown\r");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(SelectionTest, ApplicationServices) {
  EXPECT_THROW(CreateOleObject("Excel.Application"), Exception);
  EXPECT_EQ(app_.Version(), "16.0");
  int runs = 0;
  app_.RegisterMacro("Fill", [&] { ++runs; });
  // Macro names match without regard to case: registered as "Fill", run as "fill".
  app_.Run("fill");
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(app_.Run("missing"), Exception);
  DocBuilder().Para("from folder").Save(Path("rel.docx"));
  app_.ChangeFileOpenDirectory(dir_.string());
  Document doc = app_.Documents().Add("rel.docx");
  EXPECT_EQ(doc.Content().Text(), "from folder\r");
  EXPECT_EQ(app_.ActiveDocument(), doc);
  // The opened document's selection is collapsed at its start, so the put goes in before "from
  // folder" and replaces nothing.
  app_.SetSelection("put");
  EXPECT_EQ(doc.Content().Text(), "putfrom folder\r");
  Document blank = app_.Documents().Add();
  EXPECT_EQ(blank.Content().Text(), "\r");
  EXPECT_EQ(app_.ActiveDocument(), blank);
}

}  // namespace
}  // namespace kestrane::word::testing
