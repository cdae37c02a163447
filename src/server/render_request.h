// What a client asks of POST /render, read from its multipart/form-data body and checked before
// any work: the template (an uploaded file or the name of a stored one), the custom tag values,
// the datasets (records given in the request, or the name of one of the server's data sources),
// the switches of the report and the output format. Every name that comes in is checked here, so
// that nothing the client wrote can become an option of the renderer or a path.
#pragma once

#include <string>
#include <vector>

#include "server/http_service.h"

namespace kestrane::server {

struct RenderRequest {
  std::string format = "docx";  // docx, pdf, html or txt

  bool templateUploaded = false;
  std::string templateBytes;            // an uploaded template
  std::string templateExtension = "docx";  // of the upload, when it is one the engine knows
  std::string templateLabel;            // how messages name it: the upload's file name or the stored name
  std::string templateName;             // a stored template

  std::vector<std::pair<std::string, std::string>> params;  // name, value

  struct Data {
    std::string name;
    std::string records;  // a JSON array of flat objects, when the request holds the records
    std::string source;   // else the name of one of the server's data sources
  };
  std::vector<Data> data;

  std::vector<std::string> switches;  // arguments of `kestrane render` from the options
};

// Reads and checks the request; raises kestrane::Exception naming the part and the place of the
// fault ("params: ...", "data.ORDERS[2].TOTAL: ...", "options.marks: ...").
RenderRequest ParseRenderRequest(const HttpRequest& request);

// A stored template's name is one plain file name: no folder, no "..", nothing hidden.
bool IsPlainFileName(const std::string& name);

}  // namespace kestrane::server
