// Exciter exc_kundur: voltage transducer, lead-lag regulator and a speed
// stabiliser (washout and two lead-lags), all without limits.
//
//   V --[1/(1+sTR)]--> vm      Vref + vs - vm = e
//   e --[KA (1+sTA)/(1+sTB)]--> vf
//   speed --[KSTAB sTW/(1+sTW)]--> w --[(1+sT1)/(1+sT2)]--> l1 --[(1+sT3)/(1+sT4)]--> vs
//
// States: 1 vf (output), 2 vm, 3 vs, 4 e, 5 w, 6 l1, 7 regulator lead-lag,
// 8 washout, 9 and 10 stabiliser lead-lags. No discrete variables.
// Parameters: TR KA TA TB KSTAB TW T1 T2 T3 T4, derived Vref.
// Needs non-zero KA, TB, T2 and T4.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { TR = 1, KA, TA, TB, KSTAB, TW, T1, T2, T3, T4, Vref };
enum State { vf = 1, vm, vs, e, wo, l1, s_reg, s_wo, s_l1, s_l2 };

}  // namespace

void EXC_KUNDUR(HOVRIN_EXC_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f}, C{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP};
  switch (*mode) {
    case 1:
      *NBX = 10, *NBZ = 0, *NBDATA = 10, *NBPRM = 1, *OUTPOS = vf;
      blocks::write_names(PRMNAME, {"TR", "KA", "TA", "TB", "KSTAB", "TW", "T1", "T2", "T3", "T4", "Vref"});
      break;
    case 2:
      *NBOBS = 3;
      blocks::write_names(OBSNAME, {"Vref", "vs", "vf"});
      break;
    case 3: {
      p(Vref) = X(vf) / p(KA) + *V;
      X(vm) = *V;
      X(vs) = 0.0;
      X(e) = p(Vref) - *V;
      X(wo) = X(l1) = 0.0;
      X(s_reg) = p(KA) * (p(TB) - p(TA)) * (p(Vref) - *V);
      X(s_wo) = p(KSTAB) * *speed;
      X(s_l1) = X(s_l2) = 0.0;
      const std::int32_t types[] = {vm, 0, s_reg, 0, s_wo, 0, s_l1, 0, s_l2, 0};
      for (int i = 1; i <= 10; ++i) T(i) = types[i - 1];
      C(1) = p(TR);
      C(3) = 1.0;
      C(5) = p(TW);
      C(7) = C(9) = 1.0;
      break;
    }
    case 4:
      F(1) = *V - X(vm);
      F(2) = p(Vref) + X(vs) - X(vm) - X(e);
      F(3) = p(KA) * X(e) - X(vf);
      F(4) = p(TB) * X(vf) - X(s_reg) - p(TA) * p(KA) * X(e);
      F(5) = X(wo);
      F(6) = p(KSTAB) * *speed - X(s_wo) - X(wo);
      F(7) = X(wo) - X(l1);
      F(8) = p(T2) * X(l1) - X(s_l1) - p(T1) * X(wo);
      F(9) = X(l1) - X(vs);
      F(10) = p(T4) * X(vs) - X(s_l2) - p(T3) * X(l1);
      break;
    case 6:
      obs[0] = p(Vref), obs[1] = X(vs), obs[2] = X(vf);
      break;
    default:
      break;
  }
}
