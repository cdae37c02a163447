// Pictures from dataset fields: which blobs are taken for pictures, the picture shrunk to the
// text box that holds its tag (and left alone in the body), NULL pictures, one temporary file for
// several tags; and a memo's contents inserted as a file.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/host/memdataset.h"
#include "util/tempfiles.h"
#include "template/pictures.h"

namespace kestrane {
namespace {

std::string Be32(unsigned v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG header the engine sizes at 96 dpi: w x h pixels are 0.75 w x 0.75 h points.
std::string Png(unsigned w, unsigned h) {
  auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<unsigned>(data.size())) + type + data + "CRC!";
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", "xx") + chunk("IEND", "");
}

class Pictures : public ComponentTest {};

TEST_F(Pictures, WhichFieldsHoldPictures) {
  TMemDataSet t;
  t.AddFieldDef("B", ftBlob);
  t.AddFieldDef("G", ftGraphic);
  t.AddFieldDef("T", ftTypedBinary);
  t.AddFieldDef("S", ftString, 40);
  t.Open();
  const std::string gif20 = "GIF89a" + std::string(14, 'x');
  struct Case {
    const char* name;
    TFieldValue blob, graphic;
    bool blobIs, graphicIs;
  };
  const std::vector<Case> cases = {
      {"20-byte GIF", gif20, gif20, true, true},
      {"19-byte GIF", gif20.substr(0, 19), "x", false, true},
      {"PNG", Png(2, 2), Png(2, 2), true, true},
      {"JPEG, BMP", "\xFF\xD8" + std::string(30, 'x'), "BM" + std::string(30, 'x'), true, true},
      {"TIFF both ways", "II*" + std::string(30, 'x'), "MM*" + std::string(30, 'x'), true, true},
      {"metafile", "\xD7\xCD\xC6\x9A" + std::string(30, 'x'), std::monostate{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.EmptyDataSet();
    t.AppendRecord({c.blob, c.graphic, c.blob, gif20});
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("B")), c.blobIs);
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("T")), c.blobIs);
    EXPECT_EQ(IsGraphicFieldSupposed(t.FieldByName("G")), c.graphicIs);
    EXPECT_FALSE(IsGraphicFieldSupposed(t.FieldByName("S")));
  }
  EXPECT_FALSE(IsGraphicFieldSupposed(nullptr));
}

TEST_F(Pictures, ShrunkToTheirTextBoxOnly) {
  // The builder's text boxes are 100 x 50 points.
  struct Case {
    const char* name;
    unsigned pixelsWide, pixelsHigh;
    double width, height;  // in the text box
  };
  const std::vector<Case> cases = {
      {"smaller than the box", 40, 20, 30, 15},
      {"too high", 160, 200, 40, 50},
      {"too high, then too wide", 4000, 100, 100, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet t;
    t.AddFieldDef("PIC", ftBlob);
    t.Open();
    t.AppendRecord({Png(c.pixelsWide, c.pixelsHigh)});
    TKestrane k;
    k.DataSetList().Add(&t, "P");
    Render(k, DocBuilder().Para("<#P.PIC>|<#P.pic>|<#P.PIC>").TextBox({"<#P.PIC>"}));
    word::InlineShapes inBox = Doc(k).Shapes().Item(1).TextFrame().TextRange().InlineShapes();
    ASSERT_EQ(inBox.Count(), 1);
    EXPECT_NEAR(inBox.Item(1).Width(), c.width, 0.01);
    EXPECT_NEAR(inBox.Item(1).Height(), c.height, 0.01);
    // Three tags in the body: three pictures at their own size.
    word::InlineShapes inBody = Doc(k).InlineShapes();
    ASSERT_EQ(inBody.Count(), 3);
    for (long i = 1; i <= 3; ++i) {
      EXPECT_NEAR(inBody.Item(i).Width(), 0.75 * c.pixelsWide, 0.01);
      EXPECT_NEAR(inBody.Item(i).Height(), 0.75 * c.pixelsHigh, 0.01);
    }
  }
  // Every temporary picture file is gone once the background deletions are done.
  WaitForPendingDeletions();
  for (const auto& entry : std::filesystem::directory_iterator(TempFolder()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(Pictures, InARowOrAtTheSelection) {
  TMemDataSet t;
  t.AddFieldDef("PIC", ftBlob);
  t.Open();
  t.AppendRecord({Png(8, 8)});
  TKestrane k;
  k.SetSteps({});
  Render(k, DocBuilder().Table({{"<#P> <#P>", "<#P>"}, {"<#P>", "x"}}).Para("a").Para("<#P>"));
  ReportRun& R = ReportRun::Of(k);
  TField* field = t.FieldByName("PIC");
  word::Row row = Doc(k).Tables().Item(1).Rows().Item(1);
  ParseCurSelectionGraphicField(R, [row] { return row.Range(); }, "<#P>", field);
  EXPECT_EQ(row.Range().InlineShapes().Count(), 3);
  EXPECT_EQ(Doc(k).Tables().Item(1).Cell(2, 1).Range().Text(), "<#P>\r\a");
  // At the selection: the picture takes its place; a null field deletes it.
  Doc(k).Content().Select();
  ASSERT_TRUE(R.FindCurSelection("a"));
  InsertGraphicField(R, field);
  t.AppendRecord({std::monostate{}});
  ASSERT_TRUE(R.FindCurSelection("<#P>"));
  InsertGraphicField(R, field);
  EXPECT_EQ(Doc(k).InlineShapes().Count(), 4);
  const std::string body = Body(k);
  EXPECT_EQ(body.find("<#P>"), body.rfind("<#P>"));  // only the tag in row 2 is left
}

TEST_F(Pictures, NullPictureDeletesItsTags) {
  TMemDataSet t;
  t.AddFieldDef("PIC", ftGraphic);
  t.Open();
  t.AppendRecord({Png(4, 4)});
  t.AppendRecord({std::monostate{}});
  TKestrane k;
  k.DataSetList().Add(&t, "P");
  Render(k, DocBuilder().Para("a<#P.PIC>b<#P.PIC>c"));
  EXPECT_EQ(Body(k), "abc");
  EXPECT_EQ(Doc(k).InlineShapes().Count(), 0);
}

TEST_F(Pictures, MemoInsertedAsAFile) {
  TMemDataSet t;
  t.AddFieldDef("M", ftMemo);
  t.Open();
  t.AppendRecord({"{\\rtf1\\ansi plain {\\b bold}\\par}"});
  TKestrane k;
  k.SetSteps({});
  Render(k, DocBuilder().Para("a").Para("").Para("b"));
  ReportRun& R = ReportRun::Of(k);
  R.WDoc.Range(2, 2).Select();  // the empty paragraph, which the memo's text takes the place of
  InsertMemoField(R, t.FieldByName("M"));
  EXPECT_EQ(Body(k), "a\rplain bold\rb");
  EXPECT_TRUE(Doc(k).Range(8, 12).Font().Bold());
  EXPECT_FALSE(Doc(k).Range(2, 7).Font().Bold());
}

}  // namespace
}  // namespace kestrane
