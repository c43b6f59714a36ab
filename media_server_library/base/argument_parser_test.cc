/*
 * Tests the parser through a fixture that binds one variable of each type. A table of argument
 * vectors each gives the expected result, the single error line on failure and the values written.
 * Further tests cover registration rules, usage text for each type, reset of the scanner's global
 * state between parses, and the byte order of a parsed IPv4 address. Every parse checks that
 * optind is back to 0 afterwards.
 */
#include "media_server_library/base/argument_parser.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"

namespace orvex {
namespace base {
namespace {

// A mutable argument vector, as main receives it; the scanner reorders it.
class Argv {
 public:
  // "prog" fills argv[0], which the scanner skips. ptrs_ points into each string's buffer; words_
  // is not resized after this, so those pointers stay valid. The trailing nullptr matches
  // argv[argc] of a real main.
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "prog");
    for (auto& w : words_) ptrs_.push_back(&w[0]);
    ptrs_.push_back(nullptr);
  }
  // Counts the words including "prog" but not the trailing null.
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

// Keeps only Error-severity texts, so expectations ignore the Debug and Warn lines that parsing
// may also log.
std::vector<std::string> ErrorLines(const logging::ScopedLogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.Lines())
    if (line.severity == logging::kError) out.push_back(line.text);
  return out;
}

// Non-zero defaults (5, 0.5, "init") let a check tell an untouched variable from one the parse
// set, even to 0.
struct Vars {
  bool verbose = false;
  int32_t mode = 5;
  uint32_t count = 5;
  int64_t big = 5;
  uint64_t ubig = 5;
  double ratio = 0.5;
  std::string port = "init";
  Ipv4 addr{};
  MacAddress mac{};
};

class ArgumentParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parser_.AddLongArgument("verbose", &vars_.verbose));
    ASSERT_TRUE(parser_.AddLongArgument("mode", &vars_.mode));
    ASSERT_TRUE(parser_.AddLongArgument("count", &vars_.count));
    ASSERT_TRUE(parser_.AddLongArgument("big", &vars_.big));
    ASSERT_TRUE(parser_.AddLongArgument("ubig", &vars_.ubig));
    ASSERT_TRUE(parser_.AddLongArgument("ratio", &vars_.ratio));
    ASSERT_TRUE(parser_.AddLongArgument("port", &vars_.port));
    ASSERT_TRUE(parser_.AddLongArgument("addr", &vars_.addr));
    ASSERT_TRUE(parser_.AddLongArgument("mac", &vars_.mac));
  }

  Vars vars_;
  ArgumentParser parser_;
};

struct ParseCase {
  const char* title;
  std::vector<std::string> words;
  bool ok;
  // Each failing case must log exactly this one Error line and no other.
  std::string error;  // the one ERROR line of a failed parse
  std::function<void(const Vars&)> check;
};

