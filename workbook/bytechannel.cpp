/*
 * Passes bytes from a writer thread to a reader thread in buffers borrowed from a shared
 * ChunkPool. The writer fills filling_ and queues each full buffer on full_. The reader takes
 * queued buffers into reading_ and hands each back to the pool once it is read dry. held_ counts
 * the buffers out, so the writer waits at maxChunks_. All state is guarded by mutex_, and every
 * change is signalled on changed_.
 */
#include "workbook/bytechannel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tabulon {

namespace {

class ChannelStream : public InputStream {
 public:
  explicit ChannelStream(ByteChannel& channel) : channel_(channel) {}
  // Destroying the stream is the reader's leave, so a writer blocked waiting for room wakes and
  // stops.
  ~ChannelStream() override { channel_.leave(); }
  int32_t read(char* dst, int32_t n) override { return channel_.read(dst, n); }

 private:
  ByteChannel& channel_;
};

}  // namespace

std::unique_ptr<char[]> ChunkPool::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  // made_ counts buffers ever allocated; once it reaches maxChunks_ a caller waits until give
  // returns one.
  given_.wait(lock, [this] { return !free_.empty() || made_ < maxChunks_; });
  if (!free_.empty()) {
    std::unique_ptr<char[]> bytes = std::move(free_.back());
    free_.pop_back();
    return bytes;
  }
  ++made_;
  // The allocation runs unlocked so other takers and givers are not held up by it.
  lock.unlock();
  return std::make_unique_for_overwrite<char[]>(chunkBytes_);
}

void ChunkPool::give(std::unique_ptr<char[]> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(bytes));
  }
  given_.notify_one();
}

ByteChannel::ByteChannel(ChunkPool& pool, size_t chunks)
    : pool_(pool), chunkBytes_(pool.chunkBytes()), maxChunks_(std::max<size_t>(chunks, 2)) {}

void ByteChannel::write(const char* data, size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (n > 0 && !left_) {
    if (!filling_.bytes) {
      // Buffers are taken as the bytes come, so a short entry takes one.
      changed_.wait(lock, [this] { return left_ || held_ < maxChunks_; });
      if (left_) break;
      // The pool may wait for a buffer this channel's reader gives back.
      ++held_;
      lock.unlock();
      std::unique_ptr<char[]> bytes = pool_.take();
      lock.lock();
      filling_.bytes = std::move(bytes);
      filling_.size = 0;
      if (left_) {
        giveBack(filling_);
        break;
      }
    }
    const size_t k = std::min(n, chunkBytes_ - filling_.size);
    std::memcpy(filling_.bytes.get() + filling_.size, data, k);
    filling_.size += k;
    data += k;
    n -= k;
    if (filling_.size == chunkBytes_) flushLocked();
  }
}

void ByteChannel::giveBack(Chunk& chunk) {
  if (!chunk.bytes) return;
  pool_.give(std::move(chunk.bytes));
  chunk = Chunk();
  --held_;
}

void ByteChannel::flushLocked() {
  if (filling_.bytes && filling_.size > 0) {
    full_.push_back(std::move(filling_));
    changed_.notify_all();
  }
  giveBack(filling_);  // one left empty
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
  // A drained buffer goes back before waiting, and the notify wakes a writer waiting for held_ to
  // drop below maxChunks_.
  if (!reading_.bytes || readAt_ == reading_.size) {
    giveBack(reading_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !full_.empty() || closed_ || failed_; });
    // A failed writer throws here even when filled buffers are still queued.
    if (failed_) throw ChannelFailed();
    if (full_.empty()) return 0;
    reading_ = std::move(full_.front());
    full_.pop_front();
    readAt_ = 0;
  }
  // A call returns at most what is left of the current buffer, so reads can come back shorter than
  // n.
  const size_t k = std::min(static_cast<size_t>(n), reading_.size - readAt_);
  std::memcpy(dst, reading_.bytes.get() + readAt_, k);
  readAt_ += k;
  return static_cast<int32_t>(k);
}

void ByteChannel::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ = true;
  // Nothing more passes through: the buffers go back now, not with the
  // channel.
  for (Chunk& chunk : full_) giveBack(chunk);
  full_.clear();
  giveBack(filling_);
  giveBack(reading_);
  changed_.notify_all();
}

std::unique_ptr<InputStream> ByteChannel::reader() {
  return std::make_unique<ChannelStream>(*this);
}

}  // namespace tabulon
