// A small builder of test documents: paragraphs of runs split anywhere, tables, text boxes (held
// as DrawingML with a VML fallback, as Word writes them), headers and footers, and raw markup for
// whatever a test needs to see kept. It writes a real .docx package.
#pragma once

#include <string>
#include <vector>

#include "automation/package/package.h"

namespace kestrane::word::testing {

// The two fields are treated differently: text is plain and gets escaped, while props goes into
// the markup as it stands and must already be well-formed.
struct Run {
  std::string text;
  std::string props;  // inner rPr markup, e.g. "<w:b/>"
};

// The adding methods return the builder, so calls chain. Body content lands in the order of the
// calls; headers, notes and related parts go to lists of their own, so where they stand in the
// chain relative to the body does not matter. No package exists until Bytes() puts it all
// together.
class DocBuilder {
 public:
  // A paragraph of runs; a run's text may hold "\t" and "\v".
  DocBuilder& Para(const std::vector<Run>& runs, const std::string& pPr = "") {
    body_ += ParaXml(runs, pPr);
    return *this;
  }
  DocBuilder& Para(const std::string& text) { return Para(std::vector<Run>{{text, ""}}); }
  // A table of one-paragraph cells.
  DocBuilder& Table(const std::vector<std::vector<std::string>>& rows) {
    body_ += TableXml(rows);
    return *this;
  }
  // A paragraph holding a floating text box with these paragraphs.
  DocBuilder& TextBox(const std::vector<std::string>& paragraphs) {
    // Ids count up from 1 for text boxes added here only. Drawings in raw markup bring their own
    // ids, so a test mixing both has to pick numbers that do not collide, such as 5 for a raw
    // drawing beside a first text box with id 1.
    body_ += TextBoxXml(paragraphs, ++shapes_);
    return *this;
  }
  // The paragraph of such a text box, drawing id `number`, for raw markup (a header's, say).
  static std::string TextBoxXml(const std::vector<std::string>& paragraphs, int number) {
    // The paragraphs are built once and placed twice, in the DrawingML choice and in the VML
    // fallback, so both forms hold the same text. A plain search of the saved XML for "box text"
    // therefore finds it twice for one text box.
    std::string content;
    for (const std::string& p : paragraphs) content += ParaXml({{p, ""}}, "");
    std::string id = std::to_string(number);
    return
        "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor "
        "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
        "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" "
        "y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>"
        "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset>"
        "</wp:positionV><wp:extent cx=\"1270000\" cy=\"635000\"/><wp:effectExtent l=\"0\" t=\"0\" "
        "r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr id=\"" + id + "\" name=\"Text Box " + id +
        "\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
        "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
        "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
        "cx=\"1270000\" cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
        "</a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" + content +
        "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
        "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape id=\"Text Box " + id +
        "\" type=\"#_x0000_t202\" style=\"position:absolute;width:100pt;height:50pt\"><v:textbox>"
        "<w:txbxContent>" + content +
        "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
        "</w:r></w:p>";
  }
  DocBuilder& Header(const std::string& text, const std::string& type = "default") {
    headers_.push_back({"header", type, text, ""});
    return *this;
  }
  DocBuilder& Footer(const std::string& text, const std::string& type = "default") {
    // Footers share the list of the headers, so both are numbered in one sequence.
    headers_.push_back({"footer", type, text, ""});
    return *this;
  }
  // A header or footer ("header", "footer") of raw block markup.
  DocBuilder& RawHeader(const std::string& kind, const std::string& xml, const std::string& type = "default") {
    // The text stays empty here. Bytes() takes the markup when there is any, so an empty xml gives
    // a part with one paragraph without text.
    headers_.push_back({kind, type, "", xml});
    return *this;
  }
  // A part of notes or comments ("footnotes", "endnotes", "comments") holding this markup.
  DocBuilder& Notes(const std::string& kind, const std::string& xml) {
    // Call this once per kind: the part's name comes from the kind alone, so a second "comments"
    // would aim at the same word/comments.xml.
    notes_.push_back({kind, "", "", xml});
    return *this;
  }
  // A part of the main document's, word/NAME, of that relationship type and content type.
  DocBuilder& Related(const std::string& name, const std::string& relType, const std::string& contentType,
                      const std::string& xml) {
    related_.push_back({name, relType, contentType, xml});
    return *this;
  }
  // Makes Word use the headers and footers of type "first" on the section's first page.
  DocBuilder& TitlePage() {
    titlePage_ = true;
    return *this;
  }
  // The markup must be whole block elements using prefixes declared in Namespaces(). It is neither
  // escaped nor checked, and the closing section properties are added after it.
  DocBuilder& Raw(const std::string& xml) {
    body_ += xml;
    return *this;
  }

