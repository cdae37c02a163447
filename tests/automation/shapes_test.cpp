// Pictures through InlineShapes: AddPicture by content, its size from pixels and resolution, size
// changes, the saved package (media part, relationship, content type) that other readers load, and
// the HTML export's picture, its image inline.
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

// Adds nothing of its own: app_, Path and Open come from EngineTest, and the separate name keeps
// these tests together as one suite.
class ShapesTest : public EngineTest {};

// Follows one picture from a placeholder in the text through resizing, the saved package, a reload
// and the HTML export, so the later checks depend on the 72 by 36 point size set midway.
TEST_F(ShapesTest, AddPictureReplacesTheSelection) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before AddPicture reads it. The .bin extension gives no hint of the format, so the bytes
  // have to.
  std::ofstream(Path("dot.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  Document doc = Open(DocBuilder().Para("a <#pic> b").Header("head"));
  Selection sel = app_.Selection();
  // A successful Execute leaves the match selected, and that selection is what AddPicture
  // replaces.
  ASSERT_TRUE(sel.Find().Execute("<#pic>"));
  InlineShape pic = sel.InlineShapes().AddPicture(Path("dot.bin"), false, true);
  // A picture counts as one character, \x01, in the document's text, and the header's "head" is
  // not part of Content.
  EXPECT_EQ(doc.Content().Text(), "a \x01 b\r");
  // "a " fills positions 0 and 1 and the picture position 2, so the selection ends up collapsed at
  // 3, just behind the picture.
  EXPECT_EQ(sel.Start(), 3);
  EXPECT_EQ(sel.End(), 3);
  EXPECT_EQ(pic.Type(), wdInlineShapePicture);
  EXPECT_DOUBLE_EQ(pic.Width(), 0.75);
  // The picture starts square and is given a 2:1 shape, so the width check below fails if setting
  // the height also rescales the width.
  pic.SetWidth(72);
  pic.SetHeight(36);
  EXPECT_DOUBLE_EQ(pic.Width(), 72);
  EXPECT_EQ(doc.Content().Text(), "a \x01 b\r");
  EXPECT_EQ(doc.InlineShapes().Count(), 1);
  // Read through a newly fetched object, which shows that the size went into the document and not
  // just into pic.
  EXPECT_DOUBLE_EQ(doc.InlineShapes().Item(1).Height(), 36);
  EXPECT_THROW(sel.InlineShapes().AddPicture(Path("in.docx")), Exception);  // not a picture
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  // The part's extension and content type follow the image data; the source file was called
  // dot.bin.
  EXPECT_TRUE(pkg.Has("word/media/kimage1.png"));
  EXPECT_EQ(pkg.ContentType("word/media/kimage1.png"), "image/png");
  // A new document based on the saved file has to take the size from the written markup.
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_DOUBLE_EQ(back.InlineShapes().Item(1).Width(), 72);
  back.SaveAs(Path("out.html"), wdFormatHTML);
  std::ifstream html(Path("out.html"));
  const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<p>a <img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos) << page;
  // HTML sizes are pixels at 96 to the inch: 72 pt * 96 / 72 = 96 and 36 pt * 96 / 72 = 48.
  EXPECT_NE(page.find("\" width=\"96\" height=\"48\" alt=\"\"> b</p>"), std::string::npos) << page;
  // A cross-check with python-docx, skipped without a message where that module cannot be
  // imported.
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0) {
    // python-docx reports lengths in EMU, 12700 to the point: 72 * 12700 = 914400 and 36 * 12700 =
    // 457200. The script turns the comparison into its exit status, 0 for equal.
    std::string cmd = "/usr/bin/python3 -c 'import sys, docx; d = docx.Document(sys.argv[1]); "
                      "s = d.inline_shapes[0]; sys.exit(0 if (s.width, s.height) == (914400, 457200) "
                      "else 1)' '" + Path("out.docx") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// Builds one text box of a group. Offsets and sizes are in the group's child units, not in page
// units, and the text goes into the XML as it is, so a caller has to escape it, as in "left
// &lt;#a&gt;".
std::string GroupMember(int id, long x, const std::string& text) {
  return "<wps:wsp><wps:cNvPr id=\"" + std::to_string(id) + "\" name=\"Box " + std::to_string(id) +
         "\"/><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"" + std::to_string(x) +
         "\" y=\"100\"/><a:ext cx=\"1000\" cy=\"500\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>" + text +
         "</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>";
}

TEST_F(ShapesTest, UngroupMakesMembersTopLevelShapesInPlace) {
  // The group covers 4000 x 2000 EMU on the page but gives its members a child space of 2000 x
  // 1000, so each child unit is worth 2 EMU. Its own offset is 10000 across and 20000 down.
  std::string group =
      "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
      "simplePos=\"0\" relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
      "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\">"
      "<wp:posOffset>10000</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
      "<wp:posOffset>20000</wp:posOffset></wp:positionV><wp:extent cx=\"4000\" cy=\"2000\"/>"
      "<wp:wrapNone/><wp:docPr id=\"1\" name=\"Group 1\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\"><wpg:wgp "
      "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"
      "<wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"4000\" cy=\"2000\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"2000\" cy=\"1000\"/></a:xfrm></wpg:grpSpPr>" +
      GroupMember(2, 0, "left &lt;#a&gt;") + GroupMember(3, 1000, "right") +
      "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  Document doc = Open(DocBuilder().Raw(group).Para("body"));
  // Before ungrouping, the group counts as a single shape and its two members are not listed.
  ASSERT_EQ(doc.Shapes().Count(), 1);
  Shape g = doc.Shapes().Item(1);
  EXPECT_EQ(g.Type(), msoGroup);
  g.Ungroup();
  ASSERT_EQ(doc.Shapes().Count(), 2);
  Shape left = doc.Shapes().Item(1), right = doc.Shapes().Item(2);
  EXPECT_EQ(left.Type(), msoTextBox);
  EXPECT_EQ(left.Name(), "Box 2");
  // 1000 child units become 2000 EMU, and dividing by 12700 gives points.
  EXPECT_DOUBLE_EQ(right.Width(), 2000 / 12700.0);
  // Puts the selection in the left box's text, so that the replacement below runs there. It shows
  // that a former member's text can be searched like that of any text box.
  left.TextFrame().TextRange().Select();
  Selection sel = app_.Selection();
  // The fourth argument leaves wildcards off, so the angle brackets of "<#a>" are matched
  // literally.
  sel.Find().Execute("<#a>", false, false, false, false, false, true, wdFindContinue, false, "A",
                     wdReplaceAll);
  EXPECT_EQ(right.TextFrame().TextRange().Text(), "right\r");
  doc.SaveAs(Path("out.docx"));
  pugi::xml_document d;
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  ASSERT_TRUE(d.load_string(xml.c_str()));
  // pugixml compares the prefixed name as plain text, so this looks for the literal tag wpg:wgp.
  EXPECT_FALSE(d.select_node("//wpg:wgp"));
  // Members keep their place: the group's offset plus their own, scaled (x2).
  EXPECT_TRUE(d.select_node("//wp:anchor[wp:positionH/wp:posOffset='10000'][wp:positionV/wp:posOffset='20200']"
                            "[.//w:t='left A']"));
  // The right box lands at 10000 + 1000 * 2 = 12000 with a width of 1000 * 2 = 2000. The left one
  // above has y = 20000 + 100 * 2 = 20200.
  EXPECT_TRUE(d.select_node("//wp:anchor[wp:positionH/wp:posOffset='12000'][wp:extent/@cx='2000']"
                            "[.//w:t='right']"));
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Shapes().Count(), 2);
}

