// `kestrane serve`: the report service over HTTP (server/report_service.h), on 127.0.0.1:8080
// unless --listen says otherwise; an address beyond loopback needs --token-file (or --no-auth).
// It prints the address it serves on once it is listening, and ends cleanly on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/command.h"
#include "cli/server_commands.h"
#include "cli/stop_signals.h"
#include "kestrane/host/exception.h"
#include "server/access_token.h"
#include "server/http_service.h"
#include "server/render_worker.h"
#include "server/report_service.h"

namespace kestrane::cli {
namespace {

struct ServeArgs {
  std::string listen = "127.0.0.1:8080", templates, poolDb, tokenFile;
  bool noAuth = false;
  std::vector<std::string> data;
  int converters = 0;
  int workers = 0, timeoutSeconds = 60, maxRequestMegabytes = 32, idleSeconds = 5, maxWorkerMegabytes = 0;
  long long maxPicturePixels = 50'000'000;
  int maxConnections = 512, maxClientConnections = 256;
  int jobTtl = 600, maxJobs = 1000;
  long long maxJobBytes = 256LL << 20;
  std::vector<std::string> callbackAllow;
};

// A server reachable from other machines answers only requests with the token, unless --no-auth
// says that anyone may ask. The token itself is never printed.
void TakeAccessToken(const ServeArgs& args, server::ReportServiceOptions& o) {
  if (!args.tokenFile.empty()) {
    bool readableByOthers = false;
    try {
      o.token = server::ReadTokenFile(args.tokenFile, readableByOthers);
    } catch (const Exception& e) {
      throw CLI::ValidationError("--token-file", e.Message());
    }
    if (readableByOthers)
      std::cerr << "kestrane: warning: the token file " << args.tokenFile
                << " is readable by every user of this machine (chmod o-r it)\n";
    return;
  }
  if (args.noAuth || server::IsLoopbackAddress(o.host)) return;
  throw CLI::ValidationError("--listen", args.listen +
                                             " is reachable from other machines: give --token-file FILE "
                                             "(requests then need its token) or --no-auth (anyone may ask)");
}

void Serve(const ServeArgs& args) {
  server::ReportServiceOptions o;
  server::ParseListenAddress(args.listen, o.host, o.port);
  TakeAccessToken(args, o);
  if (!args.templates.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(args.templates, ec))
      throw CLI::ValidationError("--templates", "not a folder: " + args.templates);
    o.templatesDir = args.templates;
  }
  for (const std::string& d : args.data) {
    const std::size_t eq = d.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == d.size())
      throw CLI::ValidationError("--data", "expected NAME=SOURCE, got: " + d);
    o.dataSources.emplace_back(d.substr(0, eq), d.substr(eq + 1));
  }
  if (!args.poolDb.empty()) {
    if (args.poolDb.rfind("sqlite:", 0) != 0 && args.poolDb.rfind("postgresql:", 0) != 0)
      throw CLI::ValidationError("--pool-db", "expected sqlite:FILE or postgresql:CONNECTION, got: " + args.poolDb);
    o.poolDatabase = args.poolDb;
  }
  o.workers = args.workers;
  o.converters = args.converters;
  o.maxWorkerMemory = static_cast<std::size_t>(args.maxWorkerMegabytes) << 20;
  o.maxPicturePixels = args.maxPicturePixels;
  o.renderTimeout = std::chrono::seconds(args.timeoutSeconds);
  o.maxRequestBytes = static_cast<std::size_t>(args.maxRequestMegabytes) << 20;
  o.idleTimeout = std::chrono::seconds(args.idleSeconds);
  o.maxConnections = args.maxConnections;
  o.maxClientConnections = std::min(args.maxClientConnections, args.maxConnections);
  o.jobTtl = std::chrono::seconds(args.jobTtl);
  o.maxJobs = static_cast<std::size_t>(args.maxJobs);
  o.maxJobBytes = static_cast<std::size_t>(args.maxJobBytes);
  for (const std::string& prefix : args.callbackAllow) {
    if (prefix.rfind("http://", 0) != 0 || prefix.size() == 7)
      throw CLI::ValidationError("--callback-allow", "expected a URL prefix as http://HOST[:PORT][/PATH], got: " + prefix);
  }
  o.callbackAllow = args.callbackAllow;
  // Every connection held is a descriptor: the soft limit (often 1024) goes up to the hard one.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // A request's body and its answer can be tens of megabytes. glibc raises its mmap threshold to
  // the largest block freed so far, and from then on serves such blocks from the handler threads'
  // arenas, whose tops malloc_trim does not give back: the server process would keep the size of
  // every large request it has served. A fixed threshold keeps them mapped and unmapped on free.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::error_code ec;
  o.renderProgram = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw Exception("Cannot find the kestrane program itself: " + ec.message());