  // Builds a new package from the lists at each call and changes nothing in the builder, so more
  // can be added afterwards and saved again.
  std::string Bytes() const {
    Package pkg = Package::Create("test.docx");
    pkg.EnsureDefault("xml", "application/xml");
    pkg.EnsureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
    const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    pkg.AddRelationship("", kRelOfficeDocument, "word/document.xml");
    // Collected while the header parts are written, because the section properties need the
    // relationship ids handed out there. This is why the main document is written last.
    std::string refs;
    int n = 0;
    for (const Part& h : headers_) {
      // A header followed by a footer gives header1.xml and footer2.xml.
      std::string name = h.kind + std::to_string(++n) + ".xml";
      std::string root = h.kind == "header" ? "w:hdr" : "w:ftr";
      pkg.Write("word/" + name, Prolog() + "<" + root + Namespaces() + ">" +
                                    (h.xml.empty() ? ParaXml({{h.text, ""}}, "") : h.xml) + "</" + root + ">");
      pkg.SetContentTypeOverride("word/" + name, ct + h.kind + "+xml");
      // The target is relative to the folder of the source part, hence "header1.xml" here but
      // "word/header1.xml" for the part itself.
      std::string id = pkg.AddRelationship("word/document.xml", rel + h.kind, name);
      refs += "<w:" + h.kind + "Reference w:type=\"" + h.type + "\" r:id=\"" + id + "\"/>";
    }
    for (const Part& p : notes_) {
      pkg.Write("word/" + p.kind + ".xml", Prolog() + "<w:" + p.kind + Namespaces() + ">" + p.xml + "</w:" + p.kind + ">");
      pkg.SetContentTypeOverride("word/" + p.kind + ".xml", ct + p.kind + "+xml");
      // The id is not kept: notes and comments are found by relationship type, not by a reference
      // in the section properties.
      pkg.AddRelationship("word/document.xml", rel + p.kind, p.kind + ".xml");
    }
    for (const Part& p : related_) {
      // Unlike the notes, this gets no root element or namespaces, so the markup must be a
      // complete document with its own declarations.
      pkg.Write("word/" + p.kind, Prolog() + p.xml);
      pkg.SetContentTypeOverride("word/" + p.kind, p.text);
      pkg.AddRelationship("word/document.xml", p.type, p.kind);
    }
    // The schema fixes the order in the section properties: header and footer references, then
    // page size, then titlePg.
    std::string doc = Prolog() + "<w:document" + Namespaces() + "><w:body>" + body_ +
                      "<w:sectPr>" + refs +
                      "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>" + (titlePage_ ? "<w:titlePg/>" : "") +
                      "</w:sectPr></w:body></w:document>";
    pkg.Write("word/document.xml", doc);
    pkg.SetContentTypeOverride("word/document.xml", ct + "document.main+xml");
    return pkg.SaveToBytes();
  }

  void Save(const std::string& path) const { WriteFileAtomically(path, Bytes()); }

  // For element text only: quotes stay as they are, so the result does not suit attribute values.
  // "a<b & c" becomes "a&lt;b &amp; c".
  static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else out += c;
    }
    return out;
  }

  static std::string ParaXml(const std::vector<Run>& runs, const std::string& pPr) {
    std::string x = "<w:p>";
    if (!pPr.empty()) x += "<w:pPr>" + pPr + "</w:pPr>";
    // Neighbouring runs are not merged even with equal properties, so a test can split a word
    // across runs wherever it likes.
    for (const Run& r : runs) {
      x += "<w:r>";
      if (!r.props.empty()) x += "<w:rPr>" + r.props + "</w:rPr>";
      std::string t;
      // Ends the text gathered so far, so that a tab or break lands between text elements: "a\tb"
      // gives a text "a", a tab and a text "b". Without xml:space, spaces at the edges of a piece
      // could be lost.
      auto flush = [&]() {
        if (!t.empty()) x += "<w:t xml:space=\"preserve\">" + Escape(t) + "</w:t>";
        t.clear();
      };
      for (char c : r.text) {
        if (c == '\t') {
          flush();
          x += "<w:tab/>";
        } else if (c == '\v') {
          flush();
          x += "<w:br/>";
        } else {
          t += c;
        }
      }
      // Writes what follows the last tab or break, or the whole text when there is none.
      flush();
      x += "</w:r>";
    }
    return x + "</w:p>";
  }

  static std::string TableXml(const std::vector<std::vector<std::string>>& rows) {
    std::string x = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
                    "w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    // The first row alone sets the grid; a row of another length keeps its own number of cells.
    std::size_t cols = rows.empty() ? 0 : rows[0].size();
    for (std::size_t c = 0; c < cols; ++c) x += "<w:gridCol w:w=\"2000\"/>";
    x += "</w:tblGrid>";
    for (const auto& row : rows) {
      x += "<w:tr>";
      // An empty string still gives a paragraph, which a cell must have.
      for (const std::string& cell : row)
        x += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + ParaXml({{cell, ""}}, "") +
             "</w:tc>";
      x += "</w:tr>";
    }
    return x + "</w:tbl>";
  }

 private:
  struct Part {
    std::string kind, type, text, xml;
  };
  static std::string Prolog() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  }
  // Begins with a space because it is spliced in right after the root's name. The wps and w14
  // prefixes must stay declared: the text box's Requires and the Ignorable attribute refer to them
  // by name.
  static std::string Namespaces() {
    return " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
           " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
           " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
           " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
           " mc:Ignorable=\"w14\"";
  }

  std::string body_;
  std::vector<Part> headers_;
  std::vector<Part> notes_;
  std::vector<Part> related_;  // kind: the name, type: the relationship type, text: the content type
  int shapes_ = 0;
  bool titlePage_ = false;
};

}  // namespace kestrane::word::testing
