// Pictures through InlineShapes: AddPicture by content, its size from pixels and resolution, size
// changes, and the saved package (media part, relationship, content type) that other readers load.
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>

#include "engine_fixture.h"

namespace kestrane::word::testing {
namespace {

// A 1x1 PNG without a resolution: 96 dpi, so 0.75 points.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
    0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
    0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
    0x42, 0x60, 0x82};

class ShapesTest : public EngineTest {};

TEST_F(ShapesTest, AddPictureReplacesTheSelection) {
  std::ofstream(Path("dot.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  Document doc = Open(DocBuilder().Para("a <#pic> b").Header("head"));
  Selection sel = app_.Selection();
  ASSERT_TRUE(sel.Find().Execute("<#pic>"));
  InlineShape pic = sel.InlineShapes().AddPicture(Path("dot.bin"), false, true);
  EXPECT_EQ(doc.Content().Text(), "a \x01 b\r");
  EXPECT_EQ(sel.Start(), 3);
  EXPECT_EQ(sel.End(), 3);
  EXPECT_EQ(pic.Type(), wdInlineShapePicture);
  EXPECT_DOUBLE_EQ(pic.Width(), 0.75);
  pic.SetWidth(72);
  pic.SetHeight(36);
  EXPECT_DOUBLE_EQ(pic.Width(), 72);
  EXPECT_EQ(doc.Content().Text(), "a \x01 b\r");
  EXPECT_EQ(doc.InlineShapes().Count(), 1);
  EXPECT_DOUBLE_EQ(doc.InlineShapes().Item(1).Height(), 36);
  EXPECT_THROW(sel.InlineShapes().AddPicture(Path("in.docx")), Exception);  // not a picture
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  EXPECT_TRUE(pkg.Has("word/media/kimage1.png"));
  EXPECT_EQ(pkg.ContentType("word/media/kimage1.png"), "image/png");
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_DOUBLE_EQ(back.InlineShapes().Item(1).Width(), 72);
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0) {
    std::string cmd = "/usr/bin/python3 -c 'import sys, docx; d = docx.Document(sys.argv[1]); "
                      "s = d.inline_shapes[0]; sys.exit(0 if (s.width, s.height) == (914400, 457200) "
                      "else 1)' '" + Path("out.docx") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace
}  // namespace kestrane::word::testing
