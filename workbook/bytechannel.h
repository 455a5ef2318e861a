// Bytes handed from one thread to another through a few fixed buffers: the
// writer waits while they are all full, the reader while they are all
// empty, so a stream of any length passes in a bounded amount of memory.
#ifndef TABULON_WORKBOOK_BYTECHANNEL_H_
#define TABULON_WORKBOOK_BYTECHANNEL_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "textformats/stream.h"

namespace tabulon {

// Thrown by the reader's side when the writer failed.
struct ChannelFailed {};

// Buffers of one size for the channels of a read that pass one part after
// another: a buffer read empty comes back here for the next part, which then
// writes into memory already in use instead of new pages, and the channels
// together hold at most maxChunks. Any thread.
class ChunkPool {
 public:
  explicit ChunkPool(size_t chunkBytes, size_t maxChunks = SIZE_MAX)
      : chunkBytes_(chunkBytes), maxChunks_(std::max<size_t>(maxChunks, 1)) {}
  size_t chunkBytes() const { return chunkBytes_; }
  // A buffer given back, or a new one; waits while all maxChunks are out.
  std::unique_ptr<char[]> take();
  void give(std::unique_ptr<char[]> bytes);

 private:
  const size_t chunkBytes_;
  const size_t maxChunks_;
  size_t made_ = 0;
  std::mutex mutex_;
  std::condition_variable given_;
  std::vector<std::unique_ptr<char[]>> free_;
};

class ByteChannel {
 public:
  // At most chunks buffers at a time, taken from pool and given back to it.
  ByteChannel(ChunkPool& pool, size_t chunks);
  ByteChannel(const ByteChannel&) = delete;
  ByteChannel& operator=(const ByteChannel&) = delete;

  // The writer's side. write waits for room, and drops the bytes once the
  // reader has left; close marks the end, fail a writer that cannot go on.
  void write(const char* data, size_t n);
  void close();
  void fail();

  // The reader's side: read waits for bytes and returns 0 at the end; it
  // throws ChannelFailed once the writer failed. leave tells the writer that
  // nothing more is wanted.
  int32_t read(char* dst, int32_t n);
  void leave();

  // An InputStream over the reader's side that leaves when destroyed.
  std::unique_ptr<InputStream> reader();

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  void flushLocked();
  void giveBack(Chunk& chunk);

  ChunkPool& pool_;
  const size_t chunkBytes_;
  const size_t maxChunks_;
  size_t held_ = 0;          // buffers taken from the pool and not given back
  std::deque<Chunk> full_;   // filled, in order
  Chunk filling_;            // the writer's, not yet handed over
  Chunk reading_;            // the reader's, partly read
  size_t readAt_ = 0;
  bool closed_ = false, failed_ = false, left_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_BYTECHANNEL_H_
