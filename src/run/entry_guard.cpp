/*
 * Makes a run and table use exclude each other: a RunLock is granted only with no run and no table
 * users, a TableLock only with no run.
 */
#include "run/entry_guard.hpp"

#include <atomic>

namespace entry_guard {

namespace {
std::atomic<bool> running{false};
std::atomic<int> table_users{0};
}  // namespace

RunLock::RunLock() {
  if (running.exchange(true)) return;
  if (table_users.load() > 0) {
    running.store(false);
    return;
  }
  granted_ = true;
}

RunLock::~RunLock() {
  if (granted_) running.store(false);
}

TableLock::TableLock() {
  // Counting first lets a racing RunLock see this user.
  table_users.fetch_add(1);
  if (running.load()) {
    table_users.fetch_sub(1);
    return;
  }
  granted_ = true;
}

TableLock::~TableLock() {
  if (granted_) table_users.fetch_sub(1);
}

bool run_executing() { return running.load(); }

}  // namespace entry_guard
