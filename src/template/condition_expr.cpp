// Reading and evaluating a condition on values (see condition_expr.h): the text is cut into
// tokens, the template's own characters making operators, keywords and quoted or bare operands,
// and each stretch of value text joining the operand it stands in; then a small recursive descent
// over `or`, `and`, `not`, comparisons and parentheses.
#include "template/condition_expr.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "host/utf8.h"
#include "kestrane/host/db.h"
#include "util/ascii.h"

namespace kestrane {
namespace {

// Only Operand and Op carry text. End is the sentinel that Tokenize appends last and that the
// parser stops on.
struct Token {
  enum Kind { Operand, Op, Open, Close, And, Or, Not, End } kind = End;
  std::string text;  // an operand's text, UTF-8; an operator's symbol
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == u'\r' || c == u'\n'; }
bool IsOperatorChar(char16_t c) { return c == u'<' || c == u'>' || c == u'=' || c == u'(' || c == u')'; }
bool IsQuote(char16_t c) { return c == u'\'' || c == u'"' || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D; }
// The quote that closes one opened with c.
bool Closes(char16_t open, char16_t c) {
  // Any quote of the same family closes, straight or curly, so an opening curly quote may be ended
  // by a straight one; a double quote inside single quotes is plain text.
  if (open == u'\'' || open == 0x2018 || open == 0x2019) return c == u'\'' || c == 0x2019 || c == 0x2018;
  return c == u'"' || c == 0x201D || c == 0x201C;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(out, text);
  return out;
}

// Splits the condition into tokens; false (and why) when a quote is never closed.
bool Tokenize(std::u16string_view text, const std::vector<bool>& values, std::vector<Token>& tokens,
              std::string& why) {
  // Positions past the end of values count as the template's own, so an empty vector makes the
  // whole text template text.
  auto value = [&](std::size_t i) { return i < values.size() && values[i]; };
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    // A blank that came from a value is not skipped here: it starts an operand and stays in it.
    if (!value(i) && IsSpace(c)) {
      ++i;
      continue;
    }
    if (!value(i) && IsOperatorChar(c)) {
      if (c == u'(' || c == u')') {
        tokens.push_back({c == u'(' ? Token::Open : Token::Close, ""});
        ++i;
        continue;
      }
      std::string op(1, static_cast<char>(c));
      // Both characters must be the template's to join: "<=" is one token, but "<" followed by a
      // value starting with "=" is an operator and then an operand.
      if (i + 1 < text.size() && !value(i + 1) &&
          ((c == u'<' && (text[i + 1] == u'=' || text[i + 1] == u'>')) || (c == u'>' && text[i + 1] == u'='))) {
        op += static_cast<char>(text[i + 1]);
        ++i;
      }
      tokens.push_back({Token::Op, op});
      ++i;
      continue;
    }
    // An operand: quoted, or a run of characters up to a blank or an operator of the template's.
    std::u16string operand;
    bool quoted = false, fromTemplate = false;
    // The first character is a value's, or neither blank nor operator, so each pass consumes
    // something and the outer loop advances. Value characters are taken before any test, so a
    // value such as "a) or (b" stays within one operand.
    while (i < text.size()) {
      const char16_t d = text[i];
      if (value(i)) {
        operand += d;
        ++i;
        continue;
      }
      if (IsSpace(d) || IsOperatorChar(d)) break;
      // A quote opens only at the start of an operand; in O'Brien the apostrophe is an ordinary
      // character.
      if (IsQuote(d) && operand.empty() && !quoted) {
        const char16_t open = d;
        // Quotes inside value text are passed over in the search for the closing one, so a value
        // cannot end the string it stands in.
        std::size_t j = i + 1;
        while (j < text.size() && (value(j) || !Closes(open, text[j]))) operand += text[j++];
        if (j >= text.size()) {
          why = "a quote is not closed";
          return false;
        }
        i = j + 1;
        quoted = true;
        break;
      }
      operand += d;
      fromTemplate = true;
      ++i;
    }
    // Keywords are matched in any ASCII case. A quoted word, or one made wholly of value text,
    // stays an operand, so a value "or" can be compared like other text.
    if (!quoted && fromTemplate) {
      const std::string word = AsciiLower(Utf8(operand));
      if (word == "and" || word == "or" || word == "not") {
        tokens.push_back({word == "and" ? Token::And : word == "or" ? Token::Or : Token::Not, ""});
        continue;
      }
    }
    // A quoted empty string arrives here as an operand with empty text, which still counts as an
    // operand to the parser.
    tokens.push_back({Token::Operand, Utf8(operand)});
  }
  tokens.push_back({Token::End, ""});
  return true;
}

std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno only on failure, so a value left by an earlier call would otherwise look
  // like a range error.
  errno = 0;
  const double v = std::strtod(begin, &end);
  // The whole text must be consumed: "12" is a number, "12 kg" is not and is compared as text.
  if (end == begin || *end != '\0' || errno == ERANGE) return std::nullopt;
  // Plain decimal forms only: no hex, no inf or nan.
  for (const char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  return v;
}

std::optional<double> Date(const std::string& text) {
  TDateTime when = 0;
  if (text.size() < 10 || !TryParseIsoDateTime(text, when)) return std::nullopt;
  return static_cast<double>(when);
}

// Empty text, any number equal to zero ("0", "0.00") and the three listed spellings of false are
// false; everything else, "no" included, is true.
bool Truthy(const std::string& text) {
  if (text.empty()) return false;
  if (const auto n = Number(text)) return *n != 0;
  return text != "false" && text != "False" && text != "FALSE";
}

// One method per precedence level, loosest first: "a or b and c" groups as "a or (b and c)", and
// "not a = b" negates the comparison. An empty optional means unreadable, with why filled in, and
// passes straight up. The token list must end with End.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<bool> Whole(std::string& why) {
    const std::optional<bool> v = Or(why);
    // Leftover tokens are an error: in "a = b = c" the first comparison is complete, and the
    // second "=" is still waiting here.
    if (v && Peek().kind != Token::End) {
      why = "the condition goes on after it is complete";
      return std::nullopt;
    }
    return v;
  }

 private:
  const Token& Peek() const { return tokens_[at_]; }
  // The position never moves past the last token, so Peek stays in range even after End has been
  // taken.
  const Token& Take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }

  std::optional<bool> Or(std::string& why) {
    std::optional<bool> v = And(why);
    while (v && Peek().kind == Token::Or) {
      Take();
      // The right side is parsed even when the left already decides the result, since its tokens
      // must be consumed and its errors reported.
      const std::optional<bool> w = And(why);
      if (!w) return std::nullopt;
      v = *v || *w;
    }
    return v;
  }
  std::optional<bool> And(std::string& why) {
    std::optional<bool> v = Not(why);
    while (v && Peek().kind == Token::And) {
      Take();
      const std::optional<bool> w = Not(why);
      if (!w) return std::nullopt;
      v = *v && *w;
    }
    return v;
  }
  std::optional<bool> Not(std::string& why) {
    if (Peek().kind == Token::Not) {
      Take();
      const std::optional<bool> v = Not(why);
      if (!v) return std::nullopt;
      return !*v;
    }
    return Comparison(why);
  }
  std::optional<bool> Comparison(std::string& why) {
    // Parentheses yield a truth value, not an operand, so "(a) = b" is refused in Whole.
    if (Peek().kind == Token::Open) {
      Take();
      const std::optional<bool> v = Or(why);
      if (!v) return std::nullopt;
      if (Take().kind != Token::Close) {
        why = "a parenthesis is not closed";
        return std::nullopt;
      }
      return v;
    }
    if (Peek().kind != Token::Operand) {
      why = Peek().kind == Token::End ? "the condition is empty or ends early" : "an operand is missing";
      return std::nullopt;
    }
    const std::string left = Take().text;
    if (Peek().kind != Token::Op) return Truthy(left);
    const std::string op = Take().text;
    if (Peek().kind != Token::Operand) {
      why = "the comparison " + op + " has nothing on its right";
      return std::nullopt;
    }
    return Compare(left, op, Take().text);
  }

  // Numbers are tried first, then dates, then text; both sides must qualify. "10" > "9" holds as
  // numbers, but "10" > "9a" compares text and fails. Quoting does not force text, as tokens do
  // not record it: '10' = 10.0 is true.
  static bool Compare(const std::string& a, const std::string& op, const std::string& b) {
    int order = 0;
    const auto na = Number(a), nb = Number(b);
    const auto da = Date(a), db = Date(b);
    if (na && nb) {
      order = *na < *nb ? -1 : *na > *nb ? 1 : 0;
    } else if (da && db) {
      order = *da < *db ? -1 : *da > *db ? 1 : 0;
    } else if (op == "=" || op == "<>") {
      // Equality ignores ASCII case; 1 here means only "different". The ordering operators below
      // compare bytes, so "B" < "a".
      order = AsciiLower(a) == AsciiLower(b) ? 0 : 1;
    } else {
      const int c = a.compare(b);
      order = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (op == "=") return order == 0;
    if (op == "<>") return order != 0;
    if (op == "<") return order < 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    return order >= 0;  // ">="
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

}  // namespace

// The reason is written to why only for Unreadable; otherwise the caller's string is left as it
// was.
ConditionOutcome EvaluateCondition(std::u16string_view text, const std::vector<bool>& values, std::string* why) {
  std::string reason;
  std::vector<Token> tokens;
  if (!Tokenize(text, values, tokens, reason)) {
    if (why) *why = reason;
    return ConditionOutcome::Unreadable;
  }
  // Nothing at all (a value that wrote nothing, a NULL) is an operand alone that is empty: false.
  if (tokens.size() == 1) return ConditionOutcome::False;
  Parser parser(std::move(tokens));
  const std::optional<bool> v = parser.Whole(reason);
  // This tests whether there is a result at all; a condition that is false passes on to the return
  // below.
  if (!v) {
    if (why) *why = reason;
    return ConditionOutcome::Unreadable;
  }
  return *v ? ConditionOutcome::True : ConditionOutcome::False;
}

}  // namespace kestrane
