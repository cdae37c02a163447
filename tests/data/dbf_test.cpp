// dBase tables: the writer's tables read back, hand-made tables in the layouts of dBase IV,
// FoxPro and Visual FoxPro (memo files, binary fields, deleted records, code pages), and broken
// tables that must fail at Open with the place named.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

#include "support/temp_dir.h"
#include "kestrane/data/dbf.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"

namespace kestrane {
namespace {

using testing::TempDir;

// Builds the bytes of a .dbf: header, descriptors, then records given as raw bytes (the deletion
// flag first).
struct DbfBuilder {
  // The defaults describe a plain table without memos in code page 1252; a test overrides them to
  // get another dialect.
  unsigned char version = 0x03;
  unsigned char language = 0x03;
  struct F {
    std::string name;
    char type;
    int length, decimals;
  };
  std::vector<F> fields;
  std::vector<std::string> records;

  std::string Bytes() const {
    std::size_t recordLength = 1;
    // The record length starts at 1 for the deletion flag. A C field longer than 255 keeps the
    // high byte of its length in the decimals byte, so 44 with 1 means 44 + 256 = 300.
    for (const auto& f : fields) recordLength += f.type == 'C' ? f.length + (f.decimals << 8) : f.length;
    // There are 32 bytes of header, 32 for each field and one end mark: two fields give 97.
    const std::size_t headerLength = 32 + 32 * fields.size() + 1;
    std::string out(headerLength, '\0');
    out[0] = static_cast<char>(version);
    // Only the low byte of the record count is written, so a table built here can declare at most
    // 255 records.
    out[4] = static_cast<char>(records.size());
    // Both lengths are stored low byte first.
    out[8] = static_cast<char>(headerLength & 0xFF);
    out[9] = static_cast<char>(headerLength >> 8);
    out[10] = static_cast<char>(recordLength & 0xFF);
    out[11] = static_cast<char>(recordLength >> 8);
    out[29] = static_cast<char>(language);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      char* d = out.data() + 32 + 32 * i;
      // The zero-filled buffer pads the name. It must fit in the 11 bytes before the type, or it
      // would run into the bytes that follow.
      std::memcpy(d, fields[i].name.data(), fields[i].name.size());
      d[11] = fields[i].type;
      d[16] = static_cast<char>(fields[i].length);
      d[17] = static_cast<char>(fields[i].decimals);
    }
    out[headerLength - 1] = 0x0D;
    // Records are appended unchecked, so each must already have the length worked out above,
    // deletion flag included; the broken tables further down make use of this freedom.
    for (const auto& r : records) out += r;
    return out + "\x1A";
  }
};

// Writes the lowest byte first, as .dbf integers and .dbt lengths need; the .fpt blocks take the
// reverse order from the function below.
std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[3 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Returns the message of a failed Open and checks on the way that the table stayed closed. If Open
// succeeds, the text returned matches none of the expected fragments, so the caller's check fails.
std::string OpenError(TDbfTable& t) {
  try {
    t.Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(t.Active());
    return e.Message();
  }
  return "(no error)";
}

TEST(DbfTable, WriterTablesReadBackWithTypesNullsAndCodePage) {
  TempDir dir;
  TDbfWriter writer(866);
  writer.AddField("name", 'C', 20);
  writer.AddField("qty", 'N', 5);
  writer.AddField("price", 'N', 10, 2);
  writer.AddField("rate", 'F', 12, 4);
  writer.AddField("paid", 'L');
  writer.AddField("due", 'D');
  writer.AddField("notes", 'M');
  const TDateTime due = EncodeDate(2023, 12, 31);
  writer.AppendRecord({"Пётр", 12, 1234.5, -0.125, true, due, "первая\r\nвторая строка"});
  // Values left off the end of a record are written as blanks, which must read back as null.
  writer.AppendRecord({"empty"});  // everything else blank
  writer.AppendRecord({"third", -7, 0.0, 1e6, false, EncodeDate(1901, 1, 1), std::string(1500, 'm')});
  const std::string path = dir.File("people.dbf");
  writer.SaveToFile(path);

  TDbfTable t;
  t.SetFileName(path);
  t.Open();
  EXPECT_EQ(t.CodePage(), 866);
  EXPECT_EQ(t.RecordCount(), 3);
  struct Case {
    const char* field;
    TFieldType type;
    std::string text;
  };
  // An N field without decimals reads as an integer and one with decimals as a float; F reads as a
  // float too.
  const Case cases[] = {
      {"NAME", ftString, "Пётр"},
      {"QTY", ftInteger, "12"},
      {"PRICE", ftFloat, FloatToStr(1234.5)},
      {"RATE", ftFloat, FloatToStr(-0.125)},
      {"PAID", ftBoolean, "True"},
      {"DUE", ftDate, DateToStr(due)},
      {"NOTES", ftMemo, "первая\r\nвторая строка"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.FieldByName(c.field)->DataType(), c.type) << c.field;
    EXPECT_EQ(t.FieldByName(c.field)->AsString(), c.text) << c.field;
  }
  EXPECT_EQ(t.FieldByName("NAME")->Size(), 20);
  t.Next();
  // Field 0 holds "empty", so the loop starts at 1. A blank logical field must be null here, not
  // False.
  for (int i = 1; i < t.FieldCount(); ++i) EXPECT_TRUE(t.Fields(i)->IsNull()) << t.Fields(i)->FieldName();
  t.Last();
  EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), -7);
  EXPECT_EQ(t.FieldByName("NOTES")->AsString(), std::string(1500, 'm'));  // spans memo blocks
  EXPECT_FALSE(t.FieldByName("PAID")->AsBoolean());
  // From the last of three records this lands on the second, whose bookmark must still lead back
  // there after First has moved away.
  t.Prior();
  TBookmark middle = t.GetBookmark();
  t.First();
  t.GotoBookmark(middle);
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), "empty");
}

