// CSV and JSON datasets: column types inferred from all values, quoting and escapes, NULLs, and
// the errors of malformed files with their place.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kestrane/data/textfile.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

using testing::TempDir;

// Opens ds and hands back the message of the Exception it raises, checking on the way that a
// failed Open leaves the dataset inactive and without fields. When nothing is raised the result is
// "(no error)", which MaxLineBoundsARecord compares against for the files that must open.
std::string OpenError(TDataSet& ds) {
  try {
    ds.Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    return e.Message();
  }
  return "(no error)";
}

// Joins each field as name:type, with the type as the number of its TFieldType value, so an
// integer column "id" gives "id:3". The expected strings in this file therefore depend on the
// numeric values of that enum.
std::string Types(const TDataSet& ds) {
  std::string out;
  for (int i = 0; i < ds.FieldCount(); ++i)
    out += (i ? " " : "") + ds.Fields(i)->FieldName() + ":" + std::to_string(ds.Fields(i)->DataType());
  return out;
}

TEST(CsvDataSet, ColumnTypesComeFromAllValues) {
  TempDir dir;
  TCsvDataSet ds;
  ds.SetFileName(dir.Write("t.csv",
                           "int,big,float,date,stamp,flag,zip,mixed,empty\n"
                           "1,1,1,2024-01-31,2024-01-31,true,007,1,\n"
                           ",9000000000,2.5,,2024-01-31 08:00:00,FALSE,123,x,\n"
                           "-3,2,-1e3,1999-12-31,,,9,2024-01-01,\n"));
  ds.Open();
  // A single value can widen a column: 9000000000 does not fit 32 bits, 2.5 makes "float" a float,
  // and the time in the second record turns "stamp" from date to date-time. The leading zeros of
  // 007 keep "zip" a string although 123 and 9 are plain numbers. Blank cells do not affect the
  // type, and a column with nothing else is a string.
  EXPECT_EQ(Types(ds), "int:3 big:25 float:6 date:9 stamp:11 flag:5 zip:1 mixed:1 empty:1");
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.FieldByName("date")->AsString(), DateToStr(EncodeDate(2024, 1, 31)));
  EXPECT_EQ(ds.FieldByName("zip")->AsString(), "007");
  EXPECT_EQ(ds.FieldByName("flag")->AsString(), "True");
  EXPECT_EQ(ds.FieldByName("zip")->DisplayWidth(), 3);
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("int")->IsNull());
  EXPECT_EQ(ds.FieldByName("big")->AsLargeInt(), 9000000000);
  // A TDateTime counts days, so 08:00 is the fraction 8/24 added to the date.
  EXPECT_DOUBLE_EQ(ds.FieldByName("stamp")->AsDateTime(), EncodeDate(2024, 1, 31) + 8.0 / 24);
  ds.Last();
  EXPECT_DOUBLE_EQ(ds.FieldByName("float")->AsFloat(), -1000);
  EXPECT_TRUE(ds.FieldByName("flag")->IsNull());
}

TEST(CsvDataSet, QuotingLineBreaksAndNulls) {
  TempDir dir;
  TCsvDataSet ds;
  ds.SetFileName(dir.Write("q.csv",
                           "\xEF\xBB\xBF" "name,note,,name\r\n"
                           "\"Smith, J.\",\"said \"\"hi\"\"\nthen left\",\"\",x\r\n"
                           "\r\n"
                           "plain,,\"\",y"));  // no line break at the end
  ds.Open();
  // The byte order mark must not end up in the first name. The empty third heading is named after
  // its position, and the second "name" gets a suffix.
  EXPECT_EQ(Types(ds), "name:1 note:1 FIELD3:1 name_1:1");
  EXPECT_EQ(ds.RecordCount(), 2);  // the blank line is skipped
  EXPECT_EQ(ds.Fields(0)->AsString(), "Smith, J.");
  EXPECT_EQ(ds.Fields(1)->AsString(), "said \"hi\"\nthen left");
  EXPECT_FALSE(ds.Fields(2)->IsNull());  // "" is an empty string
  ds.Next();
  EXPECT_TRUE(ds.Fields(1)->IsNull());   // nothing at all is NULL
  EXPECT_EQ(ds.Fields(3)->AsString(), "y");
}

