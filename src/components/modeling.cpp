#include "components/modeling.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/builtin_models.hpp"
#include "components/converter_models.hpp"
#include "components/builtin_twoports.hpp"
#include "components/exciter_models.hpp"
#include "core/messages.hpp"

std::int32_t NBMDL = 1;
fchar<256> MDLFILE[mxKALMIRMDLfileno + 1] = {
    make_fchar<256>(""), make_fchar<256>(""), make_fchar<256>(""),
    make_fchar<256>(""), make_fchar<256>(""), make_fchar<256>("")};
void* MDLHANDLE[mxKALMIRMDLfileno + 1] = {};

namespace {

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
    if (MDLFILE[slot].trim() != rtrim(file)) continue;
    const bool released = MDLHANDLE[slot] != nullptr && dlclose(MDLHANDLE[slot]) == 0;
    write_msg_warning("unload_MDL", (released ? "Unloaded " : "Can't unload ") + std::string(rtrim(file)));
    MDLHANDLE[slot] = nullptr;
    MDLFILE[slot].blank();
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
