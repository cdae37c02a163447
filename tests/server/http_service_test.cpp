// The HTTP layer under hostile and careless clients, over raw sockets: idle connections cost no
// handler, framing faults are answered on the headers (not after a timeout), pipelined and
// half-closed requests are answered, and connections over the caps are refused at once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/http_service.h"

namespace kestrane::server {
namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected loopback socket that the caller must close, or -1 after closing it itself.
int Connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return -1;
  }
  // Reads give up after 10 seconds, so a server that neither answers nor closes makes a test fail
  // instead of hanging it.
  timeval limit{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return s;
}

// Everything the server sends until it closes the connection or `until` has been seen `times` times.
std::string Receive(int s, const std::string& until = "", int times = 1) {
  std::string got;
  char buffer[4096];
  for (;;) {
    // The matches are counted again from the start in each round, because one may be split between
    // two reads.
    std::size_t seen = 0;
    for (std::size_t at = until.empty() ? std::string::npos : got.find(until); at != std::string::npos;
         at = got.find(until, at + 1))
      ++seen;
    // Checked before reading again: once enough matches are in, another recv on a connection that
    // stays open would block until the timeout.
    if (!until.empty() && static_cast<int>(seen) >= times) return got;
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    // Zero is the server's close, a negative value an error or the timeout; either way the caller
    // gets what has arrived so far, possibly nothing.
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Sends raw bytes, reads the answer, and says how long it took.
std::string Exchange(int port, const std::string& request, double& seconds, bool halfClose = false) {
  const auto start = Clock::now();
  const int s = Connect(port);
  if (s < 0) return "";
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  // Ends the sending direction only; the answer can still be read from the same socket.
  if (halfClose) ::shutdown(s, SHUT_WR);
  // Stops at the blank line after the headers, so a connection that the server keeps open does not
  // add its timeout to the measured time.
  std::string answer = Receive(s, "\r\n\r\n");
  ::close(s);
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return answer;
}

// Runs one HttpService on its own thread for each test. Start is called by the test, not by SetUp,
// so that a test can pass its own limits.
class HttpServiceTest : public ::testing::Test {
 protected:
  void Start(HttpLimits limits = {}) {
    // Replaces whatever the caller set: every test here runs with a limit of 1000 bytes, and the
    // body sizes below are chosen around it.
    limits.maxRequestBytes = 1000;
    service_ = std::make_unique<HttpService>(limits);
    service_->Get("/health", [](const HttpRequest&) {
      HttpResponse r;
      r.body = "ok";
      return r;
    });
    // Echoes the raw body in brackets, then each part as name=content; with "(file)" before the
    // semicolon for an upload, so one string shows content, order and kind.
    service_->Post("/echo", [](const HttpRequest& r) {
      HttpResponse out;
      out.body = "[" + r.body + "]";
      for (const HttpPart& p : r.parts) out.body += p.name + "=" + p.content + (p.isFile ? "(file)" : "") + ";";
      return out;
    });
    // Binding happens before the thread starts, so port_ holds the chosen port by the time Start
    // returns.
    port_ = service_->Bind("127.0.0.1", 0);
    thread_ = std::thread([this] { service_->Run(); });
  }
  void TearDown() override {
    // A test that never got as far as creating the service has no thread to join. Otherwise Stop
    // must come before join, since the thread ends only when Run returns; a thread left unjoined
    // would end the program in its destructor.
    if (!service_) return;
    service_->Stop();
    thread_.join();
  }

  std::unique_ptr<HttpService> service_;
  std::thread thread_;
  int port_ = 0;
};

// The requests stop at the headers, and no announced body ever follows. A server that waited for
// one would exceed the one-second bound, so the timing check proves that the headers alone decided
// the answer.
TEST_F(HttpServiceTest, FramingFaultsAreAnsweredOnTheHeaders) {
  Start();
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"no Content-Length", "POST /echo HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 411"},
      {"negative", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400"},
      {"malformed", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", "HTTP/1.1 400"},
      {"over the limit", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413"},
      {"both framings", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double seconds = 0;
    const std::string answer = Exchange(port_, c.request, seconds);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
    EXPECT_LT(seconds, 1.0) << "answered only after a timeout";
  }
  // A chunked body says its size only as it comes: over the limit, it is answered 413 when it
  // ends; one that goes on past twice the limit is not waited for.
  {
    double seconds = 0;
    // Chunk sizes are hexadecimal: 5dc is 1500 bytes, over the limit of 1000 but under twice that.
    // The zero-size chunk ends the body, so the 413 can be sent.
    const std::string over = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5dc\r\n" +
                             std::string(1500, 'x') + "\r\n0\r\n\r\n";
    const std::string answer = Exchange(port_, over, seconds);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find("the request is larger than 1000 bytes"), std::string::npos) << answer;
    EXPECT_LT(seconds, 1.0);
    // Two chunks of 7d0, that is 2000 bytes each, make 4000, past twice the limit, and no final
    // chunk follows. The expected result is a close without any answer.
    const std::string endless = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" +
                                std::string(2000, 'x') + "\r\n7d0\r\n" + std::string(2000, 'x') + "\r\n";
    EXPECT_EQ(Exchange(port_, endless, seconds), "");
    EXPECT_LT(seconds, 1.0);
  }
  // A chunked body within the limit is read.
  const int s = Connect(port_);
  const std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  ::send(s, chunked.data(), chunked.size(), MSG_NOSIGNAL);
  // Waits for the echoed body instead of the end of the headers, as the body may come in a later
  // read.
  EXPECT_NE(Receive(s, "[abc]").find("[abc]"), std::string::npos);
  ::close(s);
}

// Every form of RFC 9112's message-length and header syntax rules that could let one reader take
// a request's body for a second request: each is either refused with 400 and the connection closed,
// or served once. Each request carries a second one where a smuggler would put it.
TEST_F(HttpServiceTest, MessageLengthAndHeaderRulesServeOnceOrRefuseAndClose) {
  Start();
  // Its answer has the body "ok", which no /echo answer here would give, so finding it shows that
  // these bytes were taken for a request of their own.
  const std::string smuggled = "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // Each entry in `headers` brings its own line end; the "\r\n" added here is the blank line that
  // closes the section, and the second request follows directly. "Connection: close" lets Receive
  // end at the server's close instead of at the timeout.
  auto post = [&](const std::string& headers) {
    return "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n" + smuggled;
  };
  enum Outcome { Refused, Once };
  // In "two lengths", the first value 0 would leave the trailing bytes as a new request, while the
  // second value covers them all as the body. Such disagreement has to end in a refusal; even two
  // equal lengths are refused.
  const struct {
    const char* name;
    std::string request;
    Outcome outcome;
  } cases[] = {
      {"two lengths", post("Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n"), Refused},
      {"the same length twice", post("Content-Length: 3\r\nContent-Length: 3\r\n"), Refused},
      {"a list of lengths", post("Content-Length: 3, 3\r\n"), Refused},
      {"a signed length", post("Content-Length: +3\r\n"), Refused},
      {"two encodings", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), Refused},
      {"length and encoding", post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"), Refused},
      {"space before the colon of a length", post("Content-Length : 3\r\n"), Refused},
      {"space before the colon", post("Content-Length: 0\r\nX-Note : a\r\n"), Refused},
      {"a name with a control character", post("Content-Length: 0\r\nX-No\x01te: a\r\n"), Refused},
      {"a bad chunk size", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled,
       Refused},
      {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n" + smuggled, Refused},
      {"a folded line", post("Content-Length: 0\r\nX-Note: a\r\n b\r\n"), Once},
      {"a NUL in a value", post("Content-Length: 0\r\nX-Note: a" + std::string(1, '\0') + "b\r\n"), Once},
      {"a plain request", post("Content-Length: 0\r\n"), Once},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = Connect(port_);
    ASSERT_GE(s, 0);
    ::send(s, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    const std::string answer = Receive(s);  // all of it, up to the server's close
    ::close(s);
    if (c.outcome == Refused) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
      // The search starts at index 1 to skip the first status line, so any match would be a second
      // answer on the same connection.
      EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << answer;
    }
    // Holds for both outcomes: after a refusal the rest of the input must be dropped, and after a
    // served request the connection must close before the trailing bytes are read as another.
    EXPECT_EQ(answer.find("\r\n\r\nok"), std::string::npos) << "the smuggled request was served: " << answer;
  }
}

// A target or header section over the service's limits is answered as JSON, as every error is.
TEST_F(HttpServiceTest, LongTargetsAndHeadersAreAnsweredAsJson) {
  Start();
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      {"header", "GET /health HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = Connect(port_);
    ::send(s, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    // Reads until the server closes, which takes in the JSON body as well as the headers.
    const std::string answer = Receive(s);
    ::close(s);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << answer.substr(0, 200);
    EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer.substr(0, 200);
  }
}

TEST_F(HttpServiceTest, PipelinedAndHalfClosedRequestsAreAnswered) {
  Start();
  const std::string get = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi";
  const int s = Connect(port_);
  // All three requests go out in one send, so the service must keep the bytes left over after each
  // request and go on from there.
  const std::string both = get + post + get;
  ::send(s, both.data(), both.size(), MSG_NOSIGNAL);
  // The third status line can only follow the complete second answer, so "[hi]" is already in the
  // text by then.
  const std::string answers = Receive(s, "HTTP/1.1 200", 3);
  ::close(s);
  EXPECT_NE(answers.find("[hi]"), std::string::npos) << answers;
  EXPECT_LT(answers.find("ok"), answers.find("[hi]")) << "answers out of order: " << answers;

  double seconds = 0;
  // The client has finished sending before it reads; the service must not take that end of input
  // for a client that has gone away.
  const std::string half = Exchange(port_, post, seconds, true);
  EXPECT_EQ(half.rfind("HTTP/1.1 200", 0), 0u) << half;
}

TEST_F(HttpServiceTest, MultipartPartsKeepTheirOrderAndKind) {
  Start();
  // The part "z" comes before "a", so a service that sorted parts by name would show up in the
  // echo. Only the second has a filename, which is what marks it as a file.
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"z\"\r\n\r\n1\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"a\"; filename=\"t.docx\"\r\nContent-Type: x/y\r\n\r\nPK\r\n"
      "--b--\r\n";
  const std::string request = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const int s = Connect(port_);
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string answer = Receive(s, "(file);");
  ::close(s);
  // The brackets are empty because a multipart body is handed over as parts and not as the raw
  // body.
  EXPECT_NE(answer.find("[]z=1;a=PK(file);"), std::string::npos) << answer;

  // The length is right, five bytes for "nope!", so the framing is valid and the 400 comes from
  // the missing boundary alone.
  const std::string broken = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                             "Content-Length: 5\r\n\r\nnope!";
  double seconds = 0;
  EXPECT_EQ(Exchange(port_, broken, seconds).rfind("HTTP/1.1 400", 0), 0u);
}

TEST_F(HttpServiceTest, IdleConnectionsHoldNoHandlerAndExcessIsRefused) {
  HttpLimits limits;
  limits.connections = 2;
  limits.maxConnections = 300;
  limits.maxClientConnections = 220;
  Start(limits);
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(Connect(port_));
    ASSERT_GE(idle.back(), 0);
    // Probes after 50, 100, 150 and 200 idle sockets; the last one is the 201st connection and
    // still below 220.
    if (i % 50 == 49) {
      double seconds = 0;
      const std::string answer = Exchange(port_, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", seconds);
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "with " << i + 1 << " idle: " << answer;
      EXPECT_LT(seconds, 1.0) << "with " << i + 1 << " idle";
    }
  }
  // Over the cap for one address: closed at once, without an answer.
  for (int i = 0; i < 30; ++i) idle.push_back(Connect(port_));
  double seconds = 0;
  // The 30 further sockets bring the attempts to 230, over the cap. The system can complete a
  // connect before the service turns it away, so the refusal shows as an empty answer and not as a
  // failed Connect.
  EXPECT_EQ(Exchange(port_, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", seconds), "");
  EXPECT_LT(seconds, 1.0);
  // The idle sockets stay open until here because closing them sooner would free places under the
  // cap.
  for (int s : idle) ::close(s);
}

}  // namespace
}  // namespace kestrane::server
