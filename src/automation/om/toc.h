// Tables of contents rebuilt from the document's own headings, for Fields.Update.
#pragma once

#include <string>
#include <vector>

#include "automation/model/story.h"

namespace kestrane::word::ooxml {
class OoxmlDocument;
}

namespace kestrane::word::detail {

// A field's code as its words: blanks separate them, a quoted word may hold blanks (fields.cpp).
std::vector<std::string> FieldCodeWords(const std::string& code);

// Rebuilds the result of the TOC field with that instruction, whose result is [resultStart,
// resultEnd) of story s, from the headings of the document's main text: one paragraph per heading
// in the "TOC N" style of its level (made when the document lacks it), the tab stops and leaders of
// the old entries kept. Page numbers are counted from the document's explicit page and section
// breaks (a layout brings them up to date). False when the result cannot be rebuilt in place (it
// shares its paragraphs with a table or with content controls inside it): it is then kept.
bool RebuildToc(ooxml::OoxmlDocument& doc, model::Story& s, const std::string& code, long resultStart,
                long resultEnd);

}  // namespace kestrane::word::detail
