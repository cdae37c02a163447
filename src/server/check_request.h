// POST /check: the template and data of a /render request, checked in a render worker under the
// render's time limit (a check renders nothing and runs nothing of the template: its pool queries
// are only prepared, on the server's pool database), answered with the findings as one JSON
// array. The answer is bounded: past kMostFindings, one last warning counts the findings left out.
#pragma once

#include <cstddef>
#include <string>

#include "server/http_service.h"
#include "server/render_worker.h"

namespace kestrane::server {

inline constexpr std::size_t kMostFindings = 1000;

// The findings as JSON (the answer's body), or the fault and message of what went wrong.
WorkerAnswer CheckTemplate(const HttpRequest& request, const WorkerConfig& config, Engine& engine);

}  // namespace kestrane::server
