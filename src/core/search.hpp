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
void seard(const char* name, std::int32_t* i, std::size_t name_len);
void seart(const char* name, std::int32_t* i, std::size_t name_len);
// `relative` may be null (absent).
void sear_prm_inj(const std::int32_t* i, const char* name, std::int32_t* k, const std::int32_t* relative,
                  std::size_t name_len);
void sear_prm_inj1(const char* inj_name, const char* name, std::int32_t* k, std::size_t inj_name_len,
                   std::size_t name_len);
void sear_prm_twop(const std::int32_t* i, const char* name, std::int32_t* k, std::size_t name_len);
void sear_obs_twop(const std::int32_t* i, const char* name, std::int32_t* k, std::size_t name_len);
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
std::int32_t seard(std::string_view name);                // discrete controller, 0 when not found
std::int32_t SEARCH_MOD_mp_SEARI(std::string_view name);  // injector i (not its injection number), 0 when not found
std::int32_t seart(std::string_view name);                // two-port, 0 when not found
// Position in UDIM_mp_PRMINJ of parameter `name` of injector i, or with
// `relative` its offset from the injector's first parameter; -1 when not
// found or i is no injector.
std::int32_t sear_prm_inj(std::int32_t i, std::string_view name, bool relative = false);
// The same for the injector named `inj_name`, absolute position.
std::int32_t sear_prm_inj1(std::string_view inj_name, std::string_view name);
// Position in TWOP_mp_PRMTWOP of parameter `name` of two-port i, 0 when not found.
std::int32_t sear_prm_twop(std::int32_t i, std::string_view name);
// Number of observable `name` of two-port i's model, 0 when not found.
std::int32_t sear_obs_twop(std::int32_t i, std::string_view name);
// The first faulted bus, else the bus of the voltage-fault injector when it
// is recorded and in service, else 0.
std::int32_t sear_fault_bus();

enum class SearchTable { bus, branch, shunt, load, subnet, zone, sync, controller, injector, twoport };
void search_index_changed(SearchTable t);
