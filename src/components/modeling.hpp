// Module MODELING: model libraries loaded at run time.
#pragma once

#include <cstdint>
#include <string_view>

// Loads the model library `file` into slot `slot` (1 to 5); failures are
// reported through the error flag.
void MODELING_mp_LOAD_MDL(std::string_view file, std::int32_t slot);
