#include "components/modeling.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "components/builtin_controllers.hpp"
#include "components/builtin_models.hpp"
#include "components/converter_models.hpp"
#include "components/builtin_twoports.hpp"
#include "components/dctl_model.hpp"
#include "components/exc_model.hpp"
#include "components/exciter_models.hpp"
#include "components/inj_model.hpp"
#include "components/tor_model.hpp"
#include "components/twop_model.hpp"
#include "core/messages.hpp"

std::int32_t NBMDL = 1;
fchar<256> MDLFILE[mxKALMIRMDLfileno + 1] = {
    make_fchar<256>(""), make_fchar<256>(""), make_fchar<256>(""),
    make_fchar<256>(""), make_fchar<256>(""), make_fchar<256>("")};
void* MDLHANDLE[mxKALMIRMDLfileno + 1] = {};

namespace {

// The path each slot's library was loaded from, whole: MDLFILE keeps only
// its first 256 characters, and a library is released by the path it was
// loaded from.
std::string loaded_path[mxKALMIRMDLfileno + 1];

// The built-in lists. Adding a model is one line in its kind's list.
const BuiltinModel<hovrin_exc_model> exciter_list[] = {
    {"exc_kundur", EXC_KUNDUR},
    {"exc_ENTSOE_simp", EXC_ENTSOE_SIMP},
    {"exc_ST1A", EXC_ST1A},
    {"exc_SEXS", EXC_SEXS},
    {"exc_SEXS_IEEEST", EXC_SEXS_IEEEST},
    {"exc_GENERIC3", EXC_GENERIC3},
    {"exc_GENERIC4", EXC_GENERIC4},
    {"exc_AC1A", EXC_AC1A},
    {"exc_AC4A", EXC_AC4A},
    {"exc_IEEET5", EXC_IEEET5},
    {"exc_EXZVSC_PSS4B_MAXEX2", EXC_EXZVSC_PSS4B_MAXEX2},
    {"exc_EXZVSC_MAXEX2", EXC_EXZVSC_MAXEX2},
    {"exc_EXZVSC", EXC_EXZVSC},
    {"exc_ST1A_IEEEST", EXC_ST1A_IEEEST},
    {"exc_ST1A_PSS4B", EXC_ST1A_PSS4B},
    {"exc_ST1A_PSS2B", EXC_ST1A_PSS2B},
    {"exc_EXPIC1_PSS2B", EXC_EXPIC1_PSS2B},
};

const BuiltinModel<hovrin_tor_model> governor_list[] = {
    {"tor_ENTSOE_simp", TOR_ENTSOE_SIMP},
    {"tor_HYGOV", TOR_HYGOV},
    {"tor_GAST", TOR_GAST},
    {"tor_TGOV1", TOR_TGOV1D},
    {"tor_DEGOV1", TOR_DEGOV1},
};

const BuiltinModel<hovrin_inj_model> injector_list[] = {
    {"inj_VFAULT", INJ_VFAULT}, {"inj_vfd_load", INJ_VFD_LOAD}, {"inj_PQ", INJ_PQ},
    {"inj_IBG", INJ_IBG},       {"inj_WT3", INJ_WT3},           {"inj_WT4", INJ_WT4},
    {"inj_BESS", INJ_BESS},     {"inj_GFOL", INJ_GFOL},         {"inj_GFOR", INJ_GFOR},
};

const BuiltinModel<hovrin_twop_model> twoport_list[] = {
    {"twop_HVDC_LCC", TWOP_HVDC_LCC},
    {"twop_DCL_WCL", TWOP_DCL_WCL},
    {"twop_HVDC_VSC_SC", TWOP_HVDC_VSC_SC},
};

const BuiltinModel<hovrin_dctl_model> controller_list[] = {
    {"dctl_line_prot", DCTL_LINE_PROT},
};

// The folder of the running executable, with its trailing separator; empty
// when the system does not tell.
std::string executable_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string() + "/";
}