TEST_F(ArgumentParserTest, ParseTable) {
  const ParseCase cases[] = {
      {"every type",
       {"--verbose", "--mode", "-7", "--count", "42", "--big", "-9000000000", "--ubig",
        "18446744073709551615", "--ratio=2.5", "--port", "4001", "--addr", "10.1.2.3", "--mac",
        "0a:1B:c:DD:e:ff"},
       true, "",
       [](const Vars& v) {
         EXPECT_TRUE(v.verbose);
         EXPECT_EQ(-7, v.mode);
         EXPECT_EQ(42u, v.count);
         EXPECT_EQ(-9000000000LL, v.big);
         // strtoull reaches the full uint64 maximum from its decimal text.
         EXPECT_EQ(std::numeric_limits<uint64_t>::max(), v.ubig);
         EXPECT_DOUBLE_EQ(2.5, v.ratio);
         EXPECT_EQ("4001", v.port);
         EXPECT_EQ(htonl(0x0a010203), v.addr.ip);
         // "0a:1B:c:DD:e:ff" mixes one- and two-digit fields and both letter cases.
         const unsigned char mac[6] = {0x0a, 0x1b, 0x0c, 0xdd, 0x0e, 0xff};
         EXPECT_EQ(0, memcmp(mac, v.mac.addr_bytes, 6));
       }},
      {"nothing given keeps the initial values", {}, true, "",
       [](const Vars& v) {
         // With no words, the scan returns -1 at once and optind equals argc, so nothing is
         // written and the parse succeeds.
         EXPECT_FALSE(v.verbose);
         EXPECT_EQ(5, v.mode);
         EXPECT_EQ("init", v.port);
       }},
      {"bool with a value", {"--verbose=1"}, false, "Unregconized option argument --verbose=1",
       [](const Vars& v) { EXPECT_FALSE(v.verbose); }},
      {"empty int converts to 0", {"--mode="}, true, "",
       [](const Vars& v) { EXPECT_EQ(0, v.mode); }},
      {"empty double converts to 0", {"--ratio="}, true, "",
       [](const Vars& v) { EXPECT_EQ(0.0, v.ratio); }},
      {"text after the number", {"--mode", "12abc"}, false, "Invalid integer argument: 12abc",
       [](const Vars& v) { EXPECT_EQ(5, v.mode); }},
      {"text after the double", {"--ratio=1.5x"}, false, "Invalid double argument: 1.5x",
       [](const Vars& v) { EXPECT_EQ(0.5, v.ratio); }},
      {"int32 keeps the low 32 bits", {"--mode", "4294967297"}, true, "",
       [](const Vars& v) { EXPECT_EQ(1, v.mode); }},
      {"minus one in an unsigned type", {"--count=-1", "--ubig=-1"}, true, "",
       [](const Vars& v) {
         // strtoul and strtoull negate the parsed 1 in their own type, so "-1" stores each type's
         // maximum.
         EXPECT_EQ(std::numeric_limits<uint32_t>::max(), v.count);
         EXPECT_EQ(std::numeric_limits<uint64_t>::max(), v.ubig);
       }},
      {"leading blank and sign", {"--big= +12"}, true, "",
       [](const Vars& v) { EXPECT_EQ(12, v.big); }},
      {"hexadecimal is not an integer", {"--count=0x10"}, false, "Invalid integer argument: 0x10",
       nullptr},
      {"missing value at the end", {"--mode", "3", "--port"}, false,
       "Unregconized option argument --port",
       [](const Vars& v) { EXPECT_EQ(3, v.mode); }},
      {"unknown option in the middle", {"--bogus", "--port", "1"}, false,
       "Unrecognized option argument: --port",
       [](const Vars& v) { EXPECT_EQ("init", v.port); }},
      {"unknown option at the end", {"--port", "1", "--bogus"}, false,
       "Unregconized option argument --bogus",
       [](const Vars& v) { EXPECT_EQ("1", v.port); }},
      {"stray word first", {"stray", "--port", "1"}, false, "Unrecognized option argument: stray",
       [](const Vars& v) { EXPECT_EQ("1", v.port); }},
      {"stray word last", {"--port", "1", "stray"}, false, "Unrecognized option argument: stray",
       nullptr},
      {"stray word in the middle", {"--port", "1", "stray", "--mode", "2"}, false,
       "Unrecognized option argument: stray",
       [](const Vars& v) { EXPECT_EQ(2, v.mode); }},
      {"one dash", {"-port", "7", "-mode=3", "-verbose"}, true, "",
       [](const Vars& v) {
         // getopt_long_only takes "-port" and "-mode=3" as long options because no short options
         // exist.
         EXPECT_EQ("7", v.port);
         EXPECT_EQ(3, v.mode);
         EXPECT_TRUE(v.verbose);
       }},
      {"unambiguous prefixes", {"--po", "8", "--rat=1.25", "-ub", "9"}, true, "",
       [](const Vars& v) {
         // "po", "rat" and "ub" each begin exactly one name. "--m" begins both mode and mac, so it
         // gets '?', and with optind 2 < argc 3 the error names "1".
         EXPECT_EQ("8", v.port);
         EXPECT_DOUBLE_EQ(1.25, v.ratio);
         EXPECT_EQ(9u, v.ubig);
       }},
      {"ambiguous prefix", {"--m", "1"}, false, "Unrecognized option argument: 1", nullptr},
      {"value with an equals sign", {"--port=a=b"}, true, "",
       [](const Vars& v) { EXPECT_EQ("a=b", v.port); }},
      {"IPv4 with three numbers", {"--addr", "1.2.3"}, false, "Illegal IP Format: 1.2.3", nullptr},
      {"IPv4 followed by text", {"--addr=192.168.0.1junk"}, true, "",
       [](const Vars& v) {
         // Scanning stops after the fourth number, so the trailing "junk" is ignored.
         const unsigned char want[4] = {192, 168, 0, 1};
         EXPECT_EQ(0, memcmp(want, v.addr.repr, 4));
       }},
      {"MAC with five fields", {"--mac", "0:1:2:3:4"}, false,
       "Illegal ethernet physical address: 0:1:2:3:4", nullptr},
      {"MAC mixed case and widths", {"--mac=A:bc:0D:e:FF:1"}, true, "",
       [](const Vars& v) {
         const unsigned char want[6] = {0x0a, 0xbc, 0x0d, 0x0e, 0xff, 0x01};
         EXPECT_EQ(0, memcmp(want, v.mac.addr_bytes, 6));
       }},
      {"MAC with letters outside hex", {"--mac", "zz:1:2:3:4:5"}, false,
       "Illegal ethernet physical address: zz:1:2:3:4:5", nullptr},
  };

  // Every case reuses the same parser and bindings, which also checks that one parse leaves
  // nothing behind for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    vars_ = Vars();
    Argv argv(c.words);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(c.ok, parser_.ParseArguments(argv.argc(), argv.argv()));
    // Every exit path of ParseArguments, success or failure, must leave optind at 0.
    EXPECT_EQ(0, optind);
    if (c.ok) {
      EXPECT_TRUE(ErrorLines(capture).empty());
    } else {
      EXPECT_EQ(std::vector<std::string>{c.error}, ErrorLines(capture));
    }
    if (c.check) c.check(vars_);
  }
}

