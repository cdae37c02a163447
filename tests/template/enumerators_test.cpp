// Enumerators through whole templates: counting, restarting, what follows a marker, and one count
// per region.
#include <string>
#include <vector>

#include "core/component_fixture.h"

namespace kestrane {
namespace {

class Enumerators : public ComponentTest {};

TEST_F(Enumerators, NumberTheirMarkers) {
  RenderCases(*this, {
      {"a list", {"%N1. A", "%N1+. B", "%N1+. C"}, "1. A\r2. B\r3. C"},
      {"restart", {"%N1+. A", "%N1+. B", "%N1S. C", "%N1+. D"}, "2. A\r3. B\r1. C\r2. D"},
      {"counters count apart", {"%N1 a", "%N2 b", "%N1+ c", "%N2+ d"}, "1a\r1b\r2 c\r2 d"},
      {"a gap stops the counting", {"%N2 a", "%N3 b"}, "%N2 a\r%N3 b"},
      {"blank after the marker goes", {"x%N1 y"}, "x1y"},
      {"lower-case s stays", {"%N1s"}, "1s"},
      {"lower-case n", {"%n1+."}, "2."},
      {"%N12 is counter 1 before a 2", {"%N12"}, "12"},
      {"marker at paragraph end keeps the mark", {"a%N1", "b%N1+", "c"}, "a1\rb2\rc"},
      {"marker at the end of the text", {"a%N1"}, "a1"},
      {"tab after the marker goes", {"%N1\tx"}, "1x"},
  });
}

TEST_F(Enumerators, CountEachRegionApartAndKeepCellMarks) {
  TKestrane k;
  Render(k, DocBuilder()
                .Para("%N1+")
                .TextBox({"%N1", "%N1+"})
                .Table({{"%N1+", "%N1+"}})
                .Para("%N1+"));
  EXPECT_EQ(ShapeText(k, 1), "1\r2");
  // The text box's anchor paragraph is empty; cell and row marks stay in place.
  EXPECT_EQ(Body(k), "2\r\r3\r\a4\r\a\r\a5");
}

}  // namespace
}  // namespace kestrane
