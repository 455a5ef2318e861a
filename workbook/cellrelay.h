// A worksheet's cells handed from the thread that reads the part to a thread
// of their own, where what they become (cell texts, rows, the sheet's text
// file) is made while the next cells are read.
#ifndef TABULON_WORKBOOK_CELLRELAY_H_
#define TABULON_WORKBOOK_CELLRELAY_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "workbook/worksheet.h"

namespace tabulon {

// A CellSink that passes every call on to target, in the order it got them,
// on a thread it owns. The calls travel in batches of a bounded size, a few
// at a time, so memory stays the same whatever the number of cells. Dates
// are turned into text on that thread too, with offsets, which the relay
// uses from construction to finish().
class CellRelay : public CellSink {
  struct Batch;

 public:
  // The memory the calls travel in, kept by a thread that reads sheet after
  // sheet so that each sheet's relay writes into pages already in use. One
  // relay at a time.
  class Buffers {
    friend class CellRelay;
    std::vector<Batch> batches_;
  };

  CellRelay(CellSink& target, LocalOffsets& offsets, Buffers& buffers);
  // Stops the thread; calls not yet passed on are dropped.
  ~CellRelay() override;
  CellRelay(const CellRelay&) = delete;
  CellRelay& operator=(const CellRelay&) = delete;

  void declared(CellRef first, int32_t rows, int32_t cols) override;
  // Throws what target threw on an earlier call, if anything; nothing more
  // is passed on after that.
  void cell(CellRef at, SheetDataKind kind, std::string_view text) override;
  bool showsDates() const override { return true; }
  void dateCell(CellRef at, int64_t wallSeconds) override;

  // Returns when target has had every call; then throws what target threw,
  // if anything. target may be used again afterwards on this thread.
  void finish();

 private:
  // One call: a cell, a date, or the declared range. Every cell of a sheet
  // passes through one, so it is kept small.
  enum class CallKind : uint8_t { cell, date, declared };
  struct Text {
    uint32_t at, size;  // in the batch's texts
  };
  struct Range {
    int32_t rows, cols;
  };
  union Payload {
    Text text;             // a cell's
    int64_t wallSeconds;   // a date's
    Range range;           // the declared range's
  };
  struct Call {
    CellRef at;
    Payload payload{};
    SheetDataKind kind{};
    CallKind call = CallKind::cell;
  };
  // calls[0, count) are the batch's; calls never shrinks, so that filling
  // a batch allocates nothing.
  struct Batch {
    std::vector<Call> calls;
    size_t count = 0;
    std::string texts;
  };

  Call& add();   // the filling batch's next call
  void send();  // hands the filling batch over, taking an empty one
  void run(std::stop_token stop);
  void rethrowTargetError();

  CellSink& target_;
  LocalOffsets& offsets_;  // the relay thread's
  std::string dateText_;   // the relay thread's
  std::vector<Batch>& batches_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<size_t> empty_;  // batches free to fill
  std::vector<size_t> full_;   // batches to pass on, oldest first
  size_t filling_ = 0;         // the batch this side fills
  bool busy_ = false;          // the thread is passing a batch on
  std::exception_ptr targetError_;
  std::atomic<bool> failed_ = false;  // targetError_ is set
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_CELLRELAY_H_
