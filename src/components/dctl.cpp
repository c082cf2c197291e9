#include "components/dctl.hpp"

std::int32_t NBDCTL = 0;
fchar<20> DCTLMODEL[mxdctl + 1];
fchar<20> DCTLNAME[mxdctl + 1];
std::int32_t DCTLON[mxdctl + 1];
std::int32_t ADWDCTL[mxdctl + 2];
double WDCTL[mxallwdctl + 1];
fchar<10> WNAMEDCTL[mxallwdctl + 1];

std::atomic<bool> DCTL_REBUILD_ISLANDS{false};
std::atomic<bool> DCTL_JAC_REQUEST{false};
