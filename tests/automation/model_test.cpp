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

}  // namespace
}  // namespace kestrane::word::model
