// The settings report as written with every setting at its default.
#pragma once

#include <string>

namespace testsupport {

inline const std::string default_settings_report =
    "\n"
    "SOLVER SETTINGS :\n"
    "   Using fully decomposed Scheme\n"
    "   Updating Jacobian only locally, whenever possible\n"
    "   Forcing Newton solution of each component, even if converged\n"
    "   Using COI reference frame\n"
    "   Variation of x in Jacobian computation : max( 0.1000E-04 |x|, 0.1000E-04)\n"
    "   Tolerance on network equations in pu (system base) :  0.1000E-02 pu\n"
    "   Tolerance on injector equations (absolute, relative) :  0.5000E-03 pu,  0.5000E-03 pu\n"
    "\n"
    "\n";

}  // namespace testsupport