// A scan left half-way by other code must not leak into the next parse.
TEST_F(ArgumentParserTest, StartsAfreshAfterAnotherScan) {
  // Writable arrays, because getopt may reorder or read through argv.
  char w0[] = "other", w1[] = "-ab";
  char* other[] = {w0, w1, nullptr};
  optind = 0;
  // Returning 'a' leaves the scanner inside the "-ab" cluster, with 'b' still pending.
  ASSERT_EQ('a', getopt(2, other, "ab"));

  Argv argv({"--port", "9"});
  EXPECT_TRUE(parser_.ParseArguments(argv.argc(), argv.argv()));
  EXPECT_EQ("9", vars_.port);

  // The failure path must reset the scanner too; the parse after it has to succeed.
  Argv failing({"--bogus"});
  EXPECT_FALSE(parser_.ParseArguments(failing.argc(), failing.argv()));
  Argv again({"--mode", "4"});
  EXPECT_TRUE(parser_.ParseArguments(again.argc(), again.argv()));
  EXPECT_EQ(4, vars_.mode);
}

TEST(ArgumentParserRegistryTest, RegistrationRules) {
  ArgumentParser parser;
  int32_t first = 1, second = 2;
  logging::ScopedLogCapture capture;
  EXPECT_TRUE(parser.AddLongArgument("mode", &first));
  EXPECT_FALSE(parser.AddLongArgument("mode", &second));
  EXPECT_FALSE(parser.AddLongArgument(nullptr, &second));
  EXPECT_EQ((std::vector<std::string>{"{mode} has been occupied yet!",
                                      "A full parameter should be supplied!"}),
            ErrorLines(capture));

  Argv argv({"--mode", "9"});
  EXPECT_TRUE(parser.ParseArguments(argv.argc(), argv.argv()));
  EXPECT_EQ(9, first);
  EXPECT_EQ(2, second);

  // After Clear the same name binds to a different variable, and usage lists only that one option.
  parser.Clear();
  EXPECT_TRUE(parser.AddLongArgument("mode", &second));
  std::ostringstream usage;
  parser.PrintUsage("x", usage);
  // Exact text, including the space after the label, the space after each option and the trailing
  // newline.
  EXPECT_EQ("Usage: \n  x --mode INTEGER32 \n", usage.str());
}

TEST(ArgumentParserUsageTest, EachTypeLabel) {
  bool b;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  double d;
  std::string s;
  Ipv4 ip;
  MacAddress mac;
  struct Case {
    std::function<bool(ArgumentParser&)> add;
    const char* text;
  } cases[] = {
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &b); }, "--opt "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &i32); }, "--opt INTEGER32 "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &u32); }, "--opt UINTEGER32 "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &i64); }, "--opt INTEGER64 "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &u64); }, "--opt UINTEGER64 "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &d); }, "--opt DOUBLE "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &s); }, "--opt STRING "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &ip); },
       "--opt ddd.ddd.ddd.ddd "},
      {[&](ArgumentParser& p) { return p.AddLongArgument("opt", &mac); },
       "--opt xx:xx:xx:xx:xx:xx "},
  };
  // A fresh parser for each case, since every case registers the same name "opt".
  for (const auto& c : cases) {
    ArgumentParser parser;
    ASSERT_TRUE(c.add(parser));
    std::ostringstream out;
    parser.PrintUsage("prog", out);
    EXPECT_EQ(std::string("Usage: \n  prog ") + c.text + "\n", out.str());
  }
}

TEST(ArgumentParserUsageTest, ServerOptions) {
  ArgumentParser parser;
  std::string port = "4001";
  int32_t mode = 0;
  ASSERT_TRUE(parser.AddLongArgument("port", &port));
  ASSERT_TRUE(parser.AddLongArgument("mode", &mode));
  std::ostringstream out;
  parser.PrintUsage("zyn2 sdk wrapper", out);
  // The option order is the registry's hash order.
  const std::string head = "Usage: \n  zyn2 sdk wrapper ";
  const std::string p = "--port STRING ", m = "--mode INTEGER32 ";
  // Both orders are accepted because an unordered_map's iteration order is not specified.
  EXPECT_TRUE(out.str() == head + p + m + "\n" || out.str() == head + m + p + "\n") << out.str();

  ArgumentParser empty;
  std::ostringstream bare;
  empty.PrintUsage("zyn2 sdk wrapper", bare);
  // With no options, only the label line with its trailing space is printed.
  EXPECT_EQ(head + "\n", bare.str());
}

TEST(Ipv4Test, NetworkByteOrder) {
  Ipv4 ip{};
  ASSERT_TRUE(ParseIpv4("127.0.0.1", &ip));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), ip.ip);
}

}  // namespace
}  // namespace base
}  // namespace orvex
