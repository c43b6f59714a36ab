/*
 * Searches a parsed protobuf message through reflection and returns the dotted path of the first
 * string field that holds a zero byte. FindIn walks the fields depth first in declaration order.
 * It recurses into set singular submessages and into every element of repeated ones, and it stops
 * at the first hit. Each recursive call writes into its own buffer, and the parent prefixes it
 * with its field name. TextFieldWithZeroByte only passes in an empty path and returns it, so a
 * clean message gives an empty string.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/zero_byte_text.h"

#include <cstring>

#include <google/protobuf/descriptor.h>

namespace orvex {
namespace zyn_wrapper {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool HasZeroByte(const std::string& text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

// Formats one element of a repeated field, for example userIds with index 1 gives "userIds[1]".
std::string Element(const FieldDescriptor* field, int index) {
  return field->name() + "[" + std::to_string(index) + "]";
}

// Appends the path below `msg` to `*path` and returns true when a text of
// `msg` holds a zero byte.
bool FindIn(const Message& msg, std::string* path) {
  const Descriptor* descriptor = msg.GetDescriptor();
  const Reflection* reflection = msg.GetReflection();
  // Reflection may copy a string into this buffer when it can't hand back a direct reference. One
  // buffer serves every field because each text is checked before the next read.
  std::string scratch;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      if (!field->is_repeated()) {
        if (!HasZeroByte(reflection->GetStringReference(msg, field, &scratch))) continue;
        *path += field->name();
        return true;
      }
      for (int j = 0; j < reflection->FieldSize(msg, field); ++j) {
        if (!HasZeroByte(reflection->GetRepeatedStringReference(msg, field, j, &scratch))) continue;
        *path += Element(field, j);
        return true;
      }
    } else if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
      if (!field->is_repeated()) {
        // An unset singular submessage can hold no text, so the walk does not descend into it.
        if (!reflection->HasField(msg, field)) continue;
        // The child search fills its own buffer, so a miss below leaves *path untouched for the
        // next field.
        std::string below;
        if (!FindIn(reflection->GetMessage(msg, field), &below)) continue;
        *path += field->name() + "." + below;
        return true;
      }
      for (int j = 0; j < reflection->FieldSize(msg, field); ++j) {
        std::string below;
        if (!FindIn(reflection->GetRepeatedMessage(msg, field, j), &below)) continue;
        *path += Element(field, j) + "." + below;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string TextFieldWithZeroByte(const Message& msg) {
  std::string path;
  FindIn(msg, &path);
  return path;
}

}  // namespace zyn_wrapper
}  // namespace orvex
