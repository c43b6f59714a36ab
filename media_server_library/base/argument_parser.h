// Typed registry of long command-line options over getopt_long_only. Each
// option is bound to a caller-owned variable that the parse writes into.
//
// Thread contract: not thread-safe. The system scanner keeps global state
// (optind, optarg) and reorders the argument vector, so parse once, on the main
// thread, before other threads exist.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>

#include "media_server_library/base/cpp_feature.h"

namespace orvex {
namespace base {

enum PointerType : uint32_t {
  kBool = 0,
  kInt32 = 1,
  kUInt32 = 2,
  kInt64 = 3,
  kUInt64 = 4,
  kDouble = 5,
  kString = 6,
  kIPv4 = 7,
  kMacAddr = 8,
};

// The dotted quad in text order, so `ip` holds the address in network byte order.
union Ipv4 {
  uint32_t ip;
  unsigned char repr[4];
};

struct MacAddress {
  unsigned char addr_bytes[6];
};

// Any thread. Parses "a.b.c.d"; text after the fourth number is ignored.
bool ParseIpv4(const char* text, Ipv4* out);
// Any thread. Parses six hexadecimal fields of one or two digits separated by ':'.
bool ParseMacAddress(const char* text, MacAddress* out);

class ArgumentParser : public NonCopyOrMovable {
 public:
  struct ArgumentRepr {
    PointerType type;
    union {
      bool* bool_ptr;
      int32_t* int32_ptr;
      uint32_t* uint32_ptr;
      int64_t* int64_ptr;
      uint64_t* uint64_ptr;
      double* double_ptr;
      std::string* string_ptr;
      Ipv4* ipv4_ptr;
      MacAddress* addr_ptr;
    };
  };

  ArgumentParser();
  ~ArgumentParser();

  // Binds option `name` to the variable, which must outlive the parse. False
  // (with an ERROR line) for a null or already registered name.
  bool AddLongArgument(const char* name, bool* value);
  bool AddLongArgument(const char* name, int32_t* value);
  bool AddLongArgument(const char* name, uint32_t* value);
  bool AddLongArgument(const char* name, int64_t* value);
  bool AddLongArgument(const char* name, uint64_t* value);
  bool AddLongArgument(const char* name, double* value);
  bool AddLongArgument(const char* name, std::string* value);
  bool AddLongArgument(const char* name, Ipv4* value);
  bool AddLongArgument(const char* name, MacAddress* value);

  // True when every word was consumed and every value converted. Values of
  // options handled before a failure stay stored.
  bool ParseArguments(int argc, char** argv);

  void Clear();

  // Two lines: "Usage: ", then the label and every option with its value label.
  void PrintUsage(const char* label, std::ostream& out) const;

 private:
  bool InsertLongArgumentInternal(const char* name, const ArgumentRepr& repr);
  static bool FillArgument(const char* name, const ArgumentRepr& repr, const char* value);

  std::unordered_map<std::string, ArgumentRepr> long_args_;
};

}  // namespace base
}  // namespace orvex
