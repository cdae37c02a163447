// The dataset cursor and the field accessors, exercised through the in-memory dataset: the move
// rules at both ends, bookmarks, field lookup errors, text forms by type, blobs, links.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrane/host/exception.h"
#include "kestrane/host/memdataset.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

std::unique_ptr<TMemDataSet> Numbers(int count) {
  auto ds = std::make_unique<TMemDataSet>();
  ds->SetName("NUMBERS");
  ds->AddFieldDef("N", ftInteger);
  for (int i = 1; i <= count; ++i) ds->AppendRecord({std::int64_t{i}});
  ds->Open();
  return ds;
}

// Cursor state as "RecNo Bof Eof", e.g. "1 BE" or "3 -E".
std::string State(const TDataSet& ds) {
  return std::to_string(ds.RecNo()) + " " + (ds.Bof() ? "B" : "-") + (ds.Eof() ? "E" : "-");
}

TEST(DataSetCursor, MovesFollowThePlatformRules) {
  struct Case {
    int records;
    std::string moves;  // F first, N next, P prior, L last
    std::string expected;
  };
  const Case cases[] = {
      {0, "", "0 BE"},        // Open on an empty dataset
      {0, "L", "0 -E"},       // Last never reports Bof, even with no records
      {0, "LP", "0 BE"},      // Prior from there finds nothing
      {0, "N", "0 BE"},       // Next at the end changes nothing
      {3, "", "1 B-"},        // Open = First
      {3, "N", "2 --"},       // Next clears Bof
      {3, "NNN", "3 -E"},     // Next on the last record sets Eof and stays there
      {3, "NNNN", "3 -E"},
      {3, "NNNP", "2 --"},    // Prior clears Eof and moves
      {3, "P", "1 B-"},       // Prior on the first record keeps it and sets Bof
      {3, "L", "3 -E"},
      {3, "LP", "2 --"},
      {3, "LPPP", "1 B-"},
      {1, "", "1 B-"},
      {1, "N", "1 -E"},
      {1, "NPF", "1 B-"},
  };
  for (const auto& c : cases) {
    auto ds = Numbers(c.records);
    for (char m : c.moves) {
      if (m == 'F') ds->First();
      if (m == 'N') ds->Next();
      if (m == 'P') ds->Prior();
      if (m == 'L') ds->Last();
    }
    EXPECT_EQ(State(*ds), c.expected) << c.records << " records, moves \"" << c.moves << "\"";
    EXPECT_EQ(ds->RecordCount(), c.records);
  }
}

TEST(DataSetCursor, WalkVisitsEveryRecordOnceInOrder) {
  auto ds = Numbers(4);
  std::string seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen += ds->FieldByName("n")->AsString();
  EXPECT_EQ(seen, "1234");
  for (ds->Last(); !ds->Bof(); ds->Prior()) seen += ds->Fields(0)->AsString();
  EXPECT_EQ(seen, "12344321");  // Last then Prior revisits the last record first
}

TEST(DataSetCursor, BookmarksSurviveMovesAndBadOnesRaise) {
  auto ds = Numbers(5);
  ds->Next();
  ds->Next();
  TBookmark mark = ds->GetBookmark();
  ds->Last();
  ds->Prior();
  ds->First();
  ds->GotoBookmark(mark);
  EXPECT_EQ(ds->Fields(0)->AsInteger(), 3);
  EXPECT_EQ(State(*ds), "3 --");
  EXPECT_TRUE(ds->BookmarkValid(mark));
  EXPECT_FALSE(ds->BookmarkValid(5));
  EXPECT_THROW(ds->GotoBookmark(17), Exception);
  EXPECT_EQ(ds->Fields(0)->AsInteger(), 3);  // a failed jump leaves the record alone
  ds->FreeBookmark(mark);
}

