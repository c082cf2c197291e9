// Writes a synthetic case for the integrated-scheme benchmark on standard
// output: N 400 kV buses in a chain with a chord every third bus (one
// branch in four a transformer), a machine with a 1ST_ORDER exciter and
// governor at every fifth bus, and loads elsewhere.
//
// The voltages are 1 pu everywhere, with the machine buses 0.02 rad ahead:
// the machines take all their bus's injection and the start-up turns what
// the other buses draw into impedance loads, so the given voltages are the
// initial operating point.
//
// Usage: gen_integrated_case N > case.dat
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  if (n < 10 || n > 10000) {
    std::fprintf(stderr, "N must lie between 10 and 10000\n");
    return 1;
  }
  std::printf("$S_BASE 100. ;\n$SCHEME IN ;\nFNOM 50. ;\n");
  for (int i = 1; i <= n; ++i) std::printf("BUS N%d 400. ;\n", i);
  int branches = 0;
  auto branch = [&](int a, int b) {
    if (b > n) return;
    ++branches;
    if (branches % 4 == 0)
      std::printf("TRFO T%d N%d N%d 0 0.3 12. 0. 100. 500. 0 0 0 0 0 1 ;\n", branches, a, b);
    else
      std::printf("LINE L%d N%d N%d 1.6 16. 0.1 1500. 1 ;\n", branches, a, b);
  };
  for (int i = 1; i < n; ++i) {
    branch(i, i + 1);
    if (i % 3 == 1) branch(i, i + 7);
  }
  for (int i = 1; i <= n; ++i) std::printf("LFRESV N%d 1. %s ;\n", i, i % 5 == 1 ? "0.02" : "0.");
  for (int i = 1; i <= n; i += 5)
    std::printf(
        "SYNC_MACH G%d N%d 1. 1. 0. 0. 1000. 900. 4. 1. 2.\n"
        "  XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05\n"
        "  EXC 1ST_ORDER 100. 0.1 0. 5.\n  TOR 1ST_ORDER 0.3 7. 0.05 ;\n",
        i, i);
  return 0;
}
