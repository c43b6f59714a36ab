// zyn2_load_client: drives a server with a window of requests in flight and
// prints the rates and latencies it measured.
#include <iostream>
#include <string>

#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_options.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_report.h"

int main(int argc, char** argv) {
  using namespace orvex::zyn_wrapper::bench;
  LoadOptions options;
  bool help = false;
  std::string error;
  if (!ParseLoadOptions(argc, argv, &options, &help, &error)) {
    std::cerr << "zyn2_load_client: " << error << "\n";
    PrintLoadUsage(std::cerr);
    return 1;
  }
  if (help) {
    PrintLoadUsage(std::cout);
    return 0;
  }
  LoadClient client(options);
  LoadReport report;
  if (!client.Run(&report, &error)) {
    std::cerr << "zyn2_load_client: " << error << "\n";
    return 2;
  }
  PrintLoadReport(report, std::cout);
  return 0;
}
