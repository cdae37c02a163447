// Word colour numbers against the hex text that w:color and CSS carry: byte order, automatic, and
// what reading gives for text that is not a colour.
#include "automation/ooxml/run_format.h"

#include <gtest/gtest.h>

namespace kestrane::word::ooxml {
namespace {

TEST(ColorHex, WritesRedFirstAndAutoForNegative) {
  const struct {
    long color;
    const char* hex;
  } kCases[] = {{0x0000FF, "FF0000"}, {0xFF0000, "0000FF"}, {0x123456, "563412"},
                {0, "000000"},        {-1, "auto"},         {-16777216, "auto"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(ColorHex(c.color), c.hex);
    if (c.color >= 0) {
      EXPECT_EQ(ColorFromHex(c.hex), c.color);
    }
  }
}

TEST(ColorHex, ReadsOnlySixHexDigits) {
  EXPECT_EQ(ColorFromHex("abcdef"), 0xEFCDAB);
  for (const char* bad : {"auto", "", "FF00", "FF00GG", "FF00000", "#FF000"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ColorFromHex(bad), -1);
  }
}

}  // namespace
}  // namespace kestrane::word::ooxml
