#include "components/modeling.hpp"

#include <string>

#include "core/messages.hpp"

// Model libraries cannot be loaded yet: a request for one fails openly rather
// than leaving the run without the models it names.
void MODELING_mp_LOAD_MDL(std::string_view file, std::int32_t slot) {
  write_msg_and_stop("load_mdl", "Model library " + std::string(file) + " cannot be loaded: model libraries are not supported in this version");
}
