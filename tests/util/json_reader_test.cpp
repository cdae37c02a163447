// The JSON pull reader: values as written, errors with their place, hostile nesting refused.
#include <gtest/gtest.h>

#include <string>

#include "kestrane/host/exception.h"
#include "util/json_reader.h"

namespace kestrane {
namespace {

// Every value of a document as text, in order ("key=" before a member's value).
std::string Walk(JsonReader& json) {
  // Walk calls itself once per nesting level, so only the reader's depth limit, which throws at
  // the 257th open bracket, keeps this recursion bounded.
  switch (json.Peek()) {
    case JsonReader::Kind::Array: {
      std::string out = "[";
      json.BeginArray();
      while (json.NextItem()) out += Walk(json) + ";";
      // Each item is followed by ";", so an empty array gives "[]" while [1] gives "[1;]".
      return out + "]";
    }
    case JsonReader::Kind::Object: {
      std::string out = "{", key;
      json.BeginObject();
      while (json.NextMember(key)) out += key + "=" + Walk(json) + ";";
      return out + "}";
    }
    // A null comes back as empty text, which is why the first case below ends its array in ";;".
    default: return json.ReadScalar("nested");
  }
}

std::string Read(const std::string& text) {
  JsonReader json(text, "t");
  try {
    std::string out = Walk(json);
    // Walk stops after one value; without this check "[1] 2" would pass as "[1;]".
    json.ExpectEnd();
    return out;
  } catch (const Exception& e) {
    // Returning the message lets one table compare results and errors alike; text gathered before
    // the error is dropped.
    return e.Message();
  }
}

TEST(JsonReader, ValuesAsWrittenAndErrorsWithTheirPlace) {
  const struct {
    // Columns count from 1 and restart on each line: in the second line of the 01 case, two
    // spaces, "a", a colon and a space put the number at column 8. An unclosed string is reported
    // at its opening quote.
    std::string text, expected;
  } cases[] = {
      {R"({"a": [1, -0.50, 2e+3, true, null], "b": {}})", "{a=[1;-0.50;2e+3;true;;];b={};}"},
      {R"(["\u00e9\ud83d\ude00 \"q\" \n"])", "[é😀 \"q\" \n;]"},
      {"  [ ]  ", "[]"},
      {"", "t: line 1, column 1: the text ends where a value was expected"},
      {"[1,]", "t: line 1, column 4: expected a value"},
      {"[1 2]", "t: line 1, column 4: expected ',' or ']'"},
      {"{\"a\" 1}", "t: line 1, column 6: expected ':'"},
      {"{\n  \"a\": 01}", "t: line 2, column 8: malformed number 01"},
      {"[1.]", "t: line 1, column 2: malformed number 1."},
      {"[tru]", "t: line 1, column 2: expected a value"},
      {"[\"open]", "t: line 1, column 2: the string is never closed"},
      {"[\"\\ud800\"]", "t: line 1, column 9: a lone surrogate in a \\u escape"},
      {"[\"a\tb\"]", "t: line 1, column 4: a control character inside a string"},
      {"[1] 2", "t: line 1, column 5: text after the end of the value"},
      // Nesting without end is refused at a fixed depth, not followed until the stack runs out.
      {std::string(100000, '['), "t: line 1, column 257: arrays and objects nested more than 256 deep"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.expected) << c.text.substr(0, 40);
}

TEST(JsonReader, SkipHandsBackAValueAsWritten) {
  // The "]" and comma inside the string must not end the skipped array early.
  const std::string text = R"({"keep": [ {"x": "a,]"}, 2 ], "next": 1})";
  JsonReader json(text, "t");
  std::string key;
  json.BeginObject();
  ASSERT_TRUE(json.NextMember(key));
  EXPECT_EQ(json.Skip(), R"([ {"x": "a,]"}, 2 ])");
  ASSERT_TRUE(json.NextMember(key));
  EXPECT_EQ(key, "next");
  EXPECT_EQ(json.ReadNumber(), "1");
  // The false result also takes the closing brace, which ExpectEnd relies on.
  EXPECT_FALSE(json.NextMember(key));
  json.ExpectEnd();
}

}  // namespace
}  // namespace kestrane
