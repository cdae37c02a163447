// RTF into the flat model. A single pass over the control words: each group carries its own
// character and paragraph state, destinations that are not main text are skipped whole, the font
// and colour tables are read for \f and \cf, and 8-bit text (\'hh and raw bytes) is decoded with the
// code page of the current font or of \ansicpg through ICU. Tables are read as the model holds
// them: \cell ends a cell's last paragraph, \row ends the row with the cell definitions in effect
// (\cellx edges, \clmgf/\clmrg and \clvmgf/\clvmrg merges, \clbrdr borders, \trhdr header rows,
// \trqc/\trqr alignment); a table nested in a cell is read as that cell's text. Damage is read as
// well as it can be; only input that is not RTF at all, or nests absurdly deep, raises an error.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "automation/formats/flat.h"
#include "host/utf8.h"
#include "kestrane/host/exception.h"
#include "util/codepage.h"

namespace kestrane::word {

namespace {

// Reads RTF bytes into paragraphs of formatted runs in one forward pass. ReadRtf checks the
// signature and runs an RtfReader, whose Step takes one brace, control or character at a time; the
// destination on top of the group stack decides whether it is body text, a table entry or skipped.
// Body text waits undecoded and then goes through Append, which stamps it with the state in force,
// so waiting text must be flushed before that state changes. Fonts and colours are looked up at
// the moment of use, so their tables have to stand ahead of the text that refers to them.
constexpr size_t kMaxDepth = 1000;

enum class Destination { Body, Skip, FontTable, ColorTable };

struct GroupState {
  Destination destination = Destination::Body;
  bool bold = false, italic = false, underline = false;
  double sizePt = 0;
  int color = -1;
  int font = -1;  // index into the font table; -1: the default font
  int skipAfterUnicode = 1;  // \uc
  std::string alignment;
  bool inTable = false;  // \intbl: the paragraph stands in a table cell
};

struct Font {
  std::string name;
  int codePage = 0;  // 0: the document's code page
};

// Destinations whose content is not part of the main text.
const std::set<std::string>& SkippedDestinations() {
  // Unknown control words are ignored, so a destination that is neither listed here nor marked
  // with \* has its content read as body text. That is how a field loses its fldinst instruction
  // but keeps its result.
  static const std::set<std::string> names{
      "author",    "buptim",      "colorschememapping", "comment",   "company",  "creatim",   "datastore",
      "doccomm",   "fldinst",     "filetbl",            "footer",    "footerf",  "footerl",   "footerr",
      "footnote",  "generator",   "header",             "headerf",   "headerl",  "headerr",   "info",
      "keywords",  "latentstyles", "listoverridetable", "listtable", "mmathPr",  "nonshppict", "object",
      "operator",  "pict",        "pntext",             "pntxta",    "pntxtb",   "printim",   "private",
      "revtbl",    "revtim",      "rsidtbl",            "shp",       "stylesheet", "subject", "themedata",
      "title",     "xmlnstbl",    "xe",                 "tc",        "bkmkstart", "bkmkend", "txe",
      "userprops", "annotation",  "atnid",              "atnauthor", "objdata",  "do",        "background"};
  return names;
}

// Characters that RTF writes as control words.
const std::map<std::string, char32_t>& SymbolWords() {
  static const std::map<std::string, char32_t> words{
      {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
      {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
      {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"tab", '\t'},       {"line", '\v'},
      {"page", '\f'},
  };
  return words;
}

// ulnone is absent because it turns underlining off; BodyWord tests it separately.
bool IsUnderlineWord(const std::string& w) {
  static const std::set<std::string> words{"ul",        "uld",       "uldash",     "uldashd",   "uldashdd",
                                           "uldb",      "ulhwave",   "ulldash",    "ulth",      "ulthd",
                                           "ulthdash",  "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave",
                                           "ulw",       "ulwave"};
  return words.count(w) > 0;
}

// Maps an RTF \fcharset to its Windows code page.
int CharsetCodePage(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0;  // ANSI, default, symbol...: the document's code page
  }
}

// The converters a document's fonts ask for, each opened once.
class Converters {
 public:
  // Decodes 8-bit text; unknown code pages fall back to Windows-1252.
  std::string Decode(const std::string& bytes, int codePage) {
    CodePageConverter* converter = Get(codePage);
    if (!converter) converter = Get(1252);
    if (converter) return converter->ToUtf8(bytes);
    std::string out;
    for (unsigned char c : bytes) AppendUtf8(out, c);
    return out;
  }

 private:
  CodePageConverter* Get(int codePage) {
    auto it = open_.find(codePage);
    if (it == open_.end()) it = open_.emplace(codePage, CodePageConverter::Open(codePage)).first;
    return it->second.get();
  }

  std::map<int, std::unique_ptr<CodePageConverter>> open_;
};

class RtfReader {
 public:
  explicit RtfReader(const std::string& input) : in_(input) {}

  FlatDocument Read() {
    // The outermost group opens at the first byte (after any leading whitespace or BOM).
    pos_ = in_.find('{');
    while (pos_ < in_.size() && !done_) Step();
    FlushText();
    if (cellsInRow_ > 0) {
      // A row the input never ended: what stands after its last cell mark is one more cell.
      if (!paragraph_.runs.empty()) {
        paragraph_.mark = FlatMark::CellEnd;
        paragraph_.depth = 1;
        doc_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = FlatParagraph{};
      }
      PushRowEnd();
    }
    if (!paragraph_.runs.empty() || doc_.paragraphs.empty()) {
      paragraph_.alignment = lastAlignment_;
      doc_.paragraphs.push_back(std::move(paragraph_));
    }
    return std::move(doc_);
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Step() {
    char c = in_[pos_++];
    switch (c) {
      case '{':
        FlushText();
        if (stack_.size() >= kMaxDepth) throw Exception("RTF groups nest too deeply");
        stack_.push_back(stack_.empty() ? GroupState{} : State());
        skip_ = 0;
        return;
      case '}':
        // This must come before EndGroup, because the waiting text belongs to the state about to
        // be popped: in {\b x}y the x is written bold, then the outer state returns for y.
        FlushText();
        EndGroup();
        skip_ = 0;
        return;
      case '\\':
        ControlWord();
        return;
      case '\r':
      case '\n':
        return;
      case '\t':
        if (SkipCharacter()) return;
        Symbol('\t');
        return;
      default:
        if (SkipCharacter()) return;
        TextByte(c);
    }
  }

  void EndGroup() {
    if (stack_.empty()) return;
    GroupState closing = stack_.back();
    stack_.pop_back();
    // The last font entry may lack its ';' and would otherwise lose its name. An entry that ended
    // in ';' has left both buffers empty, so it is not finished twice.
    if (closing.destination == Destination::FontTable && (!fontBytes_.empty() || !fontName_.empty())) FinishFont();
    // Whatever follows the outermost closing brace is left unread.
    if (stack_.empty()) done_ = true;
  }

  // Inside \uN's fallback: whether this character is one of the ones to drop.
  bool SkipCharacter() {
    if (skip_ == 0) return false;
    --skip_;
    return true;
  }

  void ControlWord() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    size_t start = pos_;
    while (pos_ < in_.size() && pos_ - start < 32 && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    std::string word = in_.substr(start, pos_ - start);
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    size_t digits = pos_;
    // Out-of-range parameters saturate rather than overflow.
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      param = std::min(param * 10 + (in_[pos_] - '0'), 2147483647L);
      ++pos_;
    }
    hasParam = pos_ > digits;
    if (negative) param = -param;
    // One space after a control word is its delimiter and not text; a second space would be text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (word == "bin") {
      // Binary data is never text: step over it wherever it stands.
      FlushText();
      // The count is held to what is left of the input, so a length that is too large just ends
      // the reading.
      pos_ += std::min<size_t>(hasParam && param > 0 ? static_cast<size_t>(param) : 0, in_.size() - pos_);
      return;
    }
    // A whole control word, parameter included, counts as one fallback character.
    if (SkipCharacter()) return;
    Word(word, hasParam, param);
  }

  void ControlSymbol(char c) {
    if (c == '\'') {
      if (pos_ + 2 > in_.size()) {
        pos_ = in_.size();
        return;
      }
      int hi = Hex(in_[pos_]), lo = Hex(in_[pos_ + 1]);
      pos_ += 2;
      // SkipCharacter is called first so that a malformed hex pair still uses up one fallback
      // character.
      if (SkipCharacter() || hi < 0 || lo < 0) return;
      TextByte(static_cast<char>(hi * 16 + lo));
      return;
    }
    if (c == '*') {
      FlushText();
      // Every starred group is skipped, even if the word after \* is one that Word handles. Nested
      // groups inherit the mark, and the enclosing group is unaffected.
      if (!stack_.empty()) State().destination = Destination::Skip;
      return;
    }
    if (SkipCharacter()) return;
    switch (c) {
      case '\\':
      case '{':
      // Escaped characters join the ordinary bytes, so they are decoded together with their
      // neighbours.
      case '}': TextByte(c); return;
      case '~': Symbol(0x00A0); return;
      case '_': Symbol(0x2011); return;
      case '\r':
      case '\n': Word("par", false, 0); return;
      case '\t': Symbol('\t'); return;
      default: return;  // \- optional hyphen, \: index entries, \| formulas
    }
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The test for Skip comes first, so nothing inside a skipped group has an effect, not even \par
  // or \fonttbl. Skipped destinations are tested before the table words, so they are also dropped
  // inside the font and colour tables.
  void Word(const std::string& word, bool hasParam, long param) {
    if (stack_.empty()) return;
    GroupState& s = State();
    if (s.destination == Destination::Skip) return;
    if (word == "fonttbl") {
      FlushText();
      s.destination = Destination::FontTable;
      return;
    }
    if (word == "colortbl") {
      FlushText();
      s.destination = Destination::ColorTable;
      return;
    }
    if (SkippedDestinations().count(word)) {
      FlushText();
      s.destination = Destination::Skip;
      return;
    }
    if (s.destination == Destination::FontTable) return FontTableWord(word, hasParam, param);
    if (s.destination == Destination::ColorTable) return ColorTableWord(word, param);
    BodyWord(word, hasParam, param);
  }

  void FontTableWord(const std::string& word, bool hasParam, long param) {
    if (word == "u" && hasParam) {
      // A font name in Unicode: what came before is decoded now, the fallback is skipped.
      fontName_ += converters_.Decode(fontBytes_, codePage_);
      fontBytes_.clear();
      AppendUtf8(fontName_, static_cast<char32_t>(param < 0 ? param + 65536 : param));
      skip_ = State().skipAfterUnicode;
    } else if (word == "f") {
      // A new \f also ends the entry before it, in case that one had no ';'. The name must be
      // stored before fontNumber_ changes.
      if (!fontBytes_.empty() || !fontName_.empty()) FinishFont();
      fontNumber_ = static_cast<int>(param);
      fonts_[fontNumber_];
    } else if (word == "fcharset") {
      fonts_[fontNumber_].codePage = CharsetCodePage(static_cast<int>(param));
    } else if (word == "cpg") {
      fonts_[fontNumber_].codePage = static_cast<int>(param);
    }
  }

  void ColorTableWord(const std::string& word, long param) {
    int value = static_cast<int>(std::clamp(param, 0L, 255L));
    if (word == "red") colorParts_[0] = value, colorSet_ = true;
    if (word == "green") colorParts_[1] = value, colorSet_ = true;
    if (word == "blue") colorParts_[2] = value, colorSet_ = true;
  }

  void BodyWord(const std::string& word, bool hasParam, long param) {
    GroupState& s = State();
    bool on = !hasParam || param != 0;
    if (word == "par" || word == "sect") return EndParagraph(FlatMark::Paragraph);
    if (word == "cell") return EndParagraph(FlatMark::CellEnd);
    if (word == "row") return EndRow();
    // A nested table's cells are read as text of the cell around it, tab-separated.
    if (word == "nestcell") return Symbol('\t');
    if (word == "nestrow") return EndParagraph(FlatMark::Paragraph);
    if (TableWord(word, hasParam, param)) return;
    if (word == "u") {
      if (!hasParam) return;
      FlushBytes();
      pendingUnits_.push_back(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      skip_ = s.skipAfterUnicode;
      return;
    }
    auto symbol = SymbolWords().find(word);
    if (symbol != SymbolWords().end()) return Symbol(symbol->second);

    // Everything below changes formatting: text so far keeps the old one.
    FlushText();
    if (word == "b") s.bold = on;
    else if (word == "i") s.italic = on;
    else if (IsUnderlineWord(word)) s.underline = on;
    else if (word == "ulnone") s.underline = false;
    else if (word == "fs") s.sizePt = param > 0 ? std::min(param, 3276L) / 2.0 : 0;  // Word's limit: 1638 pt
    else if (word == "cf") s.color = param >= 0 && static_cast<size_t>(param) < colors_.size() ? colors_[param] : -1;
    else if (word == "f") s.font = static_cast<int>(param);
    else if (word == "plain") {
      s.bold = s.italic = s.underline = false;
      s.sizePt = 0;
      s.color = -1;
      s.font = -1;
    } else if (word == "pard") {
      s.alignment.clear();
      s.inTable = false;
    } else if (word == "intbl") s.inTable = true;
    else if (word == "itap") s.inTable = param > 0;
    else if (word == "ql") s.alignment = "left";
    else if (word == "qc") s.alignment = "center";
    else if (word == "qr") s.alignment = "right";
    else if (word == "qj") s.alignment = "both";
    else if (word == "uc") s.skipAfterUnicode = static_cast<int>(std::clamp(param, 0L, 10L));
    else if (word == "deff") defaultFont_ = static_cast<int>(param);
    else if (word == "ansicpg") codePage_ = static_cast<int>(param);
    else if (word == "mac") codePage_ = 10000;
    else if (word == "pc") codePage_ = 437;
    else if (word == "pca") codePage_ = 850;
  }

  void TextByte(char c) {
    if (stack_.empty()) return;
    switch (State().destination) {
      case Destination::Body:
        FlushUnits();
        // Bytes are gathered and not decoded singly because a character may take two: in code page
        // 932, \'82\'a0 is the single character U+3042.
        pendingBytes_ += c;
        return;
      case Destination::FontTable:
        if (c == ';') {
          FinishFont();
        } else {
          fontBytes_ += c;
        }
        return;
      case Destination::ColorTable:
        if (c == ';') {
          // An entry with no component set, such as the empty first one in
          // {\colortbl;\red255\green128\blue0;}, is stored as -1 and still takes up an index.
          // There \cf1 finds 0*65536 + 128*256 + 255 = 33023.
          colors_.push_back(colorSet_ ? colorParts_[2] * 65536 + colorParts_[1] * 256 + colorParts_[0] : -1);
          colorSet_ = false;
          colorParts_[0] = colorParts_[1] = colorParts_[2] = 0;
        }
        return;
      case Destination::Skip: return;
    }
  }

  void Symbol(char32_t cp) {
    if (stack_.empty() || State().destination != Destination::Body) return;
    FlushBytes();
    FlushUnits();
    std::string text;
    AppendUtf8(text, cp);
    Append(text);
  }

  void FinishFont() {
    std::string name = fontName_ + converters_.Decode(fontBytes_, codePage_);
    fontName_.clear();
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    fonts_[fontNumber_].name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    fontBytes_.clear();
  }

  // A font that is missing from the table, or has no code page of its own, falls back to the
  // document's. The group stack must not be empty.
  int CodePageOfCurrentFont() {
    int font = State().font >= 0 ? State().font : defaultFont_;
    auto it = fonts_.find(font);
    return it != fonts_.end() && it->second.codePage ? it->second.codePage : codePage_;
  }

  void FlushBytes() {
    if (pendingBytes_.empty()) return;
    std::string bytes = std::move(pendingBytes_);
    pendingBytes_.clear();
    Append(converters_.Decode(bytes, CodePageOfCurrentFont()));
  }

  void FlushUnits() {
    if (pendingUnits_.empty()) return;
    std::string text;
    for (size_t i = 0; i < pendingUnits_.size(); ++i) {
      char32_t u = pendingUnits_[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < pendingUnits_.size() && pendingUnits_[i + 1] >= 0xDC00 &&
          pendingUnits_[i + 1] <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (pendingUnits_[++i] - 0xDC00);
      }
      AppendUtf8(text, u);
    }
    pendingUnits_.clear();
    Append(text);
  }

  void FlushText() {
    if (stack_.empty()) return;
    FlushBytes();
    FlushUnits();
  }

  // Adds decoded text to the current paragraph, dropping characters a document cannot hold.
  void Append(const std::string& utf8) {
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
      char32_t cp = NextUtf8(utf8, i);
      if ((cp < 0x20 && cp != '\t' && cp != '\v' && cp != '\f') || cp == 0x7F) continue;
      AppendUtf8(text, cp);
    }
    if (text.empty()) return;
    const GroupState& s = State();
    FlatRun run;
    run.bold = s.bold;
    run.italic = s.italic;
    run.underline = s.underline;
    run.sizePt = s.sizePt;
    run.color = s.color;
    auto font = fonts_.find(s.font >= 0 ? s.font : defaultFont_);
    if (font != fonts_.end()) run.font = font->second.name;
    lastAlignment_ = s.alignment;
    if (!paragraph_.runs.empty() && paragraph_.runs.back().SameFormat(run)) {
      paragraph_.runs.back().text += text;
      return;
    }
    run.text = std::move(text);
    paragraph_.runs.push_back(std::move(run));
  }

  void EndParagraph(FlatMark mark) {
    FlushText();
    paragraph_.alignment = State().alignment;
    lastAlignment_ = paragraph_.alignment;
    paragraph_.mark = mark;
    // A paragraph of a cell says so with \intbl; one after a cell mark and before the row's end
    // stands in the row's next cell whatever it says.
    paragraph_.depth = mark != FlatMark::Paragraph || State().inTable || cellsInRow_ > 0 ? 1 : 0;
    if (mark == FlatMark::CellEnd) ++cellsInRow_;
    doc_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = FlatParagraph{};
  }

  // \row: what was written after the last cell mark is one more cell; the row takes the cell
  // definitions in effect (Word repeats them just before \row, others give them only before the
  // cells).
  void EndRow() {
    FlushText();
    if (cellsInRow_ == 0) return;  // a \row without cells makes no row
    if (!paragraph_.runs.empty()) EndParagraph(FlatMark::CellEnd);
    PushRowEnd();
  }

  void PushRowEnd() {
    FlatParagraph row;
    row.mark = FlatMark::RowEnd;
    row.depth = 1;
    row.cells = rowDef_;
    row.rowLeft = rowLeft_;
    row.cellGap = cellGap_;
    row.headerRow = headerRow_;
    row.rowAlignment = rowAlignment_;
    doc_.paragraphs.push_back(std::move(row));
    cellsInRow_ = 0;
  }

  // The words of a row's definition: its cells' right edges, merges and borders. False for any
  // other word.
  bool TableWord(const std::string& word, bool hasParam, long param) {
    if (word == "trowd") {
      rowDef_.clear();
      cellDef_ = FlatCellDef{};
      rowLeft_ = 0;
      cellGap_ = -1;
      borderSide_ = -1;
      headerRow_ = false;
      rowAlignment_.clear();
    } else if (word == "trhdr") {
      headerRow_ = true;
    } else if (word == "trqc" || word == "trqr" || word == "trql") {
      rowAlignment_ = word == "trqc" ? "center" : word == "trqr" ? "right" : "";
    } else if (word == "trleft") {
      rowLeft_ = param;
    } else if (word == "trgaph") {
      cellGap_ = std::max(0L, param);
    } else if (word == "cellx") {
      cellDef_.right = param;
      rowDef_.push_back(cellDef_);
      cellDef_ = FlatCellDef{};
      borderSide_ = -1;
    } else if (word == "clmgf") {
      cellDef_.horizontal = FlatMerge::First;
    } else if (word == "clmrg") {
      cellDef_.horizontal = FlatMerge::Next;
    } else if (word == "clvmgf") {
      cellDef_.vertical = FlatMerge::First;
    } else if (word == "clvmrg") {
      cellDef_.vertical = FlatMerge::Next;
    } else if (word == "clbrdrt" || word == "clbrdrl" || word == "clbrdrb" || word == "clbrdrr") {
      borderSide_ = word == "clbrdrt" ? 0 : word == "clbrdrl" ? 1 : word == "clbrdrb" ? 2 : 3;
    } else if (word.compare(0, 6, "trbrdr") == 0 || word == "brdrt" || word == "brdrb" || word == "brdrl" ||
               word == "brdrr" || word == "brdrbar" || word == "brdrbtw" || word == "box") {
      borderSide_ = -2;  // a row's or a paragraph's border: not a cell's
    } else if (word.compare(0, 4, "brdr") == 0) {
      if (borderSide_ >= 0) BorderWord(cellDef_.borders[borderSide_], word, hasParam, param);
    } else {
      return false;
    }
    return true;
  }

  void BorderWord(FlatBorder& b, const std::string& word, bool hasParam, long param) {
    static const std::map<std::string, std::string> styles{
        {"brdrs", "single"},  {"brdrth", "thick"},    {"brdrdb", "double"}, {"brdrdot", "dotted"},
        {"brdrdash", "dashed"}, {"brdrtriple", "triple"}, {"brdrwavy", "wave"}, {"brdrnone", "nil"},
        {"brdrnil", "nil"},   {"brdrtbl", "nil"}};
    if (word == "brdrw") {
      if (hasParam) b.eighths = static_cast<int>(std::clamp(param, 0L, 1200L) * 8 / 20);
    } else if (word == "brdrcf") {
      b.color = param >= 0 && static_cast<size_t>(param) < colors_.size() ? colors_[param] : -1;
    } else if (auto style = styles.find(word); style != styles.end()) {
      b.style = style->second;
    } else if (word != "brdrsp") {
      b.style = "single";  // another line kind (shadowed, embossed, ...): drawn as a single line
    }
  }

  const std::string& in_;
  size_t pos_ = 0;
  bool done_ = false;
  std::vector<GroupState> stack_;
  int skip_ = 0;
  int codePage_ = 1252;
  int defaultFont_ = -1;
  std::map<int, Font> fonts_;
  int fontNumber_ = 0;
  std::string fontBytes_;
  std::string fontName_;  // the part of a font name already decoded
  std::vector<int> colors_;
  int colorParts_[3] = {0, 0, 0};
  bool colorSet_ = false;
  std::string pendingBytes_;
  std::u16string pendingUnits_;
  // The row being defined and the cell being defined in it; which border the \brdr words set
  // (0 to 3; -1 none yet, -2 a border that is not a cell's).
  std::vector<FlatCellDef> rowDef_;
  FlatCellDef cellDef_;
  long rowLeft_ = 0;
  long cellGap_ = -1;
  int borderSide_ = -1;
  int cellsInRow_ = 0;  // cell marks since the last row's end
  bool headerRow_ = false;
  std::string rowAlignment_;
  std::string lastAlignment_;
  Converters converters_;
  FlatDocument doc_;
  FlatParagraph paragraph_;
};

}  // namespace

// White space is allowed before the opening brace, with or without a UTF-8 mark ahead of it, and
// no version number is required after \rtf.
bool LooksLikeRtf(const std::string& bytes) {
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  start = bytes.find_first_not_of(" \t\r\n", start);
  return start != std::string::npos && bytes.compare(start, 5, "{\\rtf") == 0;
}

FlatDocument ReadRtf(const std::string& bytes) {
  if (!LooksLikeRtf(bytes)) throw Exception("not an RTF document");
  return RtfReader(bytes).Read();
}

}  // namespace kestrane::word
