// HTML into formatted content, parsed by libgumbo (a conforming HTML5 parser: unclosed and
// misnested tags are repaired as browsers repair them). The tree is walked with a stack of its
// own, so an input's depth costs heap, not the thread's stack; before parsing, start tags nested
// deeper than kMaxElementDepth are taken out (their text stays), which keeps both the parser's
// repair work and its tree's depth bounded whatever the input. Pictures come only from data:
// URIs: a value never makes the engine fetch anything.
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <memory>
#include <vector>

#include "util/ascii.h"

#include "automation/formats/rich.h"

namespace kestrane::word {

namespace {

// Elements whose end tag is optional: a run of them is a run of siblings, not a nest, and
// counting them would take a long list for a deep one.
bool OptionalEnd(const std::string& name) {
  static const char* const kNames[] = {"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
                                       "thead", "tbody", "tfoot", "colgroup", "caption", "rb", "rt",
                                       "rp", "rtc", "html", "head", "body"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool Void(const std::string& name) {
  static const char* const kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                       "link", "meta", "source", "track", "wbr", "param", "keygen"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Elements whose content is raw text, not markup.
bool RawText(const std::string& name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" ||
         name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes" ||
         name == "plaintext";
}

// Elements that begin a block: where the input may be cut into pieces parsed one by one.
bool BlockStart(const std::string& name) {
  static const char* const kNames[] = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol",
                                       "table", "blockquote", "pre", "section", "article", "dl", "hr"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// A long input is parsed a piece at a time, so that the parser's tree (several times the size
// of its text) is never built for all of it at once.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The input with start tags past the depth limit removed, and as many of the end tags that
// follow them as there were. A linear scan that only estimates nesting (it does not know
// HTML's implied ends), which is all a limit needs; within the limit the input is untouched.
// cuts receives where the result may be cut into pieces: before a block element that stands
// outside every other element, a piece's length apart.
std::string WithBoundedNesting(const std::string& html, std::vector<std::size_t>& cuts) {
  // Every start tag takes three bytes at least ("<b>"): a shorter input cannot nest past the
  // limit, nor need cutting. Most values (a table cell's description) are such.
  static_assert(3 * std::size_t{kMaxElementDepth} < kPieceBytes);
  if (html.size() < 3 * std::size_t{kMaxElementDepth}) return html;
  std::string out;
  std::size_t copied = 0;
  int depth = 0, dropped = 0;
  const std::size_t n = html.size();
  std::size_t i = 0;
  auto cut = [&](std::size_t from, std::size_t to) {
    if (out.empty()) out.reserve(n);
    out.append(html, copied, from - copied);
    copied = to;
  };
  while (i < n) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string::npos || lt + 1 >= n) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", lt + 4);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    const bool closing = html[lt + 1] == '/';
    std::size_t p = lt + (closing ? 2 : 1);
    if (p >= n || !std::isalpha(static_cast<unsigned char>(html[p]))) {
      i = lt + 1;
      continue;
    }
    std::string name;
    while (p < n && (std::isalnum(static_cast<unsigned char>(html[p])) || html[p] == '-'))
      name += AsciiLower(html[p++]);
    // The tag's end, quoted attribute values skipped.
    char quote = 0;
    while (p < n && (quote || html[p] != '>')) {
      if (quote && html[p] == quote)
        quote = 0;
      else if (!quote && (html[p] == '"' || html[p] == '\''))
        quote = html[p];
      ++p;
    }
    const std::size_t end = std::min(p + 1, n);
    const bool selfClosing = p > lt && p < n && html[p - 1] == '/';
    i = end;
    if (closing) {
      if (OptionalEnd(name) || Void(name)) continue;
      if (dropped > 0) {
        --dropped;
        cut(lt, end);
      } else if (depth > 0) {
        --depth;
      }
      continue;
    }
    if (RawText(name)) {
      const std::size_t close = html.find("</", end);
      // Raw text ends at its own end tag (any letter case); skipping to the first "</" after it
      // is enough for an estimate.
      i = close == std::string::npos ? n : close;
      if (depth < kMaxElementDepth) ++depth;
      continue;
    }
    if (depth == 0 && BlockStart(name)) {
      const std::size_t at = copied == 0 ? lt : out.size() + (lt - copied);
      if (at - (cuts.empty() ? 0 : cuts.back()) >= kPieceBytes) cuts.push_back(at);
    }
    if (OptionalEnd(name) || Void(name) || selfClosing) continue;
    if (depth >= kMaxElementDepth) {
      ++dropped;
      cut(lt, end);
    } else {
      ++depth;
    }
  }
  if (out.empty() && copied == 0) return html;
  out.append(html, copied, std::string::npos);
  return out;
}

long Hex(const std::string& s) { return std::strtol(s.c_str(), nullptr, 16); }

// A CSS colour as Word's colour number; -1 for one not understood.
long CssColor(std::string v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return std::isspace(c); }), v.end());
  v = AsciiLower(v);
  long r = -1, g = 0, b = 0;
  auto hexDigits = [&](std::size_t from) {
    return v.find_first_not_of("0123456789abcdef", from) == std::string::npos;
  };
  if (v.size() == 7 && v[0] == '#' && hexDigits(1)) {
    r = Hex(v.substr(1, 2)), g = Hex(v.substr(3, 2)), b = Hex(v.substr(5, 2));
  } else if (v.size() == 4 && v[0] == '#' && hexDigits(1)) {
    r = Hex(v.substr(1, 1)) * 17, g = Hex(v.substr(2, 1)) * 17, b = Hex(v.substr(3, 1)) * 17;
  } else if (v.rfind("rgb(", 0) == 0 || v.rfind("rgba(", 0) == 0) {
    const char* p = v.c_str() + v.find('(') + 1;
    long c[3];
    for (long& x : c) {
      char* e;
      x = std::clamp(std::strtol(p, &e, 10), 0L, 255L);
      if (e == p) return -1;
      p = *e == ',' ? e + 1 : e;
    }
    r = c[0], g = c[1], b = c[2];
  } else {
    static const struct {
      const char* name;
      long rgb;
    } kNames[] = {{"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},    {"green", 0x008000},
                  {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"orange", 0xFFA500}, {"purple", 0x800080},
                  {"gray", 0x808080},  {"grey", 0x808080},  {"maroon", 0x800000}, {"navy", 0x000080},
                  {"teal", 0x008080},  {"olive", 0x808000}, {"lime", 0x00FF00},   {"aqua", 0x00FFFF},
                  {"fuchsia", 0xFF00FF}, {"silver", 0xC0C0C0}};
    for (const auto& k : kNames)
      if (v == k.name) r = k.rgb >> 16, g = (k.rgb >> 8) & 0xFF, b = k.rgb & 0xFF;
  }
  if (r < 0) return -1;
  return r | (g << 8) | (b << 16);
}

// A CSS font size in points; 0 for one not understood (relative sizes included).
double CssSize(std::string v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return std::isspace(c); }), v.end());
  v = AsciiLower(v);
  static const struct {
    const char* name;
    double pt;
  } kKeywords[] = {{"xx-small", 7}, {"x-small", 7.5}, {"small", 10}, {"medium", 12},
                   {"large", 13.5}, {"x-large", 18},  {"xx-large", 24}};
  for (const auto& k : kKeywords)
    if (v == k.name) return k.pt;
  char* end;
  const double number = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || !std::isfinite(number) || number <= 0) return 0;
  const std::string unit = end;
  double pt = 0;
  if (unit == "pt") pt = number;
  else if (unit == "px") pt = number * 0.75;
  else return 0;
  return std::clamp(std::round(pt * 2) / 2, 1.0, 1638.0);
}

