// Started processes: working folder, no inherited descriptors, no zombies.
#include "platform/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "error_of.h"
#include "loopback_server.h"

namespace fs = std::filesystem;

namespace {

// Polls for up to about 5 seconds (500 rounds of 10 ms) and then reports whether the file is
// there.
bool wait_for(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

TEST(StartProcess, CleanChildInItsFolder) {
  char templ[] = "/tmp/pax-os-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  // A descriptor opened this way survives an exec, so it would show up in the child unless
  // start_process closes it.
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  // The listing is written under another name and then moved, so "fds" appears only when complete.
  const auto started = pax::os::start_process(
      "/bin/sh", {"-c", "ls /proc/$$/fd > fds.tmp; mv fds.tmp fds; pwd > cwd"}, dir);
  EXPECT_TRUE(started) << paxtest::error_of(started);
  ASSERT_TRUE(wait_for(dir / "fds"));
  ASSERT_TRUE(wait_for(dir / "cwd"));
  // "cwd" has no such move: the shell creates it before pwd has written, so the content gets a
  // moment to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string fds = pax::testing::slurp(dir / "fds");
  EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(pax::testing::slurp(dir / "cwd"), dir.string() + "\n");
  // Nothing is left for this process to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  ::close(leaked);
  fs::remove_all(dir);
}

TEST(StartProcess, FailuresAreSystemErrors) {
  EXPECT_EQ(paxtest::error_of(pax::os::start_process("/no/such/program", {}, {})),
            "No such file or directory (os error 2)");
  EXPECT_EQ(paxtest::error_of(pax::os::start_process("/bin/sh", {}, "/no/such/folder")),
            "No such file or directory (os error 2)");
  // waitpid gives -1 when there are no children, so failed starts leave none behind either.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
