/*
 * Keeps a name-keyed map of long options, each tagged with its value type and bound to a caller
 * variable, and fills those variables from an argument vector. Every AddLongArgument overload goes
 * through InsertLongArgumentInternal. ParseArguments rebuilds a getopt option table from the map
 * on each call, so later registrations are seen. It then drives getopt_long_only, looks up each
 * matched name and hands the text to FillArgument, which converts it by its tag. PrintUsage walks
 * the same map, and ValueLabel supplies each placeholder. The global optind is set to 0 before a
 * scan and on every return.
 */
#include "media_server_library/base/argument_parser.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "media_server_library/logging/log.h"

namespace orvex {
namespace base {
namespace {

// Only text left after the number is refused: range is not checked, and the
// 32-bit types keep the low bits of the wider result.
template <typename Out, typename Convert>
bool ConvertInteger(const char* value, Out* out, Convert convert) {
  // On return, rest points just past the last character the conversion used. For an empty string
  // that is the string's own terminator, so "" is accepted as 0. "0x10" in base 10 stops at the
  // 'x' and is refused.
  char* rest = nullptr;
  const auto result = convert(value, &rest, 10);
  if (*rest != '\0') {
    LOG2(Error, "Invalid integer argument: %s", value);
    return false;
  }
  *out = static_cast<Out>(result);
  return true;
}

// Returns the placeholder printed after an option in the usage line. It is null for bool options,
// which take no value, so PrintUsage prints nothing after them.
const char* ValueLabel(PointerType type) {
  switch (type) {
    case kBool:
      return nullptr;
    case kInt32:
      return "INTEGER32";
    case kUInt32:
      return "UINTEGER32";
    case kInt64:
      return "INTEGER64";
    case kUInt64:
      return "UINTEGER64";
    case kDouble:
      return "DOUBLE";
    case kString:
      return "STRING";
    case kIPv4:
      return "ddd.ddd.ddd.ddd";
    case kMacAddr:
      return "xx:xx:xx:xx:xx:xx";
  }
  // Reached only for a tag outside the enumerators; this aborts the process.
  ORVEX_CHECK(!"unknown option type");
  return nullptr;
}

}  // namespace

// Each %hhu field goes into repr in text order. Like any sscanf call, the fields matched before a
// failure are already written; for example "1.2.3" sets three bytes and returns 3.
bool ParseIpv4(const char* text, Ipv4* out) {
  if (std::sscanf(text, "%hhu.%hhu.%hhu.%hhu", &out->repr[0], &out->repr[1], &out->repr[2],
                  &out->repr[3]) != 4) {
    LOG2(Error, "Illegal IP Format: %s", text);
    return false;
  }
  return true;
}

// A first field that is not hexadecimal, such as "zz", stops the scan at once. Five fields return
// 5; both cases are refused.
bool ParseMacAddress(const char* text, MacAddress* out) {
  unsigned char* b = out->addr_bytes;
  if (std::sscanf(text, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5]) != 6) {
    LOG2(Error, "Illegal ethernet physical address: %s", text);
    return false;
  }
  return true;
}

ArgumentParser::ArgumentParser() = default;

ArgumentParser::~ArgumentParser() = default;

// The tag and the union member set here must agree, because FillArgument and ValueLabel read only
// the member the tag names. Every overload below follows the same pattern.
bool ArgumentParser::AddLongArgument(const char* name, bool* value) {
  ArgumentRepr repr;
  repr.type = kBool;
  repr.bool_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, int32_t* value) {
  ArgumentRepr repr;
  repr.type = kInt32;
  repr.int32_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, uint32_t* value) {
  ArgumentRepr repr;
  repr.type = kUInt32;
  repr.uint32_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, int64_t* value) {
  ArgumentRepr repr;
  repr.type = kInt64;
  repr.int64_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, uint64_t* value) {
  ArgumentRepr repr;
  repr.type = kUInt64;
  repr.uint64_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, double* value) {
  ArgumentRepr repr;
  repr.type = kDouble;
  repr.double_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, std::string* value) {
  ArgumentRepr repr;
  repr.type = kString;
  repr.string_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, Ipv4* value) {
  ArgumentRepr repr;
  repr.type = kIPv4;
  repr.ipv4_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

bool ArgumentParser::AddLongArgument(const char* name, MacAddress* value) {
  ArgumentRepr repr;
  repr.type = kMacAddr;
  repr.addr_ptr = value;
  return InsertLongArgumentInternal(name, repr);
}

// The null check must come first, since building the std::string key from a null pointer is
// undefined. emplace never overwrites, so a duplicate name keeps its first binding.
bool ArgumentParser::InsertLongArgumentInternal(const char* name, const ArgumentRepr& repr) {
  if (name == nullptr) {
    LOG2(Error, "A full parameter should be supplied!");
    return false;
  }
  if (!long_args_.emplace(name, repr).second) {
    LOG2(Error, "{%s} has been occupied yet!", name);
    return false;
  }
  return true;
}

bool ArgumentParser::ParseArguments(int argc, char** argv) {
  std::vector<struct option> table;
  // One extra slot for the all-zero terminator entry that getopt_long_only needs to find the
  // table's end.
  table.reserve(long_args_.size() + 1);
  for (const auto& entry : long_args_) {
    // With no_argument, a bool given a value ("--verbose=1") makes the scanner return '?'.
    const int has_arg = entry.second.type == kBool ? no_argument : required_argument;
    // The name pointer borrows the map key's buffer, so the map must not change during the parse.
    // With flag null and val 0, each match returns 0 and stores the entry's position in index.
    table.push_back({entry.first.c_str(), has_arg, nullptr, 0});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // 0 rather than 1: glibc then drops whatever scan state an earlier caller
  // left behind (a half-read option cluster, the non-option bookkeeping).
  optind = 0;
  optarg = nullptr;

  int result = 0;
  int index = 0;
  // An empty short-option string means only long names match, with one or two dashes. The loop
  // ends at -1, once only non-options remain (GNU permutation moves stray words to the end). It
  // also ends at '?', which covers unknown or ambiguous names, a missing value, or a value given
  // to a bool.
  while ((result = getopt_long_only(argc, argv, "", table.data(), &index)) != -1 && result != '?') {
    if (result != 0) continue;
    const char* name = table[index].name;
    const ArgumentRepr& repr = long_args_.at(name);
    // A conversion failure ends the parse at once. Options handled earlier keep their stored
    // values.
    if (!FillArgument(name, repr, optarg)) {
      optind = 0;
      return false;
    }
  }

  // Read before the reset. After -1 it is the index of the first stray word in the reordered
  // vector. For {"--port","1","stray","--mode","2"}, mode is still set, and "stray" is reported.
  const int leftover = optind;
  optind = 0;
  // This test comes before the '?' check. So a '?' raised before the last word reports
  // argv[optind], the word after the rejected one: {"--bogus","--port","1"} gives optind 2, and
  // "--port" is logged.
  if (leftover < argc) {
    LOG2(Error, "Unrecognized option argument: %s", argv[leftover]);
    return false;
  }
  // Reached only when '?' came from the last word, so that word is argv[leftover - 1]. For
  // {"--mode","3","--port"} optind is 4 == argc, and "--port" is named.
  if (result == '?') {
    LOG2(Error, "Unregconized option argument %s", argv[leftover - 1]);
    return false;
  }
  return true;
}

// value is the optarg the scanner set. It is null for a bool, and non-null (possibly empty) for
// any matched option that takes a value.
bool ArgumentParser::FillArgument(const char* name, const ArgumentRepr& repr, const char* value) {
  // A bool option only switches its variable on; it takes no value.
  if (repr.type != kBool && value == nullptr) {
    LOG2(Error, "No argument available for %s", name);
    return false;
  }
  switch (repr.type) {
    case kBool:
      *repr.bool_ptr = true;
      return true;
    case kInt32:
      return ConvertInteger(value, repr.int32_ptr, std::strtol);
    case kUInt32:
      return ConvertInteger(value, repr.uint32_ptr, std::strtoul);
    case kInt64:
      return ConvertInteger(value, repr.int64_ptr, std::strtoll);
    case kUInt64:
      return ConvertInteger(value, repr.uint64_ptr, std::strtoull);
    // strtod follows the same rule as the integers: "" gives 0.0, while trailing text such as
    // "1.5x" is refused and the variable is left unchanged.
    case kDouble: {
      char* rest = nullptr;
      const double result = std::strtod(value, &rest);
      if (*rest != '\0') {
        LOG2(Error, "Invalid double argument: %s", value);
        return false;
      }
      *repr.double_ptr = result;
      return true;
    }
    case kString:
      *repr.string_ptr = value;
      return true;
    case kIPv4:
      return ParseIpv4(value, repr.ipv4_ptr);
    case kMacAddr:
      return ParseMacAddress(value, repr.addr_ptr);
  }
  // Reached only for a tag outside the enumerators; this aborts the process.
  ORVEX_CHECK(!"unknown option type");
  return false;
}

// Drops every binding without touching the bound variables, so any name can be registered again.
void ArgumentParser::Clear() { long_args_.clear(); }

// Options come out in the map's iteration order. Each one is followed by a space, so the line ends
// in a space before the newline.
void ArgumentParser::PrintUsage(const char* label, std::ostream& out) const {
  out << "Usage: \n  " << label << " ";
  for (const auto& entry : long_args_) {
    out << "--" << entry.first << " ";
    const char* value_label = ValueLabel(entry.second.type);
    if (value_label != nullptr) out << value_label << " ";
  }
  out << std::endl;
}

}  // namespace base
}  // namespace orvex
