// What the program and its resident converter (kestrane-converter, src/converter/) say to each
// other, in frames (util/frames.h) on the converter's socket. The converter says it is ready once
// LibreOffice has started (or why it could not start, and ends); then each request to convert a
// file is answered when the file is written, or with why it is not.
#pragma once

#include <string>

#include "util/frames.h"

namespace kestrane::word {

struct ConvertRequest {
  std::string input, output;  // absolute paths
  std::string format;         // "pdf", "odt", "rtf", "docx"...
  // LibreOffice's export filter options: for PDF a JSON object of the export filter's settings
  // ({"SelectPdfVersion":{"type":"long","value":"2"}, ...}); "" for the filter's own.
  std::string filterOptions;
  // Bring every field and index up to date first (tables of contents, page references), as
  // LibreOffice lays the document out.
  bool updateFields = false;
};

struct ConverterAnswer {
  // Ready: LibreOffice has started. Done: the file is written. The others say why not:
  // NotStarted (LibreOffice could not start), NotLoaded (the input could not be read), NotWritten
  // (the output could not be made), Refused (a request the converter does not know).
  enum class Kind { Ready, Done, NotStarted, NotLoaded, NotWritten, Refused };
  Kind kind = Kind::Done;
  std::string message;  // for the failures
};

inline Frame ToFrame(const ConvertRequest& r) {
  Frame f;
  f.Add("request", "convert");
  f.Add("input", r.input);
  f.Add("output", r.output);
  f.Add("format", r.format);
  f.Add("filter", r.filterOptions);
  f.Add("update", r.updateFields ? "1" : "0");
  return f;
}

inline bool FromFrame(const Frame& f, ConvertRequest& r) {
  if (f.Get("request") != "convert") return false;
  r = {f.Get("input"), f.Get("output"), f.Get("format"), f.Get("filter"), f.Get("update") == "1"};
  return !r.input.empty() && !r.output.empty() && !r.format.empty();
}

inline Frame ToFrame(const ConverterAnswer& a) {
  Frame f;
  f.Add("kind", std::to_string(static_cast<int>(a.kind)));
  if (!a.message.empty()) f.Add("message", a.message);
  return f;
}

inline bool FromFrame(const Frame& f, ConverterAnswer& a) {
  const std::string& kind = f.Get("kind");
  if (kind.size() != 1 || kind[0] < '0' || kind[0] > '5') return false;
  a.kind = static_cast<ConverterAnswer::Kind>(kind[0] - '0');
  a.message = f.Get("message");
  return true;
}

}  // namespace kestrane::word
