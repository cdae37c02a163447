// Markdown into formatted content: cmark-gfm parses CommonMark with the table, strikethrough and
// autolink extensions, and its tree is walked with its own iterator (no recursion) into the same
// builder the HTML reader uses. Raw HTML inside Markdown is not markup here: it stays as text.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <vector>

#include "automation/formats/rich.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {

namespace {

// Parses a whole Markdown string into a node tree, then replays the tree as calls on a
// RichBuilder, whose result is returned. Block nodes become Begin and End pairs on the builder,
// while inline formatting lives here in a stack of Inline entries whose top applies to the text
// being written. A node that pushes an entry on entry must pop it on exit, or later text takes the
// wrong style. The deleters hand the parser, tree and iterator back to cmark on every path,
// exceptions included.
struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

std::unique_ptr<cmark_parser, ParserDeleter> NewParser() {
  // The extensions register themselves in a list of the library's own, once per process (its
  // registration takes no lock: a constant's initialisation runs it exactly once).
  [[maybe_unused]] static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) throw Exception("Out of memory reading Markdown");
  // An extension that is not found is skipped without an error, and its syntax then stays ordinary
  // text.
  for (const char* name : {"table", "strikethrough", "autolink"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  return parser;
}

// Extension node types get their values at registration, so they cannot be case labels and are
// compared by name.
bool Is(cmark_node* node, const char* typeName) {
  return std::strcmp(cmark_node_get_type_string(node), typeName) == 0;
}

// cmark returns null for a node that carries no literal; that becomes an empty string here.
std::string Literal(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? s : "";
}

struct Inline {
  RichStyle style;
  // Index into the document's links as returned by RichBuilder::Link, -1 for none.
  int link = -1;
};

}  // namespace

RichDocument ReadMarkdown(const std::string& markdown) {
  auto parser = NewParser();
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
  if (!root) throw Exception("Out of memory reading Markdown");
  // Declared after root, so the iterator is freed before the tree it walks.
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root.get()));
  // With false the builder does not collapse white space, so spaces reach the document as cmark
  // delivers them.
  RichBuilder b(false);
  // The plain entry at the bottom is never popped, so back() is valid even outside any formatting.
  std::vector<Inline> inlines{Inline{}};
  bool header = false;  // in a table's header row
  cmark_event_type event;
  while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    // Container nodes come twice, on entry and on exit; leaves such as text, code and breaks come
    // only on entry, so their cases need no test of it.
    const bool enter = event == CMARK_EVENT_ENTER;
    const Inline& in = inlines.back();
    switch (cmark_node_get_type(node)) {
      // Only ends the open paragraph. The next text opens a new one, so breaking twice in a row
      // leaves no empty paragraph.
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_THEMATIC_BREAK:
        b.BreakParagraph();
        break;
      case CMARK_NODE_HEADING:
        if (enter)
          b.BeginHeading(cmark_node_get_heading_level(node));
        else
          b.EndHeading();
        break;
      case CMARK_NODE_BLOCK_QUOTE:
        if (enter)
          b.BeginQuote();
        else
          b.EndQuote();
        break;
      case CMARK_NODE_LIST:
        if (enter)
          b.BeginList(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST);
        else
          b.EndList();
        break;
      // The first paragraph written in an item takes the list number; in a top-level list a second
      // one gets indent 1 instead.
      case CMARK_NODE_ITEM:
        if (enter)
          b.BeginItem();
        else
          b.EndItem();
        break;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK: {
        // The builder turns each line feed into a line break, so trailing ones would show as blank
        // lines: "a\nb\n" is cut to "a\nb" and written as "a\vb".
        std::string text = Literal(node);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        RichStyle code = in.style;
        // An HTML block shares the code paragraph but not the code character style.
        code.code = cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK;
        b.BeginCode();
        b.Text(text, code, -1);
        b.EndCode();
        break;
      }
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:
        b.Text(Literal(node), in.style, in.link);
        break;
      case CMARK_NODE_CODE: {
        RichStyle code = in.style;
        code.code = true;
        b.Text(Literal(node), code, in.link);
        break;
      }
      case CMARK_NODE_SOFTBREAK:
        b.Text(" ", in.style, in.link);
        break;
      case CMARK_NODE_LINEBREAK:
        b.LineBreak(in.style);
        break;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:  // its text is the picture's description
        if (!enter) {
          inlines.pop_back();
          break;
        }
        {
          // Copied before the push, which may reallocate the stack and leave `in` dangling.
          Inline next = in;
          if (cmark_node_get_type(node) == CMARK_NODE_EMPH) next.style.italic = true;
          if (cmark_node_get_type(node) == CMARK_NODE_STRONG) next.style.bold = true;
          if (cmark_node_get_type(node) == CMARK_NODE_LINK) {
            const char* url = cmark_node_get_url(node);
            // Link gives -1 for a target it refuses, such as a relative one; the text is then kept
            // without a link.
            next.link = url ? b.Link(url) : -1;
          }
          inlines.push_back(next);
        }
        break;
      // The document node also lands here and matches no name; its children are still visited.
      default:
        // The extensions' nodes: tables and strikethrough.
        if (Is(node, "table")) {
          if (enter)
            b.BeginTable();
          else
            b.EndTable();
        } else if (Is(node, "table_header") || Is(node, "table_row")) {
          // Set on entering the header row and cleared on leaving it, so body cells are not made
          // bold.
          header = enter && Is(node, "table_header");
          if (enter)
            b.BeginRow();
          else
            b.EndRow();
        } else if (Is(node, "table_cell")) {
          if (enter) {
            b.BeginCell();
            Inline next = in;
            next.style.bold = next.style.bold || header;
            inlines.push_back(next);
          } else {
            // Undoes the push made on entering the cell, which keeps header bold from reaching the
            // next cell.
            inlines.pop_back();
            b.EndCell();
          }
        } else if (Is(node, "strikethrough")) {
          if (enter) {
            Inline next = in;
            next.style.strike = true;
            inlines.push_back(next);
          } else {
            inlines.pop_back();
          }
        }
        break;
    }
  }
  return b.Take();
}

}  // namespace kestrane::word
