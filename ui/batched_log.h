// batched_log.h: the log as a command on the worker thread writes it.
//
// BatchedLogPane keeps the log's text as the command wrote it (so that
// reading it back, as the closing text of the file commands does, costs
// nothing and is exact) and collects what changed since the last flush.
// flush(), on the window thread, hands those changes to the real pane in
// one go: a long copy's thousands of lines reach the widget a batch at a
// time (the runner flushes every 50 ms, before every box and at the end).
#pragma once

#include "core/log.h"

#include <QString>

#include <mutex>
#include <optional>

namespace kavrel::ui {

class BatchedLogPane : public LogPane {
 public:
  // startText: the pane's text when the command starts.
  explicit BatchedLogPane(QString startText) : text_(std::move(startText)) {}

  // Worker side.
  QString text() const override { return text_; }
  void setText(const QString& text) override;
  void appendText(const QString& text) override;

  // Window side: applies the pending changes to target, in order: at most
  // about maxChars of appended text (cut after a line end), so that a
  // worker far ahead of the pane costs the window thread a bounded time per
  // flush. True when nothing is left pending.
  bool flush(OperationLog& target, qsizetype maxChars = kWholeLog);
  static constexpr qsizetype kWholeLog = -1;
  // Flushes pieces of about chunkChars until nothing is pending or budgetMs
  // have gone by: the pane keeps up as far as the window thread can spare
  // the time, on a slow or busy machine too. True when nothing is left.
  bool flushFor(OperationLog& target, qsizetype chunkChars, int budgetMs);

 private:
  QString text_;  // written by the worker only
  std::mutex mutex_;
  std::optional<QString> pendingReplace_;  // guarded by mutex_
  QString pendingAppend_;                  // guarded by mutex_; after the replace
  // Window side: taken from pendingAppend_, not yet in the pane from
  // backlogAt_ on. Kept apart so that the worker never waits while the
  // window cuts its pieces.
  QString backlog_;
  qsizetype backlogAt_ = 0;
};

}  // namespace kavrel::ui
