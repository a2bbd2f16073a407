#include "file_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "served_path.h"
#include "viewer_page.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHost = "127.0.0.1";

// How long a connection may wait for its next request, a request for its last header byte, and a
// write for the browser to take more: no client holds a thread for longer by sending nothing, or a
// header a byte at a time. A server told to stop does not wait for them (Connection::Readable).
constexpr int kKeepAliveMs = 5000;
constexpr int kRequestMs = 10000;
constexpr int kWriteMs = 10000;
// The most a request's line and headers may hold: this server never reads a body, so every byte
// a request sends it is of its head.
constexpr size_t kMostRequestHeadBytes = 64 * 1024;
constexpr size_t kRequestsPerConnection = 100;
// One thread for each open connection, up to this many; more wait for one of them to end, which the
// timeouts above bound.
constexpr size_t kMostConnectionThreads = 512;

using Clock = std::chrono::steady_clock;

// A connection's socket as the HTTP library reads and writes it, buffered, under the deadlines above.
class Connection : public httplib::Stream {
 public:
  Connection(socket_t s, const std::atomic<bool>& serverStopping) : sock(s), stopping(serverStopping) {}

  // Waits for the first byte of the next request; false when none comes in time or the server stops.
  bool AwaitRequest() {
    return at < held || (Readable(Clock::now() + std::chrono::milliseconds(kKeepAliveMs)) && Fill());
  }
  void BeginRequest() {
    deadline = Clock::now() + std::chrono::milliseconds(kRequestMs);
    taken = 0;
  }
  // After refusing a request whose body was not read: the answer goes out, and the connection stays
  // open for a second, so that closing it on unread bytes does not reset it before the client has
  // read the answer. The first bytes sent meanwhile are let go; after them nothing more is read, and
  // the client, its buffers full, stops sending.
  void LetGoUnread() {
    ::shutdown(sock, SHUT_WR);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    char sink[1 << 14];
    for (size_t dropped = 0; dropped < (size_t{1} << 18) && Poll(POLLIN, MsUntil(until));) {
      const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
      if (n <= 0) return;
      dropped += static_cast<size_t>(n);
    }
    while (MsUntil(until) > 0 && !Poll(POLLRDHUP, MsUntil(until))) {
    }
  }

  bool is_readable() const override { return at < held || Readable(deadline); }
  bool is_writable() const override { return Poll(POLLOUT, kWriteMs); }

  // Whether a read failed: the request's head came too slowly, grew too long or was cut off. The
  // library answers 400 to what it has, and the connection ends there.
  bool Failed() const { return failed; }

  ssize_t read(char* ptr, size_t size) override {
    if (at == held && (!Readable(deadline) || !Fill())) return failed = true, -1;
    const size_t n = std::min(size, held - at);
    if (taken + n > kMostRequestHeadBytes) return failed = true, -1;
    std::memcpy(ptr, buffer + at, n);
    at += n;
    taken += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!Poll(POLLOUT, kWriteMs)) return -1;
    for (;;) {
      const ssize_t n = ::send(sock, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  socket_t socket() const override { return sock; }

 private:
  static int MsUntil(Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60000));
  }
  bool Poll(short events, int ms) const {
    pollfd p{sock, events, 0};
    for (;;) {
      const int r = ::poll(&p, 1, ms);
      if (r >= 0 || errno != EINTR) return r > 0;
    }
  }
  // Whether a byte comes before until, looking in slices so that a server told to stop is not kept
  // waiting by a slow client.
  bool Readable(Clock::time_point until) const {
    for (int left = MsUntil(until); left > 0 && !stopping; left = MsUntil(until))
      if (Poll(POLLIN, std::min(left, 100))) return true;
    return false;
  }
  bool Fill() {
    for (;;) {
      const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n > 0) {
        at = 0;
        held = static_cast<size_t>(n);
        return true;
      }
      if (n == 0 || errno != EINTR) return false;
    }
  }
  void Address(bool local, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    ip.clear();
    port = 0;
    if ((local ? ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n)
               : ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &n)) != 0 ||
        a.ss_family != AF_INET)
      return;
    const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(a);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in.sin_port);
  }

  socket_t sock;
  const std::atomic<bool>& stopping;
  char buffer[4096];
  size_t at = 0, held = 0;
  size_t taken = 0;
  bool failed = false;
  Clock::time_point deadline = Clock::now();
};

// A thread for each connection, started when none is free, up to kMostConnectionThreads: an idle or
// slow connection never keeps a request of another waiting behind it.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> hold(mutex);
    jobs.push_back(std::move(fn));
    if (jobs.size() > idle && threads.size() < kMostConnectionThreads) threads.emplace_back([this] { Work(); });
    wake.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      ++idle;
      wake.wait(hold, [this] { return stopping || !jobs.empty(); });
      --idle;
      if (jobs.empty()) return;
      std::function<void()> fn = std::move(jobs.front());
      jobs.pop_front();
      hold.unlock();
      fn();
      hold.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  size_t idle = 0;
  bool stopping = false;
};

