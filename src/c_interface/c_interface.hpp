// Module C_INTERFACE_MOD: what the entries of the programming interface
// (include/kalmir.h) share.
//
// Every entry that reads or writes the module tables runs under a table lock
// (run/entry_guard.hpp): while `kalmir` executes it is refused at once with
// its refusal value. Nothing thrown inside an entry reaches the embedding
// program: the entry ends with the same refusal value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "run/entry_guard.hpp"

namespace c_interface {

template <class R, class Body>
R table_entry(R refused, Body&& body) {
  const entry_guard::TableLock lock;
  if (!lock.granted()) return refused;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return refused;
  }
}

// The bytes of a NUL-terminated argument; "" for a null pointer.
std::string text_of(const char* s);
// The same without trailing blanks: a name or a word to compare. A word is
// never cut to the field it would fill, so a longer one matches nothing.
std::string word_of(const char* s);

// Writes s without its trailing blanks and a NUL into buf, at most `room`
// bytes in all (s is cut to room - 1 bytes). Nothing when room is 0.
void put_text(char* buf, std::size_t room, std::string_view s);

// The empty string in buf when it has room for one: stored by an entry
// before anything can fail (a refusal during a run included), so that
// every failure leaves an empty string.
inline void clear_text(char* buf, std::size_t room) {
  if (buf != nullptr && room > 0) buf[0] = '\0';
}

// Whether the values of the accepted point (voltages, flows, states,
// observables and parameters of the models) may be given: not after a start
// that read a network and failed before initialising it, whose tables hold
// an earlier network's values, or none, under this network's names. The
// refusal is written as a message of `entry`.
bool point_values_given(const char* entry);

// The current simulation time as the messages show it ("t = " F9.4).
std::string time_stamp();

// The magnitude of branch k's current at its origin (or its extremity) at
// the last accepted point, in the unit of the AMPS fields: per unit times
// the branch's base power over sqrt(3) times the end's nominal voltage.
double branch_end_current(std::int32_t k, bool origin);

}  // namespace c_interface

// Observable `name` of injector i (1-based, without the machine offset) at
// the last accepted point, divided by the squared voltage magnitude of its
// bus when `divide`, then multiplied by the base of that bus's network
// system when `scale`. 0 and v set; 1, v untouched and the message
// " unknown observable name " when the model has no such observable or the
// injector is out of service.
int C_INTERFACE_MOD_mp_GET_NAMED_OBS_INJ(std::int32_t i, std::string_view name, double& v, bool divide, bool scale);
