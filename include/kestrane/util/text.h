// Plain-text helpers that the template processors use on text copied out of the document, above
// all the data pool text: finding a marked block, taking the text between two markers, replacing a
// tag without regard to letter case, and escaping a mark by writing it twice. Positions are 1-based byte offsets into the
// UTF-8 text, 0 meaning "not found".
#pragma once

#include <string>

namespace kestrane {

class TStrings;

// Finds the first block that opens with prefix and closes with the first postfix after it
// (exact, case-sensitive). Returns the text between the markers; StartPos is where the block
// starts in text (0 when prefix is absent) and TagLen the length of the whole block, markers
// included (0 when no postfix follows). An opening marker written several times in a row counts
// as one: the block starts at the first copy and its text after the last.
std::string FindTag(const std::string& text, const std::string& prefix, const std::string& postfix,
                    int& StartPos, int& TagLen);

// The text between the first prefix and the next postfix after it; empty when either is missing.
std::string GetTextBetween(const std::string& text, const std::string& prefix,
                           const std::string& postfix);

// Replaces every occurrence of OldText, compared in upper case with the user's locale, by
// NewText, left to right; the rest of text keeps its letter case and NewText is not searched
// again. An empty OldText leaves text as it is.
std::string ReplaceUpStr(const std::string& text, const std::string& OldText,
                         const std::string& NewText);

// The text with every mark written twice: the escape of a quote in an SQL string literal, or of the
// code character of a search text.
std::string DoubleEvery(const std::string& text, char mark);

// ReplaceUpStr on every line of list, in place.
void ReplaceUpStrings(TStrings& list, const std::string& OldText, const std::string& NewText);

}  // namespace kestrane
