// The Python example client under examples/ against the real server binary:
// what the README promises a client developer works.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

ClientRun RunExampleClient(uint16_t port) {
  setenv("PYTHONPATH", ZYN2_PB_PYTHON_DIR, 1);
  const std::string command = std::string(kClientTimeLimit) + " " + ShellQuote(ZYN2_PYTHON3) + " " +
                              ShellQuote(ZYN2_EXAMPLE_CLIENT) + " --port " + std::to_string(port) + " 2>&1";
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

  const ClientRun run = RunExampleClient(server.port);
  // A wait status of 0: the client exited with 0.
  ASSERT_EQ(run.status, 0) << run.output << "\nserver:\n" << server.process->Stderr();
  EXPECT_THAT(run.output, ::testing::HasSubstr("received b'hello from the example client' from example-user"));
  EXPECT_THAT(run.output, ::testing::EndsWith("logged out\n"));
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
