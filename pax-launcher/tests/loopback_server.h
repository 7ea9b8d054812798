// Test helper: the loopback HTTPS patch server (tls/patch_server.py) in a temporary
// folder, stopped and removed with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pax::testing {

class LoopbackServer {
 public:
  // Returns once the server has written its port file, or after 20 seconds without one. `cert`
  // names a .pem and .key pair in the test TLS folder.
  explicit LoopbackServer(const std::string& cert = "good") {
    // This must be a writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/pax-test-XXXXXX";
    tmp_ = ::mkdtemp(templ);
    root_ = tmp_ / "srv";
    std::filesystem::create_directories(root_);
    // The rules file is there before the server starts, so its path is valid from the first
    // request on.
    set_rules("{}");
    const std::string tls = PAX_TEST_TLS_DIR;
    std::vector<std::string> args = {"python3",     PAX_PATCH_SERVER,
                                     "--root",      root_.string(),
                                     "--cert",      tls + "/" + cert + ".pem",
                                     "--key",       tls + "/" + cert + ".key",
                                     "--port-file", (tmp_ / "port").string(),
                                     "--log",       (tmp_ / "log").string(),
                                     "--rules",     (tmp_ / "rules.json").string(),
                                     "--lifetime",  "120"};
    // These pointers refer to the strings in `args`, which must stay unchanged until the exec. The
    // list ends with a null pointer, as execvp requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // If the exec fails, the child leaves through _exit, so it runs none of the test program's
    // exit handlers.
    if (pid_ == 0) {
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(tmp_ / "port") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the port file never came, the read fails and port_ stays 0.
    std::ifstream(tmp_ / "port") >> port_;
  }
  ~LoopbackServer() {
    // The guard matters: after a failed fork pid_ is -1, and kill(-1) would signal every process
    // it may reach. The server is ended and reaped before its folder goes away.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
  }
  // A copy would kill the same process and delete the same folder a second time.
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& tmp() const { return tmp_; }

  // Serves `bytes` at URL path `url_path` (beginning with "/").
  void put(const std::string& url_path, const std::string& bytes) const {
    // The leading slash has to go, since joining an absolute path would replace root_ altogether.
    const auto file = root_ / url_path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Replaces the whole rule set, so earlier rules that are still wanted must be repeated.
  void set_rules(const std::string& json) const { std::ofstream(tmp_ / "rules.json") << json; }
  // The URL paths requested so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(tmp_ / "log");
    std::string method, path;
    while (in >> method >> path) out.push_back(path);
    return out;
  }

 private:
  std::filesystem::path tmp_;
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pax::testing
