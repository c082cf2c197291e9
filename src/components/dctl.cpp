#include "components/dctl.hpp"

std::int32_t NBDCTL = 0;