TEST(DbfTable, DBaseFourMemosDeletedRecordsAndLanguageBytes) {
  TempDir dir;
  DbfBuilder b;
  b.version = 0x8B;
  b.language = 0xC9;  // Windows Cyrillic
  // Here M and B both hold a memo block number as ten characters of text. With the flag and the
  // four bytes of TXT, a record takes 25 bytes.
  b.fields = {{"TXT", 'C', 4, 0}, {"NOTE", 'M', 10, 0}, {"BIN", 'B', 10, 0}};
  // The first record points at blocks 1 and 2. The second is marked deleted by its asterisk. In
  // the third, a blank pointer and a pointer to block 0 both mean no memo.
  b.records = {" \xc4\xe0  " "         1" "         2",
               "*gone" "          " "          ",
               " ok  " "          " "         0"};
  dir.Write("t4.dbf", b.Bytes());
  std::string dbt(512, '\0');
  dbt[20] = 0;  // block size 512 (low byte), set below
  // The size is stored low byte first: 0 + 2 * 256 = 512, so block 1 starts right after this
  // header.
  dbt[21] = 2;
  // The recorded length counts the memo's own 8-byte header, so five bytes of text are stored as
  // 13. The explicit size of 4 keeps the zero byte that would otherwise end the literal.
  dbt += std::string("\xFF\xFF\x08\x00", 4) + Le32(8 + 5) + "\xcf\xf0\xe8\xe2\xe5";
  // Padding to 1024 puts the next memo at the start of block 2.
  dbt.resize(1024, '\0');
  // The data holds a zero and the 0x1A end mark, so it comes back whole only if the reader goes by
  // the length and does not stop at either.
  dbt += std::string("\xFF\xFF\x08\x00", 4) + Le32(8 + 3) + std::string("\x00\x01\x1A", 3);
  // The extension is in upper case while the table's is in lower case; the memo file must be found
  // all the same.
  dir.Write("t4.DBT", dbt);
  TDbfTable t;
  t.SetFileName(dir.File("t4.dbf"));
  t.Open();
  EXPECT_EQ(t.CodePage(), 1251);
  EXPECT_EQ(t.RecordCount(), 2);  // the deleted record is left out
  EXPECT_EQ(t.FieldByName("TXT")->AsString(), "Да");
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "Приве");
  EXPECT_EQ(t.FieldByName("BIN")->DataType(), ftBlob);
  EXPECT_EQ(t.FieldByName("BIN")->AsString(), std::string("\x00\x01\x1A", 3));  // raw bytes
  t.Next();
  EXPECT_EQ(t.FieldByName("TXT")->AsString(), "ok");
  EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
  EXPECT_TRUE(t.FieldByName("BIN")->IsNull());
}