  // SIGINT and SIGTERM stop the service; every thread (the service's own included) starts with
  // them blocked.
  BlockStopSignals();
  server::ReportService service(o);
  const int port = service.Bind();
  StopOnSignal([&service] { service.Stop(); });
  std::cout << "kestrane: serving on http://" << (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host)
            << ":" << port << std::endl;
  service.Run();
}

void Setup(CLI::App& app) {
  auto* cmd = app.add_subcommand("serve", kServeAbout);
  auto args = std::make_shared<ServeArgs>();
  cmd->add_option("--listen", args->listen, "ADDRESS:PORT to listen on (default 127.0.0.1:8080; port 0: any)");
  auto* tokenFile = cmd->add_option("--token-file", args->tokenFile,
                                    "a file holding the access token: every request but GET /health then needs "
                                    "`Authorization: Bearer TOKEN` (needed beyond loopback)");
  cmd->add_flag("--no-auth", args->noAuth, "serve anyone on a non-loopback address, without a token")
      ->excludes(tokenFile);
  cmd->add_option("--templates", args->templates, "the folder of stored templates, named in requests");
  cmd->add_option("--data", args->data, "a data source requests may name, NAME=SOURCE (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--pool-db", args->poolDb,
                  "run templates' data pool queries on this database, read-only: sqlite:FILE or "
                  "postgresql:CONNECTION (default: they do not run)");
  cmd->add_option("--workers", args->workers, "renders at once (default: the number of cores)")
      ->check(CLI::Range(1, 256));
  cmd->add_option("--converters", args->converters,
                  "resident LibreOffice converters for PDF, each with a profile of its own and replaced when it "
                  "dies or runs past --timeout (default: half the cores, at least 1)")
      ->check(CLI::Range(1, 256));
  cmd->add_option("--max-worker-memory", args->maxWorkerMegabytes,
                  "MB of memory one render worker may take; a render needing more is answered 503 and "
                  "its worker replaced (default: three quarters of the machine's memory shared by the workers)")
      ->check(CLI::Range(64, 1 << 22));
  cmd->add_option("--max-picture-pixels", args->maxPicturePixels,
                  "the most pixels a field's picture may have; a larger one is left out of the report "
                  "with a warning (default 50000000; 0: any)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--timeout", args->timeoutSeconds, "seconds a render may take (default 60)")
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--max-request", args->maxRequestMegabytes, "largest request in MB (default 32)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("--idle-timeout", args->idleSeconds,
                  "seconds a connection may stay silent, sending its request or between requests (default 5)")
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--max-connections", args->maxConnections,
                  "connections held open at once; more are refused (default 512)")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--max-client-connections", args->maxClientConnections,
                  "connections held open at once from one client address (default 256)")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--job-ttl", args->jobTtl, "seconds a finished job and its report are kept (default 600)")
      ->check(CLI::Range(1, 7 * 86400));
  cmd->add_option("--max-jobs", args->maxJobs,
                  "jobs held at once, waiting, running or finished; the oldest finished make room (default 1000)")
      ->check(CLI::Range(1, 1000000));
  cmd->add_option("--max-job-bytes", args->maxJobBytes,
                  "bytes the jobs held may take, their requests and reports; the oldest finished make room "
                  "(default 268435456)")
      ->check(CLI::Range(1LL << 20, 1LL << 40));
  cmd->add_option("--callback-allow", args->callbackAllow,
                  "a URL prefix job callbacks may go to, http://HOST[:PORT][/PATH] (repeatable; default: none, "
                  "no callbacks). Loopback and link-local addresses only when the prefix names them")
      ->allow_extra_args(false);
  cmd->footer("Example: kestrane serve --templates templates/ --listen 0.0.0.0:8080 --token-file /run/secrets/token");
  cmd->callback([args]() { Serve(*args); });

  // The server's render workers: started by the server itself, never by hand.
  auto* worker = app.add_subcommand("worker", "");
  worker->group("");
  worker->callback([] {
    // A worker outlives no server: it ends when the server does, however the server ended.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::exit(server::RunRenderWorker(3));
  });
}

CommandRegistration registration(Setup);

}  // namespace
}  // namespace kestrane::cli
