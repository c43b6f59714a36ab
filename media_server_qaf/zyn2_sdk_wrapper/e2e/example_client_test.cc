// The Python example client under examples/ against the real server binary:
// what the README promises a client developer works.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;

// The client waits at most 10 s per answer; this bounds the whole run.
constexpr char kClientTimeLimit[] = "timeout -k 5 60";

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ClientRun {
  int status = -1;
  std::string output;
};

ClientRun RunExampleClient(const std::string& port) {
  setenv("PYTHONPATH", ZYN2_PB_PYTHON_DIR, 1);
  const std::string command = std::string(kClientTimeLimit) + " " + ShellQuote(ZYN2_PYTHON3) + " " +
                              ShellQuote(ZYN2_EXAMPLE_CLIENT) + " --port " + ShellQuote(port) + " 2>&1";
  ClientRun run;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), out)) > 0) run.output.append(buf, n);
  run.status = pclose(out);
  return run;
}

TEST(ExampleClientTest, LogsInPublishesReceivesItsOwnMessageAndLogsOut) {
  ListeningServer server = StartOnFreePort({"--mode", "1"}, 10s);
  ASSERT_NE(server.port, 0) << server.process->Stderr();

  const ClientRun run = RunExampleClient(std::to_string(server.port));
  // A wait status of 0: the client exited with 0.
  ASSERT_EQ(run.status, 0) << run.output << "\nserver:\n" << server.process->Stderr();
  EXPECT_THAT(run.output, ::testing::HasSubstr("received b'hello from the example client' from example-user"));
  EXPECT_THAT(run.output, ::testing::EndsWith("logged out\n"));
}

// A port number past 65535 would reach the port it names modulo 65536: here
// the running server's, where the client would report success.
TEST(ExampleClientTest, APortThatIsNotOneIsABadArgument) {
  ListeningServer server = StartOnFreePort({"--mode", "1"}, 10s);
  ASSERT_NE(server.port, 0) << server.process->Stderr();
  for (const std::string& port : {std::string("abc"), std::to_string(server.port + 65536), std::string("65536"),
                                  std::string("-1")}) {
    SCOPED_TRACE(port);
    const ClientRun run = RunExampleClient(port);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.output;
    EXPECT_THAT(run.output, ::testing::StartsWith("usage: "));
    EXPECT_THAT(run.output, ::testing::HasSubstr("--port"));
  }
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