TEST(DbfTable, VisualFoxProFieldsAndFptMemos) {
  TempDir dir;
  DbfBuilder b;
  b.version = 0x30;
  b.language = 0x03;
  // The version decides what a type letter means: B is an 8-byte double here but was a memo
  // pointer in the dBase IV table above. M and P hold their block numbers as 4-byte integers, not
  // text.
  b.fields = {{"ID", 'I', 4, 0},   {"COST", 'Y', 8, 0}, {"AT", 'T', 8, 0}, {"RATIO", 'B', 8, 0},
              {"MEMO", 'M', 4, 0}, {"PIC", 'P', 4, 0},  {"LONGC", 'C', 44, 1}};
  // Currency is a 64-bit integer counting ten-thousandths.
  std::int64_t cost = 123456;  // 12.3456
  double ratio = 0.75;
  std::string rec = " " + Le32(static_cast<std::uint32_t>(-5));
  // The bytes are copied as they lie in memory, which gives the table's order on a little-endian
  // machine; the double below relies on the same.
  rec += std::string(reinterpret_cast<const char*>(&cost), 8);
  // A date-time is a Julian day number followed by the milliseconds since midnight, here 13 *
  // 3600000 = 46800000.
  rec += Le32(2460311) + Le32(13 * 3600000);  // 2024-01-01 13:00
  rec += std::string(reinterpret_cast<const char*>(&ratio), 8);
  // MEMO points at block 1 and PIC at block 2. The long text fills its 300 bytes with 4 characters
  // and 296 blanks, which are trimmed on reading.
  rec += Le32(1) + Le32(2) + "caf\xe9" + std::string(296, ' ');
  b.records = {rec};
  dir.Write("vfp.dbf", b.Bytes());
  std::string fpt(64, '\0');
  fpt[7] = 64;  // block size 64, big-endian
  // An .fpt block starts with its kind, 1 for text and 0 for a picture, then a length that leaves
  // out the 8-byte header, unlike the .dbt length above.
  fpt += Be32(1) + Be32(5) + "na\xefve";
  // Block 2 starts at 2 * 64 = 128.
  fpt.resize(128, '\0');
  fpt += Be32(0) + Be32(3) + "GIF";
  dir.Write("vfp.fpt", fpt);
  TDbfTable t;
  t.SetFileName(dir.File("vfp.dbf"));
  t.Open();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), -5);
  EXPECT_EQ(t.FieldByName("COST")->DataType(), ftCurrency);
  EXPECT_DOUBLE_EQ(t.FieldByName("COST")->AsFloat(), 12.3456);
  EXPECT_DOUBLE_EQ(t.FieldByName("AT")->AsDateTime(), EncodeDate(2024, 1, 1) + 13.0 / 24);
  EXPECT_DOUBLE_EQ(t.FieldByName("RATIO")->AsFloat(), 0.75);
  EXPECT_EQ(t.FieldByName("MEMO")->AsString(), "naïve");
  EXPECT_EQ(t.FieldByName("PIC")->DataType(), ftGraphic);
  EXPECT_EQ(t.FieldByName("PIC")->AsString(), "GIF");
  EXPECT_EQ(t.FieldByName("LONGC")->Size(), 300);
  EXPECT_EQ(t.FieldByName("LONGC")->AsString(), "café");
}