// Applies a style attribute's colour and font size.
void ApplyCss(const char* css, RichStyle& style) {
  const std::string s = css;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t semi = s.find(';', at);
    if (semi == std::string::npos) semi = s.size();
    const std::string decl = s.substr(at, semi - at);
    at = semi + 1;
    const std::size_t colon = decl.find(':');
    if (colon == std::string::npos) continue;
    std::string prop = decl.substr(0, colon);
    prop.erase(std::remove_if(prop.begin(), prop.end(), [](unsigned char c) { return std::isspace(c); }),
               prop.end());
    prop = AsciiLower(prop);
    std::string value = decl.substr(colon + 1);
    if (const std::size_t bang = value.find('!'); bang != std::string::npos) value.erase(bang);
    if (prop == "color") {
      if (long c = CssColor(value); c >= 0) style.color = c;
    } else if (prop == "font-size") {
      if (double pt = CssSize(value); pt > 0) style.sizePt = pt;
    }
  }
}

// The bytes of a data: URI of an image in base64 ("data:image/png;base64,..."), white space in
// the data ignored; "" for anything else (a URL is never fetched) or for broken base64.
std::string DataUriImage(const std::string& uri) {
  std::size_t at = uri.find_first_not_of(" \t\n\r\f");
  if (at == std::string::npos) return "";
  const std::size_t comma = uri.find(',', at);
  if (comma == std::string::npos) return "";
  std::string head = uri.substr(at, comma - at);
  head = AsciiLower(head);
  if (head.rfind("data:image/", 0) != 0 || head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0)
    return "";
  std::string out;
  out.reserve((uri.size() - comma) / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = comma + 1; i < uri.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') break;
    else if (std::isspace(c)) continue;
    else return "";
    bits = (bits << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) return "";
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

const char* Attribute(const GumboElement& e, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a ? a->value : nullptr;
}

// What an element does to the content.
enum class Role { Inline, Drop, Block, Heading, Quote, List, Item, Code, Table, Row, Cell, Break };

Role RoleOf(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOEMBED:
      return Role::Drop;
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_CENTER: case GUMBO_TAG_DL:
    case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND: case GUMBO_TAG_HR: case GUMBO_TAG_CAPTION: case GUMBO_TAG_BODY:
      return Role::Block;
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
      return Role::Heading;
    case GUMBO_TAG_BLOCKQUOTE: return Role::Quote;
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU: case GUMBO_TAG_DIR: return Role::List;
    case GUMBO_TAG_LI: return Role::Item;
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: return Role::Code;
    case GUMBO_TAG_TABLE: return Role::Table;
    case GUMBO_TAG_TR: return Role::Row;
    case GUMBO_TAG_TD: case GUMBO_TAG_TH: return Role::Cell;
    case GUMBO_TAG_BR: return Role::Break;
    default: return Role::Inline;
  }
}

// Character formatting an inline element adds.
void ApplyTag(const GumboElement& e, RichStyle& style) {
  switch (e.tag) {
    case GUMBO_TAG_B: case GUMBO_TAG_STRONG: case GUMBO_TAG_TH: style.bold = true; break;
    case GUMBO_TAG_I: case GUMBO_TAG_EM: case GUMBO_TAG_CITE: case GUMBO_TAG_DFN: case GUMBO_TAG_VAR:
      style.italic = true; break;
    case GUMBO_TAG_U: case GUMBO_TAG_INS: style.underline = true; break;
    case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: case GUMBO_TAG_DEL: style.strike = true; break;
    case GUMBO_TAG_SUP: style.superscript = true; style.subscript = false; break;
    case GUMBO_TAG_SUB: style.subscript = true; style.superscript = false; break;
    case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: case GUMBO_TAG_TT:
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP:
      style.code = true; break;
    case GUMBO_TAG_FONT:
      if (const char* c = Attribute(e, "color"); c && CssColor(c) >= 0) style.color = CssColor(c);
      break;
    default: break;
  }
  if (const char* css = Attribute(e, "style")) ApplyCss(css, style);
}

struct Frame {
  const GumboNode* node;
  unsigned next;  // the child to visit next
  RichStyle style;
  int link;
  Role role;
};

void Enter(RichBuilder& b, const GumboElement& e, Role role) {
  switch (role) {
    case Role::Block: b.BreakParagraph(); break;
    case Role::Heading: b.BeginHeading(e.tag - GUMBO_TAG_H1 + 1); break;
    case Role::Quote: b.BeginQuote(); break;
    case Role::List: b.BeginList(e.tag == GUMBO_TAG_OL); break;
    case Role::Item: b.BeginItem(); break;
    case Role::Code: b.BeginCode(); break;
    case Role::Table: b.BeginTable(); break;
    case Role::Row: b.BeginRow(); break;
    case Role::Cell: b.BeginCell(); break;
    default: break;
  }
}

void Leave(RichBuilder& b, Role role) {
  switch (role) {
    case Role::Block: b.BreakParagraph(); break;
    case Role::Heading: b.EndHeading(); break;
    case Role::Quote: b.EndQuote(); break;
    case Role::List: b.EndList(); break;
    case Role::Item: b.EndItem(); break;
    case Role::Code: b.EndCode(); break;
    case Role::Table: b.EndTable(); break;
    case Role::Row: b.EndRow(); break;
    case Role::Cell: b.EndCell(); break;
    default: break;
  }
}

// The parser's memory for a small piece (a value of a table cell, typically): taken from a few
// large blocks and given back all at once, instead of the thousands of small allocations and
// frees a parse makes, which cost more than the parse's own work on such pieces and scatter
// the heap the document grows in. Large pieces use the heap as usual, so that what a parse
// frees as it goes (a long text's buffer as it grows) is given back.
constexpr std::size_t kArenaPieceBytes = 64 * 1024;

class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    for (void* block : blocks_) std::free(block);
  }

  static void* Allocate(void* arena, std::size_t size) { return static_cast<ParseArena*>(arena)->Take(size); }
  static void Free(void*, void*) {}  // given back with the arena

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  void* Take(std::size_t size) {
    size = (std::max<std::size_t>(size, 1) + kAlign - 1) & ~(kAlign - 1);
    if (size > kBlockBytes / 4) return Keep(std::malloc(size));
    if (size > left_) {
      next_ = static_cast<char*>(Keep(std::malloc(kBlockBytes)));
      left_ = kBlockBytes;
    }
    void* at = next_;
    next_ += size;
    left_ -= size;
    return at;
  }
  void* Keep(void* block) {
    // The parser cannot be left by an exception and does not check for a null block: no memory
    // ends the process, as the parser's own allocation would.
    if (block == nullptr) std::abort();
    blocks_.push_back(block);
    return block;
  }

  std::vector<void*> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

