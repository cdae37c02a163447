// The JSON writer: where commas and line breaks go in nested containers, strings escaped, numbers
// that read back exactly, and JSON's lack of NaN and the infinities. A second reader (nlohmann)
// checks that what is written is JSON.
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace kestrane {
namespace {

// A JsonWriter writes into the string it is given, and its calls chain, so the tests compare that
// string with the exact text expected. The caller names only containers, keys and values; the
// writer remembers what is open and places commas and colons itself. That state lasts between
// statements on one writer, and the text is complete without a closing call.
TEST(JsonWriter, NestsContainersWithCommasAndKeys) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("a").BeginArray().Int(1).BeginObject().EndObject().BeginArray().EndArray().Null()
      .EndArray();
  json.Key("b").Bool(false).Key("c").BeginObject().Key("d").String("x").EndObject().EndObject();
  EXPECT_EQ(out, R"({"a":[1,{},[],null],"b":false,"c":{"d":"x"}})");
  EXPECT_TRUE(nlohmann::json::accept(out));
}

TEST(JsonWriter, PutsLineBreaksAfterTheCommaAndBeforeTheEnd) {
  std::string out;
  JsonWriter json(out);
  json.BeginArray();
  // The comma belongs to the value before the break but depends on what follows it: a value gives
  // ",\n1", the end of the array gives "\n]" with no comma.
  for (int i = 0; i < 3; ++i) json.LineBreak().Int(i);
  json.LineBreak().EndArray();
  EXPECT_EQ(out, "[\n0,\n1,\n2\n]");
}

TEST(JsonWriter, EscapesStringsAndKeys) {
  std::string out;
  JsonWriter(out).BeginObject().Key("q\"k").String("a\\b\n\x01\xFFz").EndObject();
  EXPECT_EQ(out, "{\"q\\\"k\":\"a\\\\b\\u000a\\u0001\xEF\xBF\xBDz\"}");
  EXPECT_EQ(nlohmann::json::parse(out)["q\"k"], "a\\b\n\x01\xEF\xBF\xBDz");
}

TEST(JsonWriter, WritesNumbersThatReadBackExactly) {
  // Doubles near 1.2e17 lie 16 apart, so the literal ending in 678 is already stored as 680. A
  // null in the last column skips the fixed form; for 1e300 it would run to 301 digits before the
  // point.
  const struct {
    double number;
    const char* shortest;
    const char* threeDecimals;
  } kCases[] = {
      {0.1, "0.1", "0.100"},
      {1.0 / 3, "0.3333333333333333", "0.333"},
      {2.0005, "2.0005", "2.001"},
      {-0.0, "-0", "-0.000"},
      {1e300, "1e+300", nullptr},
      {123456789012345678.0, "123456789012345680", "123456789012345680.000"},
      {std::nan(""), "null", "null"},
      {std::numeric_limits<double>::infinity(), "null", "null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shortest);
    std::string shortest, fixed;
    JsonWriter(shortest).Number(c.number);
    EXPECT_EQ(shortest, c.shortest);
    // NaN and infinity were written as null, which cannot be read back as a double. Negative zero
    // equals zero here, so only the text comparison sees its sign.
    if (std::isfinite(c.number)) {
      EXPECT_EQ(nlohmann::json::parse(shortest).get<double>(), c.number);
    }
    if (c.threeDecimals) {
      JsonWriter(fixed).Fixed(c.number, 3);
      EXPECT_EQ(fixed, c.threeDecimals);
    }
  }
  std::string big;
  // Both ends of the 64-bit range need more digits than a double holds; going through one would
  // turn the last 807 into 808.
  JsonWriter(big).BeginArray().Int(INT64_MIN).Int(INT64_MAX).EndArray();
  EXPECT_EQ(big, "[-9223372036854775808,9223372036854775807]");
}

}  // namespace
}  // namespace kestrane