// This is the highest memory use of the process so far, in KiB on Linux. It never falls, so a
// difference shows only growth beyond the earlier peak.
long PeakMemoryKiB() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DbfTable, MemosAreReadWhenTheirFieldIsRead) {
  // Every record points at one large memo: opening the table must not copy it once per record.
  TempDir dir;
  DbfBuilder b;
  b.version = 0x30;
  b.fields = {{"ID", 'I', 4, 0}, {"MEMO", 'M', 4, 0}};
  // The count of 250 still fits the single byte the builder writes, and the ids run from 0 to 249.
  for (std::uint32_t i = 0; i < 250; ++i) b.records.push_back(" " + Le32(i) + Le32(1));
  dir.Write("bomb.dbf", b.Bytes());
  const std::size_t memoBytes = 2u << 20;
  std::string fpt(64, '\0');
  fpt[7] = 64;
  fpt += Be32(1) + Be32(static_cast<std::uint32_t>(memoBytes)) + std::string(memoBytes, 'm');
  dir.Write("bomb.fpt", fpt);
  TDbfTable t;
  t.SetFileName(dir.File("bomb.dbf"));
  // Taken after the test's own large strings are built, so that their memory is not charged to
  // Open.
  const long before = PeakMemoryKiB();
  t.Open();
  EXPECT_LT(PeakMemoryKiB() - before, 64 * 1024);  // 250 copies would be 500 MiB
  t.Last();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 249);
  EXPECT_EQ(t.FieldByName("MEMO")->AsString().size(), memoBytes);

  // A memo whose recorded length runs past the end of its file fails at Open, naming the place.
  dir.Write("bomb.fpt", fpt.substr(0, fpt.size() - 1));
  // The table must be closed before it can be opened on the shortened file. Reading memos late
  // does not put off the check of their length.
  t.Close();
  EXPECT_NE(OpenError(t).find("record 1, field MEMO: memo block 1 is longer than bomb.fpt"), std::string::npos);
}

