// What a client asks of POST /render, read from its multipart/form-data body and checked before
// any work: the template (an uploaded file or the name of a stored one), the custom tag values,
// the datasets (records given in the request, or the name of one of the server's data sources),
// the switches of the report and the output format. Every name that comes in is checked here, so
// that nothing the client wrote can become a path.
#pragma once

#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "server/http_service.h"

namespace kestrane::server {

struct RenderRequest {
  std::string format = "docx";  // docx, pdf, html or txt

  bool templateUploaded = false;
  std::string templateBytes;            // an uploaded template
  std::string templateExtension = "docx";  // of the upload, when it is one the engine knows
  std::string templateLabel;            // how messages name it: the upload's file name or the stored name
  std::string templateName;             // a stored template

  std::vector<Param> params;

  struct Data {
    std::string name;
    std::string records;  // a JSON array of objects (which may nest), when the request holds the records
    std::string source;   // else the name of one of the server's data sources
  };
  std::vector<Data> data;
  // DETAIL and MASTER ("MASTER:DETAIL_FIELD=MASTER_FIELD[,…]" names the join), as --master takes them.
  std::vector<MasterLink> masters;

  RenderOptions options;  // the switches of the report
  std::string locale;     // of dates and numbers; "" for the server's
};

// Reads and checks the request; raises kestrane::Exception naming the part and the place of the
// fault ("params: ...", "data.ORDERS[2].TOTAL: ...", "options.marks: ...").
RenderRequest ParseRenderRequest(const HttpRequest& request);

// A stored template's name is one plain file name: no folder, no "..", nothing hidden.
bool IsPlainFileName(const std::string& name);
// A plain file name with the extension of a document the engine reads.
bool IsStoredTemplateName(const std::string& name);
// Every `from` in `text` becomes `to`: a message for the client names the client's file, not ours.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
// The library's temporary files in a message ("/tmp/kestrane-Ab12Cd/kestrane_93.doc: ..."), which
// say nothing to the client and something about the server: a path that opens the message goes
// with its colon, one inside it becomes "a temporary file".
void DropTempPaths(std::string& message);

}  // namespace kestrane::server