// A name without a folder is opened from the working folder, as a file name,
// not searched for along the loader's library path.
void* open_library(const std::string& path) {
  const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The entry name of `model` for a kind whose entries begin with `prefix`:
// the model name itself when it already starts with the prefix (as written,
// lower case), otherwise the prefix followed by the name.
std::string entry_name(const fchar<20>& model, std::string_view prefix) {
  const std::string_view m = model.view();
  if (m.substr(0, prefix.size()) == prefix) return std::string(rtrim(m));
  return std::string(prefix) + std::string(rtrim(m));
}

template <class Fn>
void associate(const fchar<20>& model, std::string_view prefix, std::span<const BuiltinModel<Fn>> builtins,
               Fn& pointer) {
  const std::string entry = entry_name(model, prefix);
  for (std::int32_t slot = 1; slot <= NBMDL; ++slot) {
    if (MDLHANDLE[slot] == nullptr) continue;
    if (void* sym = dlsym(MDLHANDLE[slot], entry.c_str())) {
      pointer = reinterpret_cast<Fn>(sym);
      return;
    }
  }
  for (const BuiltinModel<Fn>& b : builtins) {
    if (b.entry == entry) {
      pointer = b.routine;
      return;
    }
  }
}

// A model that does nothing, of a kind's signature: it stands for a model
// whose library was released, so that no call reaches the released code. It
// declares no observable, so the queries of the unit find none.
template <class Fn>
struct Released;
template <class... Args>
struct Released<void (*)(Args...)> {
  static void model(Args...) {}
};

// Whether each entry point still lies in an object the process has mapped,
// asked of the loader once per entry point: the units of a network share a
// few models.
class MappedEntries {
 public:
  bool mapped(void* entry) {
    const auto [at, fresh] = verdicts_.try_emplace(entry, false);
    if (fresh) {
      Dl_info info{};
      at->second = dladdr(entry, &info) != 0;
    }
    return at->second;
  }

 private:
  std::unordered_map<void*, bool> verdicts_;
};

// Every entry of `table` whose code is no longer mapped is made the model
// that does nothing; their number.
template <class Fn, std::size_t N>
int release_entries(Fn (&table)[N], MappedEntries& entries) {
  int released = 0;
  for (Fn& entry : table) {
    if (entry == nullptr || entries.mapped(reinterpret_cast<void*>(entry))) continue;
    entry = Released<Fn>::model;
    ++released;
  }
  return released;
}

// Once a library is released, the units whose code went with it lose their
// models (the tables of the last run keep their entry points for the
// queries that follow it): the library's own models, and those its look-up
// found in the libraries it needs, which the loader releases with it unless
// something else holds them. Asked of the loader after the release, this
// finds exactly the code that is gone, however a model was found; nothing
// runs a model in between, the entries being called only under the table
// lock this runs under. Their number.
int release_unmapped_models() {
  MappedEntries entries;
  return release_entries(EXCPTR, entries) + release_entries(TORPTR, entries) + release_entries(INJPTR, entries) +
         release_entries(TWOPPTR, entries) + release_entries(DCTLPTR, entries);
}

}  // namespace

void MODELING_mp_LOAD_MDL(std::string_view file, std::optional<std::int32_t> slot) {
  const std::string name(rtrim(file));
  if (name.empty()) {
    write_msg_warning("load_MDL", "The file seems to be empty.");
    return;
  }
  const std::int32_t s = slot.value_or(NBMDL + 1);
  if (s > mxKALMIRMDLfileno) {
    write_msg_warning("load_MDL", "Can't load " + name +
                                      ". Exceeded the maximum number of user model DLLS (mxKALMIRMDLfileno).");
    return;
  }
  if (s < 1) {
    write_msg_warning("load_MDL", "Can't load " + name + ". There is no slot " + std::to_string(s) + ".");
    return;
  }
  if (!slot) NBMDL = s;
  MDLFILE[s].assign(file);
  loaded_path[s] = name;

  std::error_code ec;
  void* handle = std::filesystem::exists(name, ec) ? open_library(name)
                                                   : open_library(executable_folder() + "LIBS/" + name);
  MDLHANDLE[s] = handle;
  if (handle == nullptr) write_msg_warning("load_MDL", "Can't load " + name);
}

void MODELING_mp_UNLOAD_MDL(std::string_view file) {
  // A blank name would match the free slots, not a library.
  if (rtrim(file).empty()) return;
  for (std::int32_t slot = 1; slot <= NBMDL; ++slot) {
    if (MDLFILE[slot].is_blank() || loaded_path[slot] != rtrim(file)) continue;
    void* const handle = MDLHANDLE[slot];
    // The same library loaded in another slot stays mapped, and so do its
    // models: the loader counts the loads.
    const bool released = handle != nullptr && dlclose(handle) == 0;
    const int models = released ? release_unmapped_models() : 0;
    std::string line = (released ? "Unloaded " : "Can't unload ") + std::string(rtrim(file));
    if (models > 0) line += "; the units whose models it gave no longer give their observables";
    write_msg_warning("unload_MDL", line);
    MDLHANDLE[slot] = nullptr;
    MDLFILE[slot].blank();
    loaded_path[slot].clear();
    return;
  }
}

void ASSOC_EXCITER_PTR(const fchar<20>& model, hovrin_exc_model& pointer) {
  associate(model, "exc_", builtin_exciters(), pointer);
}
void ASSOC_TORQUE_PTR(const fchar<20>& model, hovrin_tor_model& pointer) {
  associate(model, "tor_", builtin_governors(), pointer);
}
void ASSOC_INJ_PTR(const fchar<20>& model, hovrin_inj_model& pointer) {
  associate(model, "inj_", builtin_injectors(), pointer);
}
void ASSOC_TWOP_PTR(const fchar<20>& model, hovrin_twop_model& pointer) {
  associate(model, "twop_", builtin_twoports(), pointer);
}
void ASSOC_DCTL_PTR(const fchar<20>& model, hovrin_dctl_model& pointer) {
  associate(model, "dctl_", builtin_controllers(), pointer);
}

std::span<const BuiltinModel<hovrin_exc_model>> builtin_exciters() { return exciter_list; }
std::span<const BuiltinModel<hovrin_tor_model>> builtin_governors() { return governor_list; }
std::span<const BuiltinModel<hovrin_inj_model>> builtin_injectors() { return injector_list; }
std::span<const BuiltinModel<hovrin_twop_model>> builtin_twoports() { return twoport_list; }
std::span<const BuiltinModel<hovrin_dctl_model>> builtin_controllers() { return controller_list; }
