#include "workbook/bytechannel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tabulon {

namespace {

class ChannelStream : public InputStream {
 public:
  explicit ChannelStream(ByteChannel& channel) : channel_(channel) {}
  ~ChannelStream() override { channel_.leave(); }
  int32_t read(char* dst, int32_t n) override { return channel_.read(dst, n); }

 private:
  ByteChannel& channel_;
};

}  // namespace

ByteChannel::ByteChannel(size_t chunkBytes, size_t chunks)
    : chunkBytes_(chunkBytes), maxChunks_(std::max<size_t>(chunks, 2)) {}

void ByteChannel::write(const char* data, size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (n > 0 && !left_) {
    if (!filling_.bytes) {
      if (free_.empty() && allocated_ < maxChunks_) {
        // Buffers are made as the bytes come, so a short entry takes one.
        free_.push_back(Chunk{std::unique_ptr<char[]>(new char[chunkBytes_]), 0});
        ++allocated_;
      }
      changed_.wait(lock, [this] { return left_ || !free_.empty(); });
      if (left_) break;
      filling_ = std::move(free_.back());
      free_.pop_back();
      filling_.size = 0;
    }
    const size_t k = std::min(n, chunkBytes_ - filling_.size);
    std::memcpy(filling_.bytes.get() + filling_.size, data, k);
    filling_.size += k;
    data += k;
    n -= k;
    if (filling_.size == chunkBytes_) flushLocked();
  }
}

void ByteChannel::flushLocked() {
  if (filling_.bytes && filling_.size > 0) {
    full_.push_back(std::move(filling_));
    changed_.notify_all();
  }
  filling_ = Chunk();
}

void ByteChannel::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  flushLocked();
  closed_ = true;
  changed_.notify_all();
}

void ByteChannel::fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  changed_.notify_all();
}

int32_t ByteChannel::read(char* dst, int32_t n) {
  if (n <= 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!reading_.bytes || readAt_ == reading_.size) {
    if (reading_.bytes) free_.push_back(std::move(reading_));
    reading_ = Chunk();
    changed_.notify_all();
    changed_.wait(lock, [this] { return !full_.empty() || closed_ || failed_; });
    if (failed_) throw ChannelFailed();
    if (full_.empty()) return 0;
    reading_ = std::move(full_.front());
    full_.pop_front();
    readAt_ = 0;
  }
  const size_t k = std::min(static_cast<size_t>(n), reading_.size - readAt_);
  std::memcpy(dst, reading_.bytes.get() + readAt_, k);
  readAt_ += k;
  return static_cast<int32_t>(k);
}

void ByteChannel::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ = true;
  // Nothing more passes through: the buffers go now, not with the channel.
  full_.clear();
  free_.clear();
  filling_ = Chunk();
  reading_ = Chunk();
  changed_.notify_all();
}

std::unique_ptr<InputStream> ByteChannel::reader() {
  return std::make_unique<ChannelStream>(*this);
}

}  // namespace tabulon
