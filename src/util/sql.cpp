// SQL text helpers. CheckQuery is a coarse word filter, not a parser: it refuses any text in which
// a writing keyword is not closely followed by a "#t" work-table name, so a column called UPDATED
// is refused as well; that errs on the safe side. DateToSQLA writes month names that do not
// follow the locale.
#include "kestrane/util/sql.h"

#include <array>
#include <cmath>
#include <vector>

#include "kestrane/host/sysutils.h"

namespace kestrane {

namespace {

struct KeywordRule {
  const char* keyword;
  std::vector<std::string> continuations;
};

// The byte length of the first `chars` characters of s from pos (the rest of s when shorter).
std::size_t CharsToBytes(const std::string& s, std::size_t pos, std::size_t chars) {
  std::size_t end = pos;
  while (end < s.size() && chars > 0) {
    ++end;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    --chars;
  }
  return end - pos;
}

// Every occurrence of the keyword must have one of its continuations within two characters.
bool RulePasses(std::string s, const KeywordRule& rule) {
  const std::string keyword = rule.keyword;
  for (;;) {
    const std::size_t p = s.find(keyword);
    if (p == std::string::npos) return true;
    s.erase(p, keyword.size());
    bool allowed = false;
    for (const std::string& continuation : rule.continuations) {
      const std::string window = s.substr(p, CharsToBytes(s, p, continuation.size() + 2));
      if (window.find(continuation) != std::string::npos) {
        allowed = true;
        break;
      }
    }
    if (!allowed) return false;
  }
}

}  // namespace

bool CheckQuery(const std::string& ASQL) {
  static const std::array<KeywordRule, 5> rules{{
      {"INTO", {"#T"}},
      {"UPDATE", {"#T"}},
      {"DELETE", {"#T"}},
      {"DROP", {"TABLE #T"}},
      {"INSERT", {"#T", "INTO #T"}},
  }};
  const std::string upper = AnsiUpperCase(ASQL);
  if (upper.find("SELECT") == std::string::npos) return false;
  for (const KeywordRule& rule : rules)
    if (!RulePasses(upper, rule)) return false;
  for (const char* forbidden : {"TRUNCATE", "ALTER", "CREATE", "EXEC"})
    if (upper.find(forbidden) != std::string::npos) return false;
  return true;
}

std::string DateToSQLA(TDateTime ADate, bool AQuoted) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year, month, day;
  DecodeDate(std::trunc(ADate), year, month, day);  // the time of day cannot round into the next day
  std::string text = std::string(kMonths[month - 1]) + " " + std::to_string(day) + " " +
                     std::to_string(year);
  return AQuoted ? "\"" + text + "\"" : text;
}

}  // namespace kestrane