void ReadPiece(RichBuilder& b, const char* html, std::size_t size) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // never read; each would cost a copy of the open elements
  ParseArena arena;
  if (size <= kArenaPieceBytes) {
    options.allocator = &ParseArena::Allocate;
    options.deallocator = &ParseArena::Free;
    options.userdata = &arena;
  }
  // The arena's tree goes with the arena; a tree on the heap is given back node by node.
  auto destroy = [&options, &arena](GumboOutput* o) {
    if (options.userdata != &arena) gumbo_destroy_output(&options, o);
  };
  std::unique_ptr<GumboOutput, decltype(destroy)> out(gumbo_parse_with_options(&options, html, size), destroy);
  std::vector<Frame> stack;
  stack.push_back({out->document, 0, RichStyle{}, -1, Role::Inline});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboVector& children = f.node->type == GUMBO_NODE_DOCUMENT ? f.node->v.document.children
                                                                       : f.node->v.element.children;
    if (f.next >= children.length) {
      Leave(b, f.role);
      stack.pop_back();
      continue;
    }
    const GumboNode* child = static_cast<const GumboNode*>(children.data[f.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        b.Text(child->v.text.text, f.style, f.link);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = child->v.element;
        if (e.tag == GUMBO_TAG_IMG) {
          if (const char* src = Attribute(e, "src")) b.Picture(DataUriImage(src), f.style, f.link);
          break;
        }
        const Role role = RoleOf(e.tag);
        if (role == Role::Drop) break;
        if (role == Role::Break) {
          b.LineBreak(f.style);
          break;
        }
        Frame next{child, 0, f.style, f.link, role};
        ApplyTag(e, next.style);
        if (e.tag == GUMBO_TAG_A) {
          const char* href = Attribute(e, "href");
          next.link = href ? b.Link(href) : -1;
        }
        Enter(b, e, role);
        stack.push_back(next);  // f is not used past this point
        break;
      }
      default:  // comments, the doctype
        break;
    }
  }
}

}  // namespace

RichDocument ReadHtml(const std::string& html) {
  std::vector<std::size_t> cuts;
  const std::string bounded = WithBoundedNesting(html, cuts);
  RichBuilder b(true);
  std::size_t from = 0;
  cuts.push_back(bounded.size());
  for (std::size_t to : cuts) {
    ReadPiece(b, bounded.data() + from, to - from);
    from = to;
  }
  return b.Take();
}

}  // namespace kestrane::word
