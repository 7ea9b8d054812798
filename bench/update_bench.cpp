// The update engine's local side at scale: the local check over 20,000 cached,
// unchanged game files (no file is read), and a fresh install of many small files
// from a server on this machine (goal: linear in the file count).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patch.h"

#ifdef PAX_BENCH_TLS_DIR
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <unordered_map>

#include "sha.h"
#endif

namespace fs = std::filesystem;

namespace {

// Times the update engine on temporary folders: a check of files the cache already covers and, if
// PAX_BENCH_TLS_DIR is defined, whole installs over HTTPS. For the check, one loop writes the
// files and fills both the file list and the cache, so the three agree. For the install, a
// manifest and file bodies are built in memory and handed to a server on its own thread. The
// server must exist before the launcher configuration, which needs its port.
struct CachedFixture {
  fs::path game;
  std::vector<pax::FileEntry> files;
  pax::UpdateCache cache;

  explicit CachedFixture(int n) {
    char templ[] = "/tmp/pax-bench-XXXXXX";
    game = ::mkdtemp(templ);
    // Not the hash of the one-byte files. It only has to be equal in the list and the cache; a
    // file that was really hashed would not match.
    const std::string digest(64, 'a');
    for (int i = 0; i < n; ++i) {
      const std::string p =
          "data/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".pak";
      fs::create_directories((game / p).parent_path());
      std::ofstream(game / p) << "x";
      // The temporary stream above is closed at the end of its statement, so the size and time
      // read here are those of the finished file.
      const auto meta = *pax::os::file_meta(game / p);
      files.push_back({p, 1, digest});
      cache[p] = {meta.size, meta.mtime_s, digest};
    }
  }
  ~CachedFixture() { fs::remove_all(game); }
};

void BM_LocalCheckCached(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  CachedFixture fx(n);
  for (auto _ : st) {
    const auto check = pax::check_local_files(fx.game, fx.files, fx.cache);
    // A queued file would mean that the cached path was not what was measured.
    if (!check.fetch.empty()) st.SkipWithError("a cached file was queued");
    benchmark::DoNotOptimize(check);
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_LocalCheckCached)->Arg(20'000)->Unit(benchmark::kMillisecond);

#ifdef PAX_BENCH_TLS_DIR

// A minimal HTTPS/1.1 server on 127.0.0.1 answering GETs from memory, one keep-alive
// connection at a time: fast enough that the launcher's side is what is measured.
class MemoryServer {
 public:
  explicit MemoryServer(std::unordered_map<std::string, std::string> files)
      : files_(std::move(files)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    const std::string dir = PAX_BENCH_TLS_DIR;
    if (SSL_CTX_use_certificate_chain_file(ctx_, (dir + "/good.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, (dir + "/good.key").c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system picks a free one, and getsockname reads it back.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the context and the listening socket at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~MemoryServer() {
    // The thread sees the flag within about 50 ms when idle, but a connection in progress is
    // served until it ends. Socket and context are released only after the join, since the thread
    // uses them.
    stop_ = true;
    thread_.join();
    ::close(listen_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }
  void answer(SSL* ssl) {
    std::string in, out;
    char buf[16384];
    for (;;) {
      std::size_t end;
      // A request may arrive in pieces, so reading goes on until the blank line that ends its
      // headers. A closed or failed connection ends the exchange.
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t sp = in.find(' ');
      // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
      // which leaves the 2 characters "/a".
      const std::string path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
      // Removes only the request just parsed; bytes of a following one stay for the next round.
      in.erase(0, end + 4);
      const auto it = files_.find(path);
      if (it == files_.end()) {
        out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      } else {
        // The connection stays open, so the length is what tells the client where the body ends.
        out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
              "\r\n\r\n" + it->second;
      }
      if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) return;
    }
  }

  std::unordered_map<std::string, std::string> files_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A fresh install: an empty game folder, n files of 100 bytes in 100 folders.
void BM_FreshInstall(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  std::unordered_map<std::string, std::string> served;
  std::string manifest = R"({"version":"1","server":"s","files":[)";
  for (int i = 0; i < n; ++i) {
    const std::string p = "data/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".pak";
    std::string body(100, static_cast<char>('a' + i % 26));
    // Overwriting the start with the index keeps bodies distinct though the letters repeat every
    // 26 files: 0 and 26 both use 'a' but begin with "0" and "26". The length stays 100, as the
    // manifest states.
    body.replace(0, std::to_string(i).size(), std::to_string(i));
    manifest += (i ? "," : "") + std::string(R"({"p":")") + p + R"(","s":100,"h":")" +
                vel::digest_hex(vel::sha256(body)) + R"("})";
    // The move comes after the digest is taken, because it gives the body away.
    served["/patch/test/files/" + p] = std::move(body);
  }
  served["/patch/test/manifest.json"] = manifest + "]}";
  MemoryServer server(std::move(served));

  char templ[] = "/tmp/pax-bench-XXXXXX";
  const fs::path app = ::mkdtemp(templ);
  const pax::LauncherConfig config{"https://127.0.0.1:" + std::to_string(server.port()) + "/patch",
                                   "test", app};
  for (auto _ : st) {
    // Clearing the last install and making a new state are not timed, and every iteration starts
    // without a game folder.
    st.PauseTiming();
    fs::remove_all(app / "game");
    const auto state = pax::make_shared_state();
    st.ResumeTiming();
    const auto run = pax::run_update(config, state);
    if (!run) st.SkipWithError(run.error().c_str());
  }
  fs::remove_all(app);
  st.SetItemsProcessed(st.iterations() * n);
  st.SetComplexityN(n);
}
// Each size is four times the one before, which gives the linear fit a wide range. The iteration
// count is fixed because each one is a complete install.
BENCHMARK(BM_FreshInstall)
    ->Arg(1'000)
    ->Arg(4'000)
    ->Arg(16'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

#endif

}  // namespace
