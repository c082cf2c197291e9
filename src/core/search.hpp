// Module SEARCH_MOD: names of data records, disturbances and model code
// turned into table indices.
//
// Results are those of a scan from the lowest index up that stops at the
// first equal name (trailing blanks do not count, letter case does), but
// each table keeps a hash index so that a lookup costs O(1) on cases of
// tens of thousands of buses. The index follows appends and count resets
// by itself; a writer that renames or reorders entries below the count
// calls search_index_changed for that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Exported for model libraries: arguments by reference, the name's length
// as a trailing hidden argument.
extern "C" {
void searn(const char* name, std::int32_t* i, std::size_t name_len);
void searb(const char* name, std::int32_t* i, std::size_t name_len);
void sears(const char* name, std::int32_t* i, std::size_t name_len);
void searl(const char* name, std::int32_t* i, std::size_t name_len);
void searsubnet(const char* name, std::int32_t* i, std::size_t name_len);
void searzon(const char* name, std::int32_t* i, std::size_t name_len);
void sear_fault_bus(std::int32_t* k);
void searm(const char* name, std::int32_t* i, std::size_t name_len);
void sear_prm_exc(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len);
void sear_prm_tor(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len);
}

// Bus, 0 when not found. A name longer than the 18 characters of a bus
// name is no bus at all (it must not match on its first 18 characters).
std::int32_t searn(std::string_view name);
std::int32_t searb(std::string_view name);       // branch, 0 when not found
std::int32_t sears(std::string_view name);       // shunt, 0 when not found
std::int32_t searl(std::string_view name);       // impedance load, 0 when not found
std::int32_t searsubnet(std::string_view name);  // network system 0..NBSUBNET, -1 when not found
std::int32_t searzon(std::string_view name);     // zone, -1 when not found
std::int32_t searm(std::string_view name);       // synchronous machine, 0 when not found
// Position in SYNC_mp_PRMEXC (SYNC_mp_PRMTOR) of the exciter (torque model)
// parameter `name` of machine m, 0 when not found or m is no machine.
std::int32_t sear_prm_exc(std::int32_t m, std::string_view name);
std::int32_t sear_prm_tor(std::int32_t m, std::string_view name);
// The first faulted bus, else the bus of the voltage-fault injector when it
// is recorded and in service, else 0.
std::int32_t sear_fault_bus();

enum class SearchTable { bus, branch, shunt, load, subnet, zone, sync };
void search_index_changed(SearchTable t);
