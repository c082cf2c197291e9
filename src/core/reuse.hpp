// Reuse of memory and of computed values from one step of a run to the
// next, and from one start-up to the next:
//   kept_factors        the sparse back ends keep their numeric factors (and
//                       KLU its pivot order) between factorisations;
//   branch_admittances  the network equations compute a branch's admittances
//                       when its data change, not at every evaluation;
//   table_extent        start-up clears the large tables over the part that
//                       was in use, not over their whole capacity.
// All three are on. Turned off, the program takes the longer road to the
// same results (a fresh factorisation in fresh memory at every refresh,
// the admittances at every evaluation, whole tables cleared): the
// benchmarks time it as the baseline and the tests compare against it.
// Switched only between runs, never while one is under way.
#pragma once

struct ReuseSwitches {
  bool kept_factors = true;
  bool branch_admittances = true;
  bool table_extent = true;
};

extern ReuseSwitches REUSE;