// What a request asked for beyond what the library keeps: its Range, taken from the library, which
// would answer it on its own (wrongly, for a file sent in pieces), and whether its connection must
// close after the answer (a body was announced and is not read). Each connection's requests are
// answered on its own thread, one at a time.
struct RequestExtras {
  std::string range;
  bool closeAfter = false;
  bool judged = false;  // RefuseOnItsHead has seen the request
};
thread_local RequestExtras extras;

// The library's server with each connection served here: its own loop would wait for a request's
// head as long as each byte of it kept coming, and answer a Range itself.
class FolderServer : public httplib::Server {
 public:
  // The library listens with a backlog of 5; a browser opening many connections at once would have
  // some refused and retried a second later.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
  std::atomic<bool> stopping{false};

 private:
  bool process_and_close_socket(socket_t sock) override {
    Connection c(sock, stopping);
    bool ok = true;
    for (size_t n = 0; n < kRequestsPerConnection && c.AwaitRequest(); ++n) {
      c.BeginRequest();
      extras = RequestExtras();
      bool closed = false;
      ok = process_request(c, n + 1 == kRequestsPerConnection, closed, [](httplib::Request& req) {
        extras.range = req.get_header_value("Range");
        if (req.has_header("If-Range")) extras.range.clear();  // no validator is sent, so none matches
        req.headers.erase("Range");
        req.ranges.clear();
      });
      if (extras.closeAfter) c.LetGoUnread();
      if (!ok || closed || extras.closeAfter || c.Failed()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// The folder's pages, by name.
std::vector<std::string> PagesOf(const fs::path& root) {
  std::vector<std::string> pages;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name[0] != '.' && it->path().extension() == ".html" && it->is_regular_file(ec)) pages.push_back(name);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string IndexPage(const fs::path& root) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Ossivane viewer pages</title></head>"
      "<body><h1>Viewer pages</h1><ul>\n";
  for (const std::string& page : PagesOf(root))
    html += "<li><a href=\"" + EscapeHtml(page) + "\">" + EscapeHtml(page) + "</a></li>\n";
  return html + "</ul></body></html>\n";
}

void Plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Whether a request announces a body: this server reads none, and refuses the request unread.
bool CarriesBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

// The refusals made on the request's head alone, before any body could be read; 0 when it may go on.
int RefuseOnItsHead(const httplib::Request& req, httplib::Response& res, const std::string& self) {
  extras.judged = true;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  const bool body = CarriesBody(req);
  if (body) {
    extras.closeAfter = true;
    res.set_header("Connection", "close");
  }
  if (!req.has_header("Host")) {
    Plain(res, 400, "the request has no Host header");
  } else if (const std::string host = req.get_header_value("Host");
             host != kHost + (":" + self) && host != "localhost:" + self) {
    Plain(res, 403, "this server answers requests for 127.0.0.1:" + self + " only");
  } else if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    Plain(res, 405, "the folder is served read-only");
  } else if (body) {
    Plain(res, 413, "this server takes no request body");
  } else {
    return 0;
  }
  return res.status;
}

// One range of bytes asked for by a Range header ("bytes=A-B", "bytes=A-", "bytes=-N"), as the part
// of a file of size bytes that it covers. Several ranges, another unit or a header that does not
// parse are answered with the whole file, as HTTP lets a server do.
struct ByteRange {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  uintmax_t first = 0, last = 0;
};
ByteRange RangeOf(const std::string& header, uintmax_t size) {
  ByteRange r;
  const std::string unit = "bytes=";
  if (header.size() <= unit.size() || header.compare(0, unit.size(), unit) != 0) return r;
  const std::string asked = header.substr(unit.size());
  const size_t dash = asked.find('-');
  if (dash == std::string::npos || asked.find_first_not_of("0123456789-") != std::string::npos ||
      asked.find('-', dash + 1) != std::string::npos)
    return r;
  const std::string a = asked.substr(0, dash), b = asked.substr(dash + 1);
  if ((a.empty() && b.empty()) || a.size() > 19 || b.size() > 19) return r;
  if (a.empty()) {  // the last N bytes
    const uintmax_t n = std::stoull(b);
    if (n == 0 || size == 0) return r.kind = ByteRange::Unsatisfiable, r;
    r.kind = ByteRange::Part;
    r.first = n >= size ? 0 : size - n;
    r.last = size - 1;
    return r;
  }
  r.first = std::stoull(a);
  const uintmax_t last = b.empty() ? UINTMAX_MAX : std::stoull(b);
  if (last < r.first) return ByteRange();  // not a valid range: ignored
  if (r.first >= size) return r.kind = ByteRange::Unsatisfiable, r;
  r.kind = ByteRange::Part;
  r.last = std::min(last, size - 1);
  return r;
}

// Answers with the file, or the one range of it asked for, read as the browser takes it: a large glb
// is never held whole.
void SendFile(const httplib::Request& req, httplib::Response& res, const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (ec || !*in) return Plain(res, 404, "no such file");
  res.set_header("Accept-Ranges", "bytes");
  const ByteRange range = req.method == "GET" ? RangeOf(extras.range, size) : ByteRange();
  if (range.kind == ByteRange::Unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return Plain(res, 416, "the range asked for lies past the end of the file");
  }
  uintmax_t first = 0, length = size;
  if (range.kind == ByteRange::Part) {
    first = range.first;
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                        "/" + std::to_string(size));
  }
  res.set_content_provider(static_cast<size_t>(length), MediaTypeOf(file),
                           [in, first](size_t offset, size_t want, httplib::DataSink& sink) {
                             char block[1 << 16];
                             in->clear();
                             in->seekg(static_cast<std::streamoff>(first + offset));
                             const size_t n = std::min(want, sizeof block);
                             in->read(block, static_cast<std::streamsize>(n));
                             const std::streamsize got = in->gcount();
                             if (got <= 0) return false;
                             return sink.write(block, static_cast<size_t>(got));
                           });
}

}  // namespace

