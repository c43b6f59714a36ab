#ifndef ORVEX_ZYN_STANDIN_METADATA_H_
#define ORVEX_ZYN_STANDIN_METADATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "IOrvexZynStorage.h"

namespace orvex {
namespace zyn {
namespace standin {

// An owning metadata container: the one createMetadata hands out and the one
// results and storage events carry. One thread at a time.
class Metadata final : public IMetadata {
 public:
  struct Item {
    std::string key;
    std::string value;
    std::string author;
    int64_t revision = 0;
    int64_t updateTs = 0;
  };

  Metadata();
  Metadata(int64_t majorRevision, std::vector<Item> items);
  ~Metadata() override;
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  // Any container's content, in its order.
  static std::vector<Item> ItemsOf(const IMetadata& data);

  void setMajorRevision(const int64_t revision) override;
  int64_t getMajorRevision() const override;
  int setMetadataItem(const MetadataItem& item) override;
  void getMetadataItems(const MetadataItem** items, size_t* size) const override;
  void clearMetadata() override;
  void release() override;

 private:
  void RebuildViews();

  int64_t major_revision_;
  std::vector<Item> items_;
  std::vector<MetadataItem> views_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_METADATA_H_
