// Who may enter the simulator from an embedding program, and when.
//
// `kalmir` runs the simulation in the calling thread and reads and writes the
// shared module tables without locks; an embedding program may call the
// interface from other threads. While a call of `kalmir` executes, every
// entry that touches the tables is refused; while such an entry executes, a
// call of `kalmir` is refused. Only the pause time, the end flag and the
// constant largest double stay reachable during a run: they are atomic.
//
// Both sides announce themselves before looking at the other (sequentially
// consistent atomics), so of a run and an entry that start together at least
// one sees the other and backs off: the tables never have two users.
#pragma once

namespace entry_guard {

// The right to run `kalmir` for the object's lifetime; not granted while a
// run or a table entry is executing (a second run, a run started from a
// model or from another thread).
class RunLock {
 public:
  RunLock();
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

// The right to read or write the tables for the object's lifetime; not
// granted while `kalmir` executes. Any number may be held together.
class TableLock {
 public:
  TableLock();
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

// True while a call of `kalmir` executes.
bool run_executing();

}  // namespace entry_guard