TEST(DbfTable, BrokenTablesFailAtOpenNamingThePlace) {
  TempDir dir;
  DbfBuilder good;
  good.fields = {{"N", 'N', 3, 0}, {"D", 'D', 8, 0}};
  // The flag, three digits and an eight-digit date make a record of 12 bytes; the header takes 97.
  good.records = {" 12320240101"};
  const std::string ok = good.Bytes();
  // Returns a copy with one byte changed, so each case breaks a single thing and the good table
  // stays intact.
  auto patched = [&](std::size_t at, char value) {
    std::string s = ok;
    s[at] = value;
    return s;
  };
  DbfBuilder memo = good;
  memo.fields.push_back({"M", 'M', 10, 0});
  memo.records = {" 12320240101        99"};
  DbfBuilder badNumber = good;
  badNumber.records = {" 1x320240101"};
  DbfBuilder badDate = good;
  badDate.records = {" 12320241345"};
  DbfBuilder unknownType = good;
  unknownType.fields[1].type = 'Z';
  struct Case {
    std::string name, bytes, expected;
  };
  // The patched offsets are the high byte of the header length (making it 0x7F61, or 32609, in a
  // file of 110 bytes), the low byte of the record length, the record count, and the end mark at
  // byte 96.
  const Case cases[] = {
      {"short", ok.substr(0, 20), "shorter than a header"},
      {"header", patched(9, '\x7f'), "header length out of range"},
      {"reclen", patched(10, 20), "the fields take 12 bytes, the header says records take 20"},
      {"count", patched(4, 9), "the header counts 9 records, the file holds 1"},
      {"noend", patched(96, ' '), "the field list has no end mark"},
      {"type", unknownType.Bytes(), "field 2 (D) has the unsupported type 'Z'"},
      {"number", badNumber.Bytes(), "record 1, field N: '1x3' is not a number"},
      {"date", badDate.Bytes(), "record 1, field D: '20241345' is not a date"},
      {"nomemo", memo.Bytes(), "the memo file (.dbt or .fpt) is missing"},
  };
  for (const auto& c : cases) {
    TDbfTable t;
    t.SetFileName(dir.Write(c.name + ".dbf", c.bytes));
    const std::string message = OpenError(t);
    EXPECT_NE(message.find("dbf:" + dir.File(c.name + ".dbf")), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << " -> " << message;
  }
  dir.Write("memo.dbf", memo.Bytes());
  // The memo file now exists but is only 512 bytes long, so the complaint moves from the missing
  // file to the block number.
  dir.Write("memo.dbt", std::string(512, '\0'));
  TDbfTable t;
  t.SetFileName(dir.File("memo.dbf"));
  EXPECT_NE(OpenError(t).find("record 1, field M: memo block 99 lies beyond the end of memo.dbt"),
            std::string::npos);
  // A failed Open leaves the table closed, so the same object can be given another file.
  t.SetFileName(dir.File("missing.dbf"));
  EXPECT_NE(OpenError(t).find("file not found"), std::string::npos);
}

// Tables written by python3-dbf (tests/fixtures/data/make_dbf.py): dBase III with a .dbt in
// code page 1252, FoxPro with an .fpt in code page 866.
TEST(DbfTable, ReadsTablesWrittenByAnotherProgram) {
  const std::string fixtures = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/data/";
  TDbfTable people;
  people.SetFileName(fixtures + "people.dbf");
  people.Open();
  EXPECT_EQ(people.CodePage(), 1252);
  EXPECT_EQ(people.RecordCount(), 2);  // the third record is deleted
  EXPECT_EQ(people.FieldByName("NAME")->AsString(), "Zoë Ärnström");
  EXPECT_EQ(people.FieldByName("AGE")->AsInteger(), 42);
  EXPECT_DOUBLE_EQ(people.FieldByName("SALARY")->AsFloat(), 1234.56);
  EXPECT_DOUBLE_EQ(people.FieldByName("BORN")->AsDateTime(), EncodeDate(1982, 3, 14));
  EXPECT_TRUE(people.FieldByName("ACTIVE")->AsBoolean());
  EXPECT_EQ(people.FieldByName("NOTES")->AsString(), "Likes café.\r\nSecond line.");
  people.Next();
  EXPECT_FALSE(people.FieldByName("ACTIVE")->AsBoolean());
  EXPECT_EQ(people.FieldByName("NOTES")->AsString(), "");

  TDbfTable fox;
  fox.SetFileName(fixtures + "fox.dbf");
  fox.Open();
  EXPECT_EQ(fox.CodePage(), 866);
  EXPECT_EQ(fox.FieldByName("TITLE")->AsString(), "Привет, мир");
  EXPECT_DOUBLE_EQ(fox.FieldByName("RATING")->AsFloat(), 4.5);
  std::string text;
  // The text is 40 * 14 = 560 characters and ends in a blank: a memo keeps its trailing blanks,
  // whereas a C field loses them.
  for (int i = 0; i < 40; ++i) text += "Длинный текст ";
  EXPECT_EQ(fox.FieldByName("TEXT")->AsString(), text);
}

TEST(DbfWriter, RefusesWhatATableCannotHold) {
  TDbfWriter writer;
  // The name has 13 characters. The 300-byte C field is refused too, although the reader accepts
  // that length in a Visual FoxPro table.
  EXPECT_THROW(writer.AddField("much_too_long", 'C', 5), Exception);
  EXPECT_THROW(writer.AddField("X", 'Q', 5), Exception);
  EXPECT_THROW(writer.AddField("X", 'C', 300), Exception);
  EXPECT_THROW(TDbfWriter(12345), Exception);
  writer.AddField("N", 'N', 3);
  // Five digits do not fit a width of 3, but the record is accepted here and the error comes only
  // when the table is saved.
  writer.AppendRecord({12345});
  TempDir dir;
  EXPECT_THROW(writer.SaveToFile(dir.File("x.dbf")), Exception);
}

}  // namespace
}  // namespace kestrane
