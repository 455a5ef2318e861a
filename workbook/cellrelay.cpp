/*
 * Moves CellSink calls onto a worker thread. The caller records each call into a Batch, with cell
 * texts appended to the batch's texts and located by offset and size. send queues the batch's
 * index on full_, where run replays the calls on target_ in order, then clears the batch and
 * returns its index to empty_. An exception from target_ is stored and rethrown on the caller's
 * next call or in finish.
 */
#include "workbook/cellrelay.h"

namespace tabulon {

namespace {

// A batch is handed over when it holds this many calls or text bytes; with
// kBatches of them a relay holds about a megabyte at most (more only for
// single texts longer than that).
constexpr size_t kBatchCalls = 8192;
constexpr size_t kBatchTextBytes = size_t{128} << 10;
constexpr size_t kBatches = 4;

}  // namespace

CellRelay::CellRelay(CellSink& target, LocalOffsets& offsets, Buffers& buffers)
    : target_(target), offsets_(offsets), batches_(buffers.batches_) {
  batches_.resize(kBatches);
  for (Batch& batch : batches_) {
    batch.calls.resize(kBatchCalls);
    batch.texts.reserve(kBatchTextBytes);
    batch.count = 0;  // a relay before this one may have stopped midway
    batch.texts.clear();
  }
  // Batch 0 starts as filling_; the other indices start free.
  for (size_t i = 1; i < kBatches; ++i) empty_.push_back(i);
  // The thread starts last, once the batches and empty_ are ready for it.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

CellRelay::~CellRelay() = default;

// Inlined into each call: it runs once per cell.
inline CellRelay::Call& CellRelay::add() {
  rethrowTargetError();
  Batch& batch = batches_[filling_];
  // The check comes before a call is taken, so one long text can push texts past kBatchTextBytes:
  // a 300000-byte text is appended whole, and the next call sends the batch.
  if (batch.count == kBatchCalls || batch.texts.size() >= kBatchTextBytes) send();
  Batch& filling = batches_[filling_];
  return filling.calls[filling.count++];
}

void CellRelay::declared(CellRef first, int32_t rows, int32_t cols) {
  Call& call = add();
  call.at = first;
  call.payload.range = Range{rows, cols};
  call.call = CallKind::declared;
}

void CellRelay::cell(CellRef at, SheetDataKind kind, std::string_view text) {
  Call& call = add();
  std::string& texts = batches_[filling_].texts;
  call.at = at;
  call.kind = kind;
  call.call = CallKind::cell;
  call.payload.text = Text{static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(text.size())};
  texts.append(text);
}

void CellRelay::dateCell(CellRef at, int64_t wallSeconds) {
  Call& call = add();
  call.at = at;
  call.call = CallKind::date;
  call.payload.wallSeconds = wallSeconds;
}

void CellRelay::send() {
  std::unique_lock lock(mutex_);
  full_.push_back(filling_);
  changed_.notify_all();
  // Waits only while all kBatches are queued or being passed on.
  changed_.wait(lock, [&] { return !empty_.empty(); });
  filling_ = empty_.back();
  empty_.pop_back();
}

void CellRelay::finish() {
  {
    std::unique_lock lock(mutex_);
    const bool sent = batches_[filling_].count != 0;
    if (sent) full_.push_back(filling_);
    changed_.notify_all();
    // busy_ covers the batch run has taken off full_ but not yet finished, so returning means
    // target_ is idle.
    changed_.wait(lock, [&] { return full_.empty() && !busy_; });
    // When nothing was sent, filling_ stays as the batch to fill, still empty.
    if (sent) {
      filling_ = empty_.back();
      empty_.pop_back();
    }
  }
  rethrowTargetError();
}

void CellRelay::rethrowTargetError() {
  if (!failed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  std::rethrow_exception(targetError_);
}

void CellRelay::run(std::stop_token stop) {
  for (;;) {
    size_t taken;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false once a stop is requested, which the jthread does as the relay is
      // destroyed; queued batches are then dropped.
      if (!changed_.wait(lock, stop, [&] { return !full_.empty(); })) return;
      taken = full_.front();
      full_.erase(full_.begin());
      busy_ = true;
    }
    Batch& batch = batches_[taken];
    // After a failure, batches are still cleared and given back, so the filling side never blocks
    // in send.
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        for (size_t i = 0; i < batch.count; ++i) {
          const Call& call = batch.calls[i];
          switch (call.call) {
            case CallKind::cell:
              target_.cell(call.at, call.kind,
                           std::string_view(batch.texts)
                               .substr(call.payload.text.at, call.payload.text.size));
              break;
            case CallKind::date:
              formatWallSeconds(call.payload.wallSeconds, offsets_, dateText_);
              target_.cell(call.at, SheetDataKind::Date, dateText_);
              break;
            case CallKind::declared:
              target_.declared(call.at, call.payload.range.rows, call.payload.range.cols);
              break;
          }
        }
      } catch (...) {
        std::lock_guard lock(mutex_);
        targetError_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    batch.count = 0;
    batch.texts.clear();
    {
      std::lock_guard lock(mutex_);
      empty_.push_back(taken);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace tabulon
