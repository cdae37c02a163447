// POST /check: the template and data of a /render request, checked in the server's own process
// (a check renders nothing and runs nothing of the template: its pool queries are only prepared,
// on the server's pool database), answered with the findings as one JSON array.
#pragma once

#include "server/http_service.h"
#include "server/render_worker.h"

namespace kestrane::server {

HttpResponse CheckRequest(const HttpRequest& request, const WorkerConfig& config);

}  // namespace kestrane::server