TEST(DataSetCursor, ClosedDatasetHasNoValuesAndRefusesMoves) {
  auto ds = Numbers(2);
  ds->Close();
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_THROW(ds->Next(), Exception);
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 1);
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST(DataSetFields, FieldByNameIgnoresCaseAndNamesDatasetAndFieldWhenMissing) {
  auto ds = Numbers(1);
  EXPECT_EQ(ds->FieldByName("n"), ds->Fields(0));
  EXPECT_EQ(ds->FindField("missing"), nullptr);
  try {
    ds->FieldByName("AMOUNT");
    FAIL() << "no error for an unknown field";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("NUMBERS"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Field 'AMOUNT' not found"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(ds->Fields(1), Exception);
}

// Names are found through a table that grows as fields are added: every one of many is found,
// in any ASCII letter case, the first of two names equal but for case wins, a non-ASCII name is
// found in another case too, and a closed dataset finds nothing.
TEST(DataSetFields, FindFieldAmongManyIgnoresCase) {
  TMemDataSet ds;
  ds.AddFieldDef("Name", ftString, 10);
  ds.AddFieldDef("NAME", ftString, 10);
  ds.AddFieldDef("Żółw", ftString, 10);
  for (int i = 0; i < 3000; ++i) ds.AddFieldDef("col" + std::to_string(i), ftInteger);
  ds.Open();
  EXPECT_EQ(ds.FindField("name"), ds.Fields(0));
  EXPECT_EQ(ds.FindField("NAME"), ds.Fields(0));
  EXPECT_EQ(ds.FindField("ŻÓŁW"), ds.Fields(2));
  for (int i = 0; i < 3000; ++i) {
    const TField* f = ds.FindField("COL" + std::to_string(i));
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->Index(), i + 3);
  }
  EXPECT_EQ(ds.FindField("col3000"), nullptr);
  EXPECT_EQ(ds.FindField(""), nullptr);
  ds.Close();
  EXPECT_EQ(ds.FindField("col1"), nullptr);
  ds.Open();
  EXPECT_EQ(ds.FindField("Col1"), ds.Fields(4));
}

TEST(DataSetFields, TextFormsByType) {
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime moment = day + EncodeTime(13, 5, 9, 0);
  struct Case {
    TFieldType type;
    TFieldValue value;
    std::string expected;
  };
  const Case cases[] = {
      {ftString, std::string("Grüße"), "Grüße"},
      {ftWideString, std::string("日本"), "日本"},
      {ftInteger, std::int64_t{-42}, "-42"},
      {ftLargeint, std::int64_t{9000000000}, "9000000000"},
      {ftSmallint, 7.0, "7"},  // a float stored in an integer field still reads as an integer
      {ftFloat, 2.5, FloatToStr(2.5)},
      {ftFloat, 1.0 / 3, FloatToStr(1.0 / 3)},
      {ftCurrency, 12.5, FloatToStr(12.5)},
      {ftBoolean, true, "True"},
      {ftBoolean, false, "False"},
      {ftBoolean, std::int64_t{1}, "True"},
      {ftDate, day, DateToStr(day)},
      {ftDateTime, moment, DateTimeToStr(moment)},
      {ftTime, EncodeTime(7, 30, 0, 0), TimeToStr(EncodeTime(7, 30, 0, 0))},
      {ftMemo, std::string("line 1\nline 2"), "line 1\nline 2"},
      {ftBlob, std::string("\x89PNG\0\x01", 6), std::string("\x89PNG\0\x01", 6)},
      {ftInteger, TFieldValue{}, ""},
      {ftDate, TFieldValue{}, ""},
      {ftBlob, TFieldValue{}, ""},
  };
  for (const auto& c : cases) {
    TMemDataSet ds;
    ds.AddFieldDef("F", c.type, 20);
    ds.AppendRecord({c.value});
    ds.Open();
    TField* f = ds.Fields(0);
    EXPECT_EQ(f->AsString(), c.expected) << "type " << c.type << " row " << (&c - cases);
    EXPECT_EQ(f->IsNull(), c.expected.empty()) << "type " << c.type;
  }
}

TEST(DataSetFields, TypedAccessorsConvertAndNullsReadAsZero) {
  TMemDataSet ds;
  ds.AddFieldDef("S", ftString, 10);
  ds.AddFieldDef("F", ftFloat);
  ds.AddFieldDef("D", ftString, 20);
  ds.Open();
  ds.AppendRecord({"42", 2.6, "2024-03-01 12:00"});
  EXPECT_EQ(ds.FieldByName("S")->AsInteger(), 42);
  EXPECT_DOUBLE_EQ(ds.FieldByName("S")->AsFloat(), 42);
  EXPECT_EQ(ds.FieldByName("F")->AsInteger(), 3);
  EXPECT_DOUBLE_EQ(ds.FieldByName("D")->AsDateTime(), EncodeDate(2024, 3, 1) + 0.5);
  ds.AppendRecord({"x"});
  EXPECT_THROW(ds.FieldByName("S")->AsInteger(), Exception);
  EXPECT_EQ(ds.FieldByName("F")->AsInteger(), 0);
  EXPECT_DOUBLE_EQ(ds.FieldByName("F")->AsFloat(), 0);
  EXPECT_FALSE(ds.FieldByName("F")->AsBoolean());
  ds.AppendRecord({"3000000000"});
  EXPECT_THROW(ds.FieldByName("S")->AsInteger(), Exception);
  EXPECT_EQ(ds.FieldByName("S")->AsLargeInt(), 3000000000);
}

TEST(DataSetFields, BlobBytesAndDisplayDefaults) {
  const std::string bytes("GIF89a\0\xff\x10", 9);
  TMemDataSet ds;
  ds.AddFieldDef("PIC", ftGraphic);
  ds.AddFieldDef("NAME", ftString, 25);
  ds.AddFieldDef("WHEN", ftDateTime);
  ds.AddFieldDef("OK", ftBoolean);
  ds.AppendRecord({bytes});
  ds.Open();
  TField* pic = ds.Fields(0);
  EXPECT_TRUE(pic->IsBlob());
  EXPECT_FALSE(ds.Fields(1)->IsBlob());
  EXPECT_EQ(pic->BlobSize(), 9);
  const auto path = std::filesystem::temp_directory_path() / "kestrane_db_test_blob.bin";
  pic->SaveToFile(path.string());
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), bytes);
  std::filesystem::remove(path);
  TMemoryStream stream;
  stream.WriteString("head:");
  pic->SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), "head:" + bytes);

  EXPECT_EQ(ds.Fields(1)->DisplayWidth(), 25);
  EXPECT_EQ(ds.Fields(2)->DisplayWidth(), 18);
  EXPECT_EQ(ds.Fields(3)->DisplayWidth(), 5);
  ds.Fields(1)->SetDisplayWidth(8);
  EXPECT_EQ(ds.Fields(1)->DisplayWidth(), 8);
  EXPECT_EQ(ds.Fields(1)->DisplayLabel(), "NAME");
}