// A drawing (a line, a picture) or a group of drawings only, as a cover page's in a header, holds
// no text; it has no text range to select.
TEST_F(ShapesTest, TextOfAGroupOfDrawingsAndOfADrawing) {
  // A connector with no wps:txbx, so there is nowhere for text to be. The same markup serves as
  // the group's member and as a shape by itself.
  const std::string line = "<wps:wsp><wps:cNvPr id=\"2\" name=\"Line 2\"/><wps:cNvCnPr/><wps:spPr><a:xfrm><a:off "
                           "x=\"0\" y=\"0\"/><a:ext cx=\"1000\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"line\">"
                           "<a:avLst/></a:prstGeom></wps:spPr><wps:bodyPr/></wps:wsp>";
  // Wraps content in a floating anchor. The uri has to name the kind of content passed in, a group
  // or a single shape.
  auto anchored = [](const std::string& uri, const std::string& content) {
    return "<w:p><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
           "relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos "
           "x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
           "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent "
           "cx=\"1000\" cy=\"1000\"/><wp:wrapNone/><wp:docPr id=\"1\" name=\"Shape 1\"/><a:graphic><a:graphicData "
           "uri=\"" + uri + "\">" + content + "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  };
  const std::string group =
      anchored("http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
               "<wpg:wgp xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\"><wpg:cNvGrpSpPr/>"
               "<wpg:grpSpPr/>" + line + "</wpg:wgp>");
  Document doc = Open(DocBuilder().Raw(group).Raw(anchored("http://schemas.microsoft.com/office/word/2010/"
                                                           "wordprocessingShape", line)));
  ASSERT_EQ(doc.Shapes().Count(), 2);
  EXPECT_EQ(doc.Shapes().Item(1).Type(), msoGroup);
  EXPECT_FALSE(doc.Shapes().Item(1).TextFrame().HasText());
  EXPECT_EQ(doc.Shapes().Item(2).Type(), msoShapeTypeOther);
  EXPECT_FALSE(doc.Shapes().Item(2).TextFrame().HasText());
  // HasText answers false for a shape without a text body, while asking for the range throws, so
  // callers should test HasText first.
  EXPECT_THROW(doc.Shapes().Item(2).TextFrame().TextRange(), Exception);
}

// The text box is stored both as DrawingML and as VML, and a size change has to reach the two, or
// readers of one form would see the old size.
TEST_F(ShapesTest, ShapeSizeAndNameInBothForms) {
  Document doc = Open(DocBuilder().TextBox({"box"}));
  Shape box = doc.Shapes().Item(1);
  box.SetWidth(144);
  box.SetHeight(36);
  box.SetName("Renamed");
  EXPECT_DOUBLE_EQ(box.Width(), 144);
  EXPECT_DOUBLE_EQ(doc.Shapes().Item(1).Height(), 36);
  EXPECT_EQ(box.Name(), "Renamed");
  EXPECT_TRUE(box.TextFrame().HasText());
  doc.SaveAs(Path("out.docx"));
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  // DrawingML takes EMU: 144 * 12700 = 1828800 and 36 * 12700 = 457200. The VML style below takes
  // points.
  EXPECT_NE(xml.find("<wp:extent cx=\"1828800\" cy=\"457200\"/>"), std::string::npos);
  EXPECT_NE(xml.find("width:144.000000pt;height:36.000000pt"), std::string::npos) << xml;
  // Width, height and name were three separate changes, each its own undo step, so three steps
  // back restore the builder's width of 100.
  doc.Undo(3);
  EXPECT_DOUBLE_EQ(doc.Shapes().Item(1).Width(), 100);
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

TEST_F(ShapesTest, APictureIsStoredOncePerContent) {
  std::ofstream(Path("a.png"), std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::ofstream(Path("b.png"), std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // Of the same size, one byte of its image data apart: a picture of its own.
  std::string other(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // Because the length stays the same, telling the pictures apart by size alone would wrongly
  // merge c.png with the others.
  other[46] = 0x01;
  std::ofstream(Path("c.png"), std::ios::binary) << other;
  Document doc = Open(DocBuilder().Para("x"));
  Selection sel = app_.Selection();
  // Moves behind the existing text. Each insertion then leaves the selection after its picture, so
  // the five follow one another.
  sel.EndKey(wdStory);
  // Five insertions from three files but just two different contents, since a.png and b.png hold
  // the same bytes.
  for (const char* name : {"a.png", "b.png", "c.png", "a.png", "c.png"}) sel.InlineShapes().AddPicture(Path(name));
  EXPECT_EQ(doc.InlineShapes().Count(), 5);
  doc.SaveAs(Path("out.docx"));
  Package pkg = Package::Open(Path("out.docx"));
  int media = 0;
  // rfind with position 0 can match only at the start, which makes it a prefix test, and the bool
  // adds 0 or 1 to the count.
  for (const std::string& name : pkg.PartNames()) media += name.rfind("word/media/", 0) == 0;
  EXPECT_EQ(media, 2);
  int images = 0;
  // Relationships are shared as well: five pictures in the text refer to two image relationships.
  for (const Relationship& r : pkg.Relationships("word/document.xml")) images += r.type.find("/image") != std::string::npos;
  EXPECT_EQ(images, 2);
}

TEST_F(ShapesTest, ABadPictureLeavesTheDocumentAsItWas) {
  std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::string zeroWidth = png;
  zeroWidth[19] = 0;  // IHDR width 0
  // The first 18 bytes keep the 8-byte signature but stop inside the width, which fills bytes 16
  // to 19. In the second case the six characters in front push the PNG signature away from the
  // start.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"truncated", png.substr(0, 18), "truncated PNG"},
      {"wrong signature", "GIF90a" + png, "not a picture"},
      {"zero size", zeroWidth, "has no size"},
      {"empty", "", "empty picture"},
  };
  Document doc = Open(DocBuilder().Para("a <#pic> b"));
  Selection sel = app_.Selection();
  // The placeholder stays selected through all the cases, so a failed AddPicture that had already
  // deleted the selection would show up.
  ASSERT_TRUE(sel.Find().Execute("<#pic>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path("bad.bin"), std::ios::binary | std::ios::trunc).write(c.bytes.data(), c.bytes.size());
    try {
      sel.InlineShapes().AddPicture(Path("bad.bin"));
      // Records the failure without leaving the loop, so the state checks below still run for this
      // case.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Text and selection must both survive the exception, and the next case relies on that to
    // start from the same state.
    EXPECT_EQ(doc.Content().Text(), "a <#pic> b\r");
    EXPECT_EQ(sel.Text(), "<#pic>");
  }
  EXPECT_THROW(sel.InlineShapes().AddPicture(Path("missing.png")), Exception);
  doc.SaveAs(Path("out.docx"));
  // No image part may be left behind in the saved package by an insertion that failed.
  for (const std::string& name : Package::Open(Path("out.docx")).PartNames())
    EXPECT_NE(name.rfind("word/media/", 0), 0u) << name;
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// Builds one VML text box. The style places it in the group's coordinate units, and the text is
// inserted without escaping.
std::string VmlMember(const std::string& style, const std::string& text) {
  return "<v:shape type=\"#_x0000_t202\" style=\"" + style + "\"><v:textbox><w:txbxContent><w:p><w:r><w:t>" +
         text + "</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>";
}

TEST_F(ShapesTest, UngroupOfAVmlGroupPlacesItsTextBoxesOnThePage) {
  // 200pt x 100pt on the page for 2000 x 1000 group units: a tenth of a point per unit.
  std::string group =
      "<w:p><w:r><w:pict><v:group id=\"Group 1\" style=\"position:absolute;margin-left:50pt;"
      "margin-top:20pt;width:200pt;height:100pt;z-index:3;mso-position-horizontal-relative:page\" "
      "coordorigin=\"100,0\" coordsize=\"2000,1000\"><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" "
      "path=\"m,l,21600r21600,l21600,xe\"/>" +
      VmlMember("position:absolute;left:100;top:0;width:1000;height:500", "first") +
      VmlMember("position:absolute;left:1100;top:500;width:1000;height:500;v-text-anchor:middle", "second") +
      "</v:group></w:pict></w:r></w:p>";
  Document doc = Open(DocBuilder().Raw(group).Para("body"));
  ASSERT_EQ(doc.Shapes().Count(), 1);
  ASSERT_EQ(doc.Shapes().Item(1).Type(), msoGroup);
  doc.Shapes().Item(1).Ungroup();
  // Two shapes, not three: the v:shapetype inside the group is a definition and does not become a
  // shape.
  ASSERT_EQ(doc.Shapes().Count(), 2);
  Shape first = doc.Shapes().Item(1), second = doc.Shapes().Item(2);
  EXPECT_EQ(first.Type(), msoTextBox);
  EXPECT_DOUBLE_EQ(second.Width(), 100);
  EXPECT_DOUBLE_EQ(second.Height(), 50);
  EXPECT_EQ(first.TextFrame().TextRange().Text(), "first\r");
  EXPECT_EQ(second.TextFrame().TextRange().Text(), "second\r");
  doc.SaveAs(Path("out.docx"));
  std::string xml = Package::Open(Path("out.docx")).Read("word/document.xml");
  EXPECT_EQ(xml.find("v:group"), std::string::npos);
  // Coordinates count from coordorigin, so left 100 is the group's own edge: 50 + (100 - 100) *
  // 0.1 = 50 pt. The stacking order and the page-relative positioning come from the group's style.
  EXPECT_NE(xml.find("margin-left:50.00pt;margin-top:20.00pt;width:100.00pt;height:50.00pt;z-index:3;"
                     "mso-position-horizontal-relative:page\""),
            std::string::npos);
  // Left is 50 + (1100 - 100) * 0.1 = 150 pt and top 20 + 500 * 0.1 = 70 pt. The member's own
  // v-text-anchor is kept behind the properties taken from the group.
  EXPECT_NE(xml.find("margin-left:150.00pt;margin-top:70.00pt;width:100.00pt;height:50.00pt;z-index:3;"
                     "mso-position-horizontal-relative:page;v-text-anchor:middle\""),
            std::string::npos);
  Document back = app_.Documents().Add(Path("out.docx"));
  ASSERT_EQ(back.Shapes().Count(), 2);
  EXPECT_EQ(back.Shapes().Item(2).TextFrame().TextRange().Text(), "second\r");
}

// A shape's kind is what its markup holds, read when the document is loaded: words in its name do
// not make a text box a group or a picture, before or after a save.
TEST_F(ShapesTest, KindComesFromTheMarkupNotFromWordsInIt) {
  Document doc = Open(DocBuilder().TextBox({"inside"}).Para("after"));
  Shape box = doc.Shapes().Item(1);
  // The name contains pieces of group and picture markup, which a search of the raw XML for such
  // words would take for the real thing. Its angle brackets also have to survive the save.
  box.SetName("wgp <v:group> pic:pic imagedata");
  EXPECT_EQ(box.Type(), msoTextBox);
  doc.SaveAs(Path("out.docx"));
  Document back = app_.Documents().Add(Path("out.docx"));
  EXPECT_EQ(back.Shapes().Item(1).Name(), "wgp <v:group> pic:pic imagedata");
  EXPECT_EQ(back.Shapes().Item(1).Type(), msoTextBox);
}

TEST_F(ShapesTest, ShapeRangeOfASelectedShape) {
  Document doc = Open(DocBuilder().Para("before").TextBox({"inside"}).Para("after"));
  Selection sel = app_.Selection();
  // Without a shape in the selection the range is empty; asking for it does not throw.
  EXPECT_EQ(sel.ShapeRange().Count(), 0);
  Shape box = doc.Shapes().Item(1);
  box.SetWidth(144);
  box.Select();
  ShapeRange range = sel.ShapeRange();
  ASSERT_EQ(range.Count(), 1);
  EXPECT_DOUBLE_EQ(range.Width(), 144);
  // The height is still the builder's 50, as only the width was changed.
  EXPECT_DOUBLE_EQ(range.Height(), 50);
  EXPECT_EQ(range.Name(), "Text Box 1");
  sel.MoveRight(wdCharacter, 1);
  EXPECT_EQ(sel.ShapeRange().Count(), 0);  // the selection moved away from the shape
  box.TextFrame().TextRange().Select();
  EXPECT_EQ(sel.ShapeRange().Name(), "Text Box 1");  // the text box the selection is in
}

}  // namespace
}  // namespace kestrane::word::testing