TEST(CsvDataSet, MalformedFilesNameThePlace) {
  TempDir dir;
  struct Case {
    std::string content, expected;
  };
  const Case cases[] = {
      {"", "the file is empty"},
      {"a,b\n1,2\n3\n", "line 3: 1 fields where the header has 2"},
      {"a,b\n1,2,3\n", "line 2: 3 fields"},
      {"a,b\n1,\"open\n2,3\n", "line 2, column 3: the quoted field is never closed"},
      {"a,b\n1,x\"y\n", "line 2, column 4: a quote inside an unquoted field"},
      {"a,b\n1,\"x\"y\n", "line 2, column 6: text after the closing quote"},
  };
  for (const auto& c : cases) {
    TCsvDataSet ds;
    const std::string path = dir.Write("bad.csv", c.content);
    ds.SetFileName(path);
    const std::string message = OpenError(ds);
    EXPECT_NE(message.find("csv:" + path), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.content << " -> " << message;
  }
  TCsvDataSet missing;
  // The missing file must surface from Open: OpenError catches nothing that SetFileName might
  // raise.
  missing.SetFileName(dir.File("none.csv"));
  EXPECT_NE(OpenError(missing).find("file not found"), std::string::npos);
}

// A record longer than MaxLine stops the read, naming the line it starts on; a quoted field's line
// breaks join lines into one record, whose length counts. The default holds 64 MiB.
TEST(CsvDataSet, MaxLineBoundsARecord) {
  TempDir dir;
  struct Case {
    std::string content;
    std::size_t maxLine;
    std::string expected;  // "" when it opens
  };
  const Case cases[] = {
      {"ab,cd\n12,34\n", 5, ""},
      {"ab,cd\n12,345\n", 5, "line 2 is longer than 5 bytes, the most a line may hold"},
      {"abc,cd\n1,2\n", 5, "line 1 is longer than 5 bytes"},
      {"a,b\n1,2\n3,\"x\ny\ny\"\n", 7, "line 3 is longer than 7 bytes"},
      {"a,b\n1,2\n3,\"x\ny\"\n", 7, ""},
      {"a\n" + std::string(3 << 20, 'x') + "\n", 2 << 20, "line 2 is longer than 2 MiB"},
  };
  for (const auto& c : cases) {
    // Cut short because the last case holds 3 MiB of text.
    SCOPED_TRACE(c.content.substr(0, 20));
    TCsvDataSet ds;
    ds.SetFileName(dir.Write("m.csv", c.content));
    ds.SetMaxLine(c.maxLine);
    const std::string message = OpenError(ds);
    // The expected text must directly follow the path here, so the message has to begin with the
    // line it blames.
    if (c.expected.empty())
      EXPECT_EQ(message, "(no error)");
    else
      EXPECT_NE(message.find("csv:" + dir.File("m.csv") + ": " + c.expected), std::string::npos) << message;
  }
  EXPECT_EQ(TCsvDataSet().MaxLine(), std::size_t{64} << 20);
}

// The file is read in 1 MiB pieces: a quote, a doubled quote, a CR LF and a quoted line break
// read alike wherever a piece ends.
TEST(CsvDataSet, RecordsAcrossTheReadersPieces) {
  TempDir dir;
  const std::string record = "\"x\"\"y\",\"2\r\n3\"\r\n";
  // The record is 15 bytes long. Starting it 1 to 16 bytes ahead of the boundary puts the cut
  // after each of its bytes in turn, and finally one byte into the record after it: 3 splits the
  // doubled quote, 10 the quoted CR LF, 14 the closing CR LF.
  for (std::size_t before = 1; before <= record.size() + 1; ++before) {
    SCOPED_TRACE(before);
    const std::string head = "a,b\n";
    // The 3 stands for "p," and the line feed, so head and pad together fill exactly 1 MiB less
    // "before" bytes.
    std::string pad = "p," + std::string((1 << 20) - before - head.size() - 3, 'p') + "\n";
    TCsvDataSet ds;
    ds.SetFileName(dir.Write("p.csv", head + pad + record + "z,\n"));
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 3);
    ds.Next();
    EXPECT_EQ(ds.Fields(0)->AsString(), "x\"y");
    EXPECT_EQ(ds.Fields(1)->AsString(), "2\r\n3");
    ds.Next();
    EXPECT_EQ(ds.Fields(0)->AsString(), "z");
    EXPECT_TRUE(ds.Fields(1)->IsNull());
  }
}

TEST(JsonDataSet, FlatObjectsBecomeTypedRecords) {
  TempDir dir;
  TJsonDataSet ds;
  ds.SetFileName(dir.Write("t.json", R"([
    {"id": 1, "name": "Ann \"A\" \u00e9\ud83d\ude00", "score": 2.5, "ok": true, "born": "1990-05-01"},
    {"id": 2, "name": null, "score": 3, "ok": false, "extra": "late key", "born": null},
    {"id": 3, "score": -0.5e1, "code": "12"},
    {}
  ])"));
  ds.Open();
  // Fields stand in the order their keys first appear, so "extra" and "code" come last. Whole and
  // fractional numbers together make "score" a float, and the null in "born" does not stop it from
  // being a date.
  EXPECT_EQ(Types(ds), "id:3 name:1 score:6 ok:5 born:9 extra:1 code:1");
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.FieldByName("name")->AsString(), "Ann \"A\" é😀");
  EXPECT_TRUE(ds.FieldByName("extra")->IsNull());  // a key first seen later
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("name")->IsNull());
  EXPECT_EQ(ds.FieldByName("ok")->AsString(), "False");
  EXPECT_DOUBLE_EQ(ds.FieldByName("score")->AsFloat(), 3);
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("ok")->IsNull());  // a missing key
  EXPECT_EQ(ds.FieldByName("code")->AsString(), "12");  // a string stays a string
  ds.Last();
  // The empty object still counts as a record, with every field NULL.
  for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_TRUE(ds.Fields(i)->IsNull());
}