bool ServeFolder(
    const std::string& folder, int port,
    const std::function<void(const std::string& address, const std::vector<std::string>& pages)>& listening,
    std::string& error) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root, ec)) {
    error = folder + ": " + (ec ? ec.message() : std::string("is not a folder"));
    return false;
  }

  // The signals that stop the server are taken by a thread of its own, which every thread the server
  // starts leaves them to.
  sigset_t stopSignals, before;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
  // A browser that goes away mid-answer must not end the program.
  struct sigaction ignore {
  }, pipeBefore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &pipeBefore);

  FolderServer server;
  server.new_task_queue = [] { return new ConnectionThreads(); };
  // Told to the browser in each answer's Keep-Alive header; the connection keeps to it.
  server.set_keep_alive_timeout(kKeepAliveMs / 1000);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  std::string self;
  server.set_pre_routing_handler([&self](const httplib::Request& req, httplib::Response& res) {
    return RefuseOnItsHead(req, res, self) != 0 ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that asks before it sends its body is refused the same way, and sends none.
  // The same answer is given again by the pre-routing handler when the request goes on, so it is
  // decided here on an answer of its own.
  server.set_expect_100_continue_handler([&self](const httplib::Request& req, httplib::Response& res) {
    httplib::Response refusal;
    const int refused = RefuseOnItsHead(req, refusal, self);
    if (refused == 0) return 100;
    res = refusal;
    return refused;
  });
  const auto answer = [&root](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") return res.set_content(IndexPage(root), "text/html; charset=utf-8");
    const ServedFile f = FindServedFile(root, req.path);
    if (f.status != 200) return Plain(res, f.status, f.why);
    SendFile(req, res, f.path);
  };
  server.Get(".*", answer);
  // The library refuses a Range it cannot parse with 416 before anything here sees the request; HTTP
  // has a server ignore a range unit it does not know, and one that does not parse may be ignored
  // too: such a request is judged and answered here as one without a Range. Where the library kept
  // part of the header, its own empty 416 stands.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [&self, answer](const httplib::Request& req, httplib::Response& res) {
        if (extras.judged || res.status != 416 || !req.ranges.empty())
          return httplib::Server::HandlerResponse::Unhandled;
        res.status = 200;
        if (RefuseOnItsHead(req, res, self) == 0) answer(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }));

  const int bound = port == 0 ? server.bind_to_any_port(kHost) : (server.bind_to_port(kHost, port) ? port : -1);
  if (bound < 0) {
    error = "cannot listen on " + std::string(kHost) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    return false;
  }
  server.WidenBacklog();
  self = std::to_string(bound);

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    const timespec slice{0, 100 * 1000 * 1000};
    while (!done) {
      if (sigtimedwait(&stopSignals, nullptr, &slice) < 0) continue;
      // A signal that comes before the server runs would find nothing to stop.
      while (!server.is_running() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      server.stopping = true;
      server.stop();
      return;
    }
  });
  std::thread announce([&] {
    while (!server.is_running() && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) listening("http://" + std::string(kHost) + ":" + self + "/", PagesOf(root));
  });
  const bool served = server.listen_after_bind();
  done = true;
  announce.join();
  stopper.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGPIPE, &pipeBefore, nullptr);
  if (!served) error = "the server on " + std::string(kHost) + ":" + self + " stopped: " + std::strerror(errno);
  return served;
}

}  // namespace app
