// Decoding of the envelope carried by a request packet.
#pragma once

#include <string>
#include <utility>

#include "zyn2.pb.h"

// Parses `msg` as a Header; the bool is true when the parse succeeded (the
// Header of a failed parse is not to be used). Any thread.
std::pair<orvex::zyn_wrapper::Header, bool> MsgToHeader(const std::string& msg);