TEST(JsonDataSet, MalformedFilesNameThePlace) {
  TempDir dir;
  struct Case {
    std::string content, expected;
  };
  const Case cases[] = {
      {"", "line 1, column 1: expected an array of objects"},
      {"{\"a\": 1}", "expected an array"},
      {"[1, 2]", "line 1, column 2: expected an object"},
      {"[{\"a\": [1]}, {\"a\": 2}]", "the value of \"a\" is a plain value here and an array in an earlier record"},
      {"[{\"a\": 1}, {\"a\": {\"b\": 1}}]", "the value of \"a\" is an object here and a plain value"},
      {"[{\"a\": [[1]]}]", "an array inside an array"},
      {"[{\"a\": {\"b\": 1, \"b\": 2}}]", "the key \"a.b\" appears twice"},
      {"[\n  {\"a\": 1,\n   \"b\": tru}]", "line 3, column 9: expected a value"},
      {"[{\"a\": 01}]", "malformed number 01"},
      {"[{\"a\": \"x}]", "line 1, column 8: the string is never closed"},
      {"[{\"a\": 1, \"a\": 2}]", "appears twice"},
      {"[{\"a\": 1}] x", "text after the end of the array"},
      {"[{\"a\": 1}", "expected ',' or ']'"},
      {"[{\"a\": \"\\ud800\"}]", "lone surrogate"},
  };
  for (const auto& c : cases) {
    TJsonDataSet ds;
    const std::string path = dir.Write("bad.json", c.content);
    ds.SetFileName(path);
    const std::string message = OpenError(ds);
    EXPECT_NE(message.find("json:" + path), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.content << " -> " << message;
  }
}

TEST(TextFileDataSets, NumbersOutOfRangeKeepTheirText) {
  // A double cannot hold these: the column keeps what the file says rather than showing 0.
  TempDir dir;
  TCsvDataSet csv;
  csv.SetFileName(dir.Write("r.csv", "big,small,fine\n1e999,1e-400,1e300\n-1e400,2,-2\n"));
  csv.Open();
  // One number outside the range of a double turns its whole column into text, even beside an
  // ordinary 2, while 1e300 still fits and leaves "fine" a float.
  EXPECT_EQ(Types(csv), "big:1 small:1 fine:6");
  EXPECT_EQ(csv.FieldByName("big")->AsString(), "1e999");
  EXPECT_EQ(csv.FieldByName("small")->AsString(), "1e-400");
  TJsonDataSet json;
  json.SetFileName(dir.Write("r.json", R"([{"big": -1e400, "n": 1}, {"big": 5, "n": 1e999}])"));
  json.Open();
  EXPECT_EQ(json.FieldByName("big")->AsString(), "-1e400");
  json.Next();
  EXPECT_EQ(json.FieldByName("n")->AsString(), "1e999");
}

TEST(TextFileDataSets, RepeatedAndEmptyNamesBecomeDistinct) {
  TempDir dir;
  TCsvDataSet csv;
  csv.SetFileName(dir.Write("n.csv", "a,A,a,,a_1,b\n1,2,3,4,5,6\n"));
  csv.Open();
  std::string names;
  for (int i = 0; i < csv.FieldCount(); ++i) names += csv.Fields(i)->FieldName() + " ";
  // Names are compared without regard to case. "A" clashes with "a" and becomes A_1; the third "a"
  // then finds a_1 taken and moves on to a_2; the file's own a_1 clashes with A_1 and becomes
  // a_1_1.
  EXPECT_EQ(names, "a A_1 a_2 FIELD4 a_1_1 b ");
}

TEST(JsonDataSet, EmptyArrayOpensWithoutFieldsOrRecords) {
  TempDir dir;
  TJsonDataSet ds;
  ds.SetFileName(dir.Write("e.json", " [ ] "));
  ds.Open();
  EXPECT_TRUE(ds.Eof() && ds.Bof());
  EXPECT_EQ(ds.RecordCount(), 0);
  // Last clears Bof even when there is no record to stand on.
  ds.Last();
  EXPECT_FALSE(ds.Bof());
}

}  // namespace
}  // namespace kestrane
