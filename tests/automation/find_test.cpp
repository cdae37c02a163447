// Find: where a search looks (the wrap rules the processors' loops depend on), what it matches
// (runs split anywhere, case folding, whole words, special codes, never across cells) and
// replacement (scope, formatting, no second search of what a replacement brought in).
#include "engine_fixture.h"

namespace kestrane::word::testing {
namespace {

// Builds small documents, most often one paragraph whose tags are split over differently formatted
// runs, searches them through the selection or a range, and compares the positions of the hit or
// the text that results. Find fixes every option except the text and the wrap mode, so the scope
// tests vary only the wrap and the selection they start from. Whether the selection counts as an
// earlier hit depends on how it came about, not on its positions, so a test has to search its way
// into that state.
class FindTest : public EngineTest {
 protected:
  // "one <#a> two <#a> three", the tags split over runs.
  Document OpenTags() {
    return Open(DocBuilder().Para({{"one <", ""}, {"#", "<w:b/>"}, {"a> two <#a", ""}, {"> three", ""}}));
  }
  // Searches forward, ignoring case and word boundaries. On success the selection moves to the
  // hit, which is how one call affects the scope of the next.
  bool Find(const std::string& text, int wrap) {
    return app_.Selection().Find().Execute(text, false, false, false, false, false, true, wrap);
  }
};

TEST_F(FindTest, ScopeFollowsWrapAndPreviousHit) {
  struct Case {
    const char* name;
    long start, end;
    bool afterHit;  // the selection is the previous hit of an earlier search
    int wrap;
    bool found;
    long hitStart;
  };
  // Hits: [4, 8) and [13, 17); the story is 24 positions long with its mark.
  const Case cases[] = {
      {"collapsed, stop: from the point on", 0, 0, false, wdFindStop, true, 4},
      {"collapsed inside the first hit, stop", 5, 5, false, wdFindStop, true, 13},
      {"selection holding a hit, stop: inside it", 2, 10, false, wdFindStop, true, 4},
      {"selection too short for a hit, stop", 0, 7, false, wdFindStop, false, -1},
      {"previous hit, stop: moves on", 4, 8, true, wdFindStop, true, 13},
      {"last previous hit, stop: nothing more", 13, 17, true, wdFindStop, false, -1},
      {"previous hit, ask: from its start, finds it again", 4, 8, true, wdFindAsk, true, 4},
      {"after the last hit, ask: nothing", 18, 18, false, wdFindAsk, false, -1},
      {"after the last hit, continue: wraps to the first", 18, 18, false, wdFindContinue, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = OpenTags();
    Selection sel = app_.Selection();
    sel.SetRange(c.start, c.end);
    if (c.afterHit) {
      // Setting the range alone would make it a scope. Searching from its start produces the same
      // range as a real hit, and the assertion makes sure it is the intended one.
      sel.SetRange(c.start, c.start);
      ASSERT_TRUE(Find("<#a>", wdFindAsk));
      ASSERT_EQ(sel.Start(), c.start);
    }
    // The capital A differs from the document, so the hit also has to ignore case; the text check
    // below expects the document's own spelling.
    EXPECT_EQ(Find("<#A>", c.wrap), c.found);
    EXPECT_EQ(sel.Find().Found(), c.found);
    if (c.found) {
      EXPECT_EQ(sel.Start(), c.hitStart);
      EXPECT_EQ(sel.End(), c.hitStart + 4);
      EXPECT_EQ(sel.Text(), "<#a>");
    }
    doc.Close();
  }
}

TEST_F(FindTest, EditAfterHitMakesSelectionAScopeAgain) {
  OpenTags();
  Selection sel = app_.Selection();
  ASSERT_TRUE(Find("<#a>", wdFindStop));
  // The selection now covers [4, 9) and holds a tag. As a scope it gives a hit at 4; still treated
  // as the previous hit, it would be passed over and the search would move on to the second tag.
  sel.SetText("<#a>x");  // an edit: the selection is no longer the previous hit
  EXPECT_TRUE(Find("<#a>", wdFindStop));
  EXPECT_EQ(sel.Start(), 4);
}

TEST_F(FindTest, LoopOfFindAndWriteVisitsEveryTagOnce) {
  Open(DocBuilder().Para("<#a> <#a>").Para({{"<#", ""}, {"a>", "<w:i/>"}}).Para("end"));
  Selection sel = app_.Selection();
  sel.HomeKey(wdStory);
  int n = 0;
  // With wdFindAsk a search starts at the previous hit's own start, so the loop advances only
  // because each hit is overwritten with text that holds no tag. The bound of 10 stops a search
  // that keeps finding the same place.
  while (Find("<#a>", wdFindAsk) && n < 10) {
    sel.SetText("v" + std::to_string(++n));
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(app_.ActiveDocument().Content().Text(), "v1 v2\rv3\rend\r");
}

TEST_F(FindTest, MatchingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> paragraphs;
    const char* find;
    bool matchCase, wholeWord;
    bool found;
  };
  const Case cases[] = {
      {"accented case", {"Ärger über Öl"}, "äRGER ÜBER öL", false, false, true},
      {"unicode case", {"Дата"}, "ДАТА", false, false, true},
      {"match case", {"Tag"}, "tag", true, false, false},
      {"whole word rejects part", {"tags"}, "tag", false, true, false},
      {"whole word accepts word", {"a tag."}, "tag", false, true, true},
      {"^p joins paragraphs", {"ab", "cd"}, "b^pc", false, false, true},
      {"^t is a tab", {"a\tb"}, "a^tb", false, false, true},
      {"^l is a line break", {"a\vb"}, "a^lb", false, false, true},
      {"^^ is a caret", {"a^b"}, "a^^b", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b;
    for (const std::string& p : c.paragraphs) b.Para(p);
    Document doc = Open(b);
    // wdFindContinue searches the whole story wherever the selection stands, so a row depends on
    // the matching options alone.
    EXPECT_EQ(app_.Selection().Find().Execute(c.find, c.matchCase, c.wholeWord, false, false, false,
                                              true, wdFindContinue),
              c.found);
    doc.Close();
  }
}

TEST_F(FindTest, NeverMatchesAcrossCells) {
  // The b ending the first cell and the c starting the second are parted only by the cell's end,
  // and the paragraph after the table has a space between them, so "bc" must not be found.
  Open(DocBuilder().Table({{"ab", "cd"}}).Para("b c"));
  Selection sel = app_.Selection();
  EXPECT_FALSE(sel.Find().Execute("bc", false, false, false, false, false, true, wdFindContinue));
  EXPECT_TRUE(sel.Find().Execute("d", false, false, false, false, false, true, wdFindContinue));
  EXPECT_EQ(sel.Information(wdWithInTable), 1);
}

// An option the engine does not support must raise, rather than be ignored and give a wrong hit.
TEST_F(FindTest, UnsupportedSearchesRaise) {
  OpenTags();
  word::Find find = app_.Selection().Find();
  EXPECT_THROW(find.Execute("a", false, false, true), Exception);                        // wildcards
  EXPECT_THROW(find.Execute("a", false, false, false, true), Exception);                // sounds like
  EXPECT_THROW(find.Execute("a", false, false, false, false, true), Exception);         // word forms
  EXPECT_THROW(find.Execute("a", false, false, false, false, false, false), Exception);  // backward
  // The last argument asks for a search by formatting.
  EXPECT_THROW(find.Execute("a", false, false, false, false, false, true, 0, true), Exception);
  EXPECT_THROW(find.Execute("^w"), Exception);
}

TEST_F(FindTest, ReplaceAll) {
  struct Case {
    const char* name;
    long start, end;
    int wrap;
    const char* with;
    const char* text;
  };
  // The hits are again [4, 8) and [13, 17). A selection of [0, 10) holds only the first; a point
  // at 10 has only the second after it; a point at 18 lies past both, so replacing them needs the
  // wrap.
  const Case cases[] = {
      {"continue: the whole story", 18, 18, wdFindContinue, "X", "one X two X three\r"},
      {"stop: inside the selection", 0, 10, wdFindStop, "X", "one X two <#a> three\r"},
      {"stop, collapsed: to the end", 10, 10, wdFindStop, "X", "one <#a> two X three\r"},
      {"replacement holding the tag is not searched again", 0, 0, wdFindContinue, "[<#a>]",
       "one [<#a>] two [<#a>] three\r"},
      {"empty replacement deletes", 0, 0, wdFindContinue, "", "one  two  three\r"},
      {"^p in the replacement makes paragraphs", 0, 0, wdFindContinue, "1^p2",
       "one 1\r2 two 1\r2 three\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = OpenTags();
    Selection sel = app_.Selection();
    sel.SetRange(c.start, c.end);
    sel.Find().Execute("<#a>", false, false, false, false, false, true, c.wrap, false, c.with,
                       wdReplaceAll);
    EXPECT_EQ(doc.Content().Text(), c.text);
    doc.Close();
  }
}

TEST_F(FindTest, ReplacementTakesFormattingOfFirstReplacedCharacter) {
  // The tag starts in a bold run and ends in a plain one, so the two possible sources of
  // formatting give different results.
  Document doc = Open(DocBuilder().Para({{"x ", ""}, {"<#", "<w:b/>"}, {"a>", ""}, {" y", ""}}));
  Selection sel = app_.Selection();
  sel.Find().Execute("<#a>", false, false, false, false, false, true, wdFindContinue, false,
                     "value", wdReplaceAll);
  EXPECT_EQ(doc.Content().Text(), "x value y\r");
  // "value" takes positions 2 to 6 and must be bold throughout; " y" at 7 and 8 must stay plain.
  EXPECT_TRUE(doc.Range(2, 7).Font().Bold());
  EXPECT_FALSE(doc.Range(7, 9).Font().Bold());
}

TEST_F(FindTest, RangeFindMovesTheRange) {
  Document doc = OpenTags();
  Range r = doc.Content();
  ASSERT_TRUE(r.Find().Execute("<#a>"));
  EXPECT_EQ(r.Start(), 4);
  r.SetText("v");
  EXPECT_EQ(r.Text(), "v");
  r = doc.Content();
  ASSERT_TRUE(r.Find().Execute("<#a>"));
  // The first tag shrank from four characters to one, so the second moved from 13 to 10.
  EXPECT_EQ(r.Start(), 10);
}

}  // namespace
}  // namespace kestrane::word::testing
