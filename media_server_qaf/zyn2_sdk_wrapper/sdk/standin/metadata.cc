/*
 * Implements an owning IMetadata. items_ owns every string, and views_ holds SDK records whose
 * pointers point into items_. The views are rebuilt after each change, so getMetadataItems returns
 * records that match the items. An empty container has major revision -1.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/metadata.h"

#include <utility>

namespace orvex {
namespace zyn {
namespace standin {
namespace {

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

Metadata::Metadata() : major_revision_(-1) {}

Metadata::Metadata(int64_t majorRevision, std::vector<Item> items)
    : major_revision_(majorRevision), items_(std::move(items)) {
  RebuildViews();
}

Metadata::~Metadata() = default;

std::vector<Metadata::Item> Metadata::ItemsOf(const IMetadata& data) {
  const MetadataItem* items = nullptr;
  size_t size = 0;
  data.getMetadataItems(&items, &size);
  std::vector<Item> copy;
  // A container that reports no array yields an empty copy, whatever size it gave.
  if (items == nullptr) return copy;
  for (size_t i = 0; i < size; ++i) {
    copy.push_back(Item{TextOrEmpty(items[i].key), TextOrEmpty(items[i].value),
                        TextOrEmpty(items[i].authorUserId), items[i].revision, items[i].updateTs});
  }
  return copy;
}

void Metadata::setMajorRevision(const int64_t revision) { major_revision_ = revision; }

int64_t Metadata::getMajorRevision() const { return major_revision_; }

int Metadata::setMetadataItem(const MetadataItem& item) {
  // A null or empty key is refused and nothing changes; a null value or author is stored as empty.
  if (item.key == nullptr || *item.key == '\0') return ZYN_REFUSAL_INVALID_ARGUMENT;
  Item copy{item.key, TextOrEmpty(item.value), TextOrEmpty(item.authorUserId), item.revision,
            item.updateTs};
  bool replaced = false;
  // A key already present is overwritten in place and keeps its position: setting a, b, then a
  // again leaves the order a, b.
  for (Item& existing : items_) {
    if (existing.key == copy.key) {
      existing = std::move(copy);
      replaced = true;
      break;
    }
  }
  if (!replaced) items_.push_back(std::move(copy));
  // Rebuilt after every change, because push_back may reallocate items_ and move the strings,
  // which would leave old views dangling.
  RebuildViews();
  return 0;
}

void Metadata::getMetadataItems(const MetadataItem** items, size_t* size) const {
  // No items yields a null pointer and size 0.
  if (items != nullptr) *items = views_.empty() ? nullptr : views_.data();
  if (size != nullptr) *size = views_.size();
}

void Metadata::clearMetadata() {
  major_revision_ = -1;
  items_.clear();
  RebuildViews();
}

// The object deletes itself, so the caller must not use it afterwards.
void Metadata::release() { delete this; }

// Views point into items_, so they follow every change of it.
void Metadata::RebuildViews() {
  views_.clear();
  for (const Item& item : items_) {
    MetadataItem view;
    view.key = item.key.c_str();
    view.value = item.value.c_str();
    view.authorUserId = item.author.c_str();
    view.revision = item.revision;
    view.updateTs = item.updateTs;
    views_.push_back(view);
  }
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
