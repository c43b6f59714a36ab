#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"

orvex::zyn::IZynClient* createOrvexZynClient() { return new orvex::zyn::standin::ZynClient(); }
