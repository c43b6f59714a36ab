// PROVISIONAL: the stand-in SDK lands with its own change.
extern "C" __attribute__((visibility("default"))) void* createOrvexZynClient() { return nullptr; }
