// The text model on its own: random edits against a plain string (positions, paragraph splits and
// joins, undo), units inserted again and again at one index (as row insertion does), and live
// spans around edits.
#include <gtest/gtest.h>

#include <random>

#include "automation/model/doc_model.h"

namespace kestrane::word::model {
namespace {

std::u16string All(const Story& s) { return s.Text(0, s.Length()); }

TEST(ModelTest, RandomEditsMatchAPlainString) {
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  s->InsertUnits(0, std::vector<Para>(1));
  std::u16string expect = u"\r";
  std::mt19937 rng(42);
  std::vector<std::u16string> history{expect};
  for (int step = 0; step < 3000; ++step) {
    doc.BeginStep();
    long len = s->Length();
    if (rng() % 3 != 0) {
      long pos = static_cast<long>(rng() % len);
      std::u16string text = rng() % 4 == 0 ? u"x\ry" : u"ab";
      s->InsertText(pos, text, 0);
      expect.insert(static_cast<std::size_t>(pos), text);
    } else {
      long a = static_cast<long>(rng() % len);
      long b = std::min<long>(len, a + 1 + static_cast<long>(rng() % 6));
      s->Delete(a, b);
      // The story's last mark stays.
      long e = std::min<long>(b, len - 1);
      if (e > a) expect.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(e - a));
    }
    doc.EndStep();
    ASSERT_EQ(All(*s), expect) << "step " << step;
    ASSERT_EQ(s->Length(), static_cast<long>(expect.size()));
    long probe = static_cast<long>(rng() % s->Length());
    Location loc = s->Locate(probe);
    ASSERT_EQ(loc.unitStart, s->StartOf(loc.index));
    ASSERT_EQ(s->CharAt(probe), expect[static_cast<std::size_t>(probe)]);
    history.push_back(expect);
  }
  for (int back = 0; back < 200; ++back) {
    ASSERT_TRUE(doc.Undo(1));
    history.pop_back();
    ASSERT_EQ(All(*s), history.back()) << "undo " << back;
  }
}

TEST(ModelTest, InsertingAgainAndAgainAtOneIndexKeepsOrder) {
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  s->InsertUnits(0, std::vector<Para>(2));
  const int n = 5000;
  for (int i = 0; i < n; ++i) {
    Para p;
    p.text = std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    p.runs.assign(1, 0);
    std::vector<Para> one;
    one.push_back(std::move(p));
    s->ReplaceUnits(static_cast<std::size_t>(i + 1), 0, std::move(one), s->StartOf(i + 1), 0, 2);
  }
  ASSERT_EQ(s->Count(), static_cast<std::size_t>(n + 2));
  for (int i = 0; i < n; i += 997) {
    EXPECT_EQ(s->At(static_cast<std::size_t>(i + 1)).text[0], u'A' + i % 26);
    EXPECT_EQ(s->StartOf(static_cast<std::size_t>(i + 1)), 1 + 2L * i);
  }
  EXPECT_EQ(s->Length(), 2 + 2L * n);
}

TEST(ModelTest, LiveSpansFollowEdits) {
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  s->InsertUnits(0, std::vector<Para>(1));
  s->InsertText(0, u"0123456789", 0);
  struct Case {
    long start, end;
    long editPos, editEnd;
    const char16_t* text;
    long wantStart, wantEnd;
  };
  const Case cases[] = {
      {5, 7, 0, 2, u"", 3, 5},        // deletion before: shifts
      {5, 7, 6, 6, u"xx", 5, 9},      // insertion inside: grows
      {5, 7, 4, 8, u"y", 4, 4},       // replaced with what surrounds it: collapses there
      {5, 7, 8, 9, u"zzz", 5, 7},     // after it: unchanged
  };
  for (const Case& c : cases) {
    LiveSpan span;
    s->Register(&span);
    span.start = c.start;
    span.end = c.end;
    {
      EditStep step(doc);
      s->ReplaceText(c.editPos, c.editEnd, c.text, 0);
    }
    EXPECT_EQ(span.start, c.wantStart) << c.editPos;
    EXPECT_EQ(span.end, c.wantEnd) << c.editPos;
    s->Unregister(&span);
    doc.Undo(1);
    ASSERT_EQ(All(*s), u"0123456789\r");
  }
}

// Everything undo must bring back of a story: each unit's characters, formatting and anchors.
std::string Snapshot(const Story& s) {
  std::string out;
  for (std::size_t i = 0; i < s.Count(); ++i) {
    const Para& p = s.At(i);
    for (std::size_t k = 0; k < p.text.size(); ++k)
      out += std::to_string(p.text[k]) + "/" + std::to_string(p.runs[k]) + " ";
    for (const Anchor& a : p.anchors)
      out += "@" + std::to_string(a.offset) + ":" + std::to_string(a.blob) + " ";
    out += "|" + std::to_string(p.props) + "\n";
  }
  return out;
}

TEST(ModelTest, UndoRestoresCharactersRunsAndAnchors) {
  // Edits inside one paragraph are kept as the stretch they changed; undoing them must put back
  // the anchors too, those an edit collapsed or moved as well as those it left.
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  std::vector<Para> units(3);
  for (std::size_t u = 0; u < units.size(); ++u) {
    units[u].text = u"0123456789";
    units[u].runs.assign(10, static_cast<std::uint32_t>(u + 1));
    units[u].props = static_cast<std::uint32_t>(u + 7);
    for (std::uint32_t off : {0u, 3u, 3u, 6u, 10u})
      units[u].anchors.push_back(Anchor{off, AnchorKind::Opaque, off * 10 + static_cast<std::uint32_t>(u)});
  }
  s->InsertUnits(0, std::move(units));
  std::mt19937 rng(7);
  std::vector<std::string> history{Snapshot(*s)};
  for (int step = 0; step < 400; ++step) {
    const std::size_t steps = doc.UndoSteps();
    EditStep edit(doc);
    const long len = s->Length();
    const long a = static_cast<long>(rng() % len);
    const long b = std::min<long>(len, a + static_cast<long>(rng() % 8));
    switch (rng() % 4) {
      case 0: s->InsertText(a, u"ab", static_cast<std::uint32_t>(rng() % 5)); break;
      case 1: s->Delete(a, b); break;
      case 2: s->ReplaceText(a, b, u"xyz", 9); break;
      default: s->MapRuns(a, b, [](std::uint32_t r) { return r + 100; });
    }
    if (doc.UndoSteps() > steps) history.push_back(Snapshot(*s));  // an empty span edits nothing
  }
  ASSERT_GT(history.size(), 300u);
  while (history.size() > 1) {
    ASSERT_TRUE(doc.Undo(1));
    history.pop_back();
    ASSERT_EQ(Snapshot(*s), history.back()) << "undo back to step " << history.size();
  }
  EXPECT_FALSE(doc.Undo(1));
}

TEST(ModelTest, CopiedParagraphsGoInWithTheirMarksAndSplitTheAnchorsAround) {
  // "b\rc" copied into "xy|z": the head ends with the copied mark (and its properties), the tail
  // keeps the paragraph's own mark; anchors that close something at the insertion point, and
  // those after it, move with the tail.
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  std::vector<Para> units(3);
  const char16_t* texts[] = {u"ab", u"cd", u"xyz"};
  for (std::size_t u = 0; u < 3; ++u) {
    units[u].text = texts[u];
    units[u].runs.assign(units[u].text.size(), static_cast<std::uint32_t>(u + 1));
    units[u].props = static_cast<std::uint32_t>(u + 7);
  }
  units[2].anchors.push_back(Anchor{2, AnchorKind::Opaque, 1});
  units[2].anchors.push_back(Anchor{2, AnchorKind::WrapClose, 2});
  units[2].anchors.push_back(Anchor{3, AnchorKind::Opaque, 3});
  s->InsertUnits(0, std::move(units));
  const std::string before = Snapshot(*s);
  {
    EditStep edit(doc);
    EXPECT_EQ(s->InsertCopy(8, s->CopyText(1, 4)), 11);
  }
  EXPECT_EQ(Snapshot(*s),
            "97/1 98/1 |7\n"
            "99/2 100/2 |8\n"
            "120/3 121/3 98/1 @2:1 |7\n"
            "99/2 122/3 @1:2 @2:3 |9\n");
  EXPECT_EQ(All(*s), u"ab\rcd\rxyb\rcz\r");
  ASSERT_TRUE(doc.Undo(1));
  EXPECT_EQ(Snapshot(*s), before);
}

TEST(ModelTest, UndoHistoryStaysWithinItsBudget) {
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  s->InsertUnits(0, std::vector<Para>(1));
  // One paragraph edited tag by tag: each record holds the tag, not the paragraph around it.
  const std::u16string tag = u"<#NAME>";
  const int tags = 5000;
  for (int i = 0; i < tags; ++i) s->InsertText(s->Length() - 1, tag, 0);
  for (int i = 0; i < tags; ++i) {
    EditStep step(doc);
    const long at = static_cast<long>(i) * 5;
    s->ReplaceText(at, at + static_cast<long>(tag.size()), u"value", 0);
  }
  EXPECT_LE(doc.UndoBytes(), DocModel::kUndoBudget);
  EXPECT_GE(doc.UndoSteps(), static_cast<std::size_t>(tags)) << "records must not copy the paragraph";
  // Far more edits than fit: the oldest went, the newest can still be undone.
  for (int i = 0; i < 200000; ++i) s->InsertText(s->Length() - 1, u"x", 0);
  EXPECT_LE(doc.UndoBytes(), DocModel::kUndoBudget);
  EXPECT_LT(doc.UndoSteps(), 200000u);
  const std::u16string before = All(*s);
  s->InsertText(0, u"new", 0);
  ASSERT_TRUE(doc.Undo(1));
  EXPECT_EQ(All(*s), before);
  doc.UndoClear();
  EXPECT_EQ(doc.UndoBytes(), 0u);
  EXPECT_FALSE(doc.Undo(1));
}

TEST(ModelTest, TheNewestTwoStepsOutliveTheBudget) {
  // Repeated blocks delete all but the block (two steps, each as large as the document), save
  // the block and undo both: however large, the last two steps are kept.
  DocModel doc;
  Story* s = doc.NewStory(Story::Kind::Main);
  std::vector<Para> units(20000);
  for (std::size_t u = 0; u < units.size(); ++u) {
    units[u].text = std::u16string(100, static_cast<char16_t>(u'a' + u % 26));
    units[u].runs.assign(100, 0);
    units[u].anchors.push_back(Anchor{50, AnchorKind::Opaque, static_cast<std::uint32_t>(u)});
  }
  s->InsertUnits(0, std::move(units));
  // Small edits first, more than the budget holds.
  for (int i = 0; i < 100000; ++i) s->InsertText(s->StartOf(static_cast<std::size_t>(i) % 20000), u"y", 0);
  const std::string whole = Snapshot(*s);
  const long blockStart = s->StartOf(9000), blockEnd = s->StartOf(9010);
  {
    EditStep step(doc);
    s->Delete(blockEnd, s->Length());
  }
  {
    EditStep step(doc);
    s->Delete(0, blockStart);
  }
  EXPECT_EQ(s->Length(), blockEnd - blockStart + 1);
  ASSERT_TRUE(doc.Undo(2));
  EXPECT_EQ(Snapshot(*s), whole);
}

}  // namespace
}  // namespace kestrane::word::model
