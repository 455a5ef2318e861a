// Bytes handed from one thread to another through a few fixed buffers: the
// writer waits while they are all full, the reader while they are all
// empty, so a stream of any length passes in a bounded amount of memory.
#ifndef TABULON_WORKBOOK_BYTECHANNEL_H_
#define TABULON_WORKBOOK_BYTECHANNEL_H_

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

class ByteChannel {
 public:
  explicit ByteChannel(size_t chunkBytes = size_t{256} << 10, size_t chunks = 4);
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

  const size_t chunkBytes_;
  const size_t maxChunks_;
  size_t allocated_ = 0;
  std::vector<Chunk> free_;  // empty buffers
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
