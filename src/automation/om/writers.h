// The writers of the formats SaveAs makes itself besides .docx: plain text (also what `kestrane
// text` shows), Unicode text and HTML.
#pragma once

#include <string>

#include "automation/model/story.h"
#include "automation/ooxml/ooxml_document.h"

namespace kestrane::word::detail {

// A story's text: for a file, CRLF line ends and the cells of a row between tabs; otherwise as
// `kestrane text` shows it, an LF after every paragraph and a BEL after that of a cell or row end.
std::string PlainText(const model::Story& story, bool forFile);
// Text as a Unicode text file: UTF-16LE after a byte order mark.
std::string Utf16LeWithBom(const std::string& utf8);
// The main text as HTML (paragraphs, headings, lists, tables, run formatting).
std::string DocumentHtml(ooxml::OoxmlDocument& doc);

}  // namespace kestrane::word::detail