TEST(DataSetControls, DisableControlsNests) {
  auto ds = Numbers(1);
  ds->DisableControls();
  ds->DisableControls();
  ds->EnableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  ds->EnableControls();
  EXPECT_FALSE(ds->ControlsDisabled());
  ds->EnableControls();  // one too many changes nothing
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(DataSetLinks, LinkHearsMovesAndSurvivesEitherSideGoingFirst) {
  auto ds = Numbers(3);
  int calls = 0;
  {
    TDataLink link;
    link.OnRecordChanged = [&] { ++calls; };
    link.SetDataSet(ds.get());
    ds->Next();
    ds->Next();
    ds->Next();  // already on the last record: no change, no call
    ds->First();
    EXPECT_EQ(calls, 3);
  }
  ds->Next();  // the link is gone
  EXPECT_EQ(calls, 3);

  TDataLink link;
  link.SetDataSet(ds.get());
  ds.reset();
  EXPECT_EQ(link.DataSet(), nullptr);
}

class Watcher : public TComponent {
 public:
  TComponent* removed = nullptr;

 protected:
  void Notification(TComponent* AComponent, TOperation operation) override {
    if (operation == TOperation::opRemove) removed = AComponent;
    TComponent::Notification(AComponent, operation);
  }
};

TEST(DataSetLinks, DestroyedDatasetSendsRemovalNotification) {
  Watcher watcher;
  auto ds = Numbers(1);
  TComponent* address = ds.get();
  ds->FreeNotification(&watcher);
  ds.reset();
  EXPECT_EQ(watcher.removed, address);
}

}  // namespace
}  // namespace kestrane
