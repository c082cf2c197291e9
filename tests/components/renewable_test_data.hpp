// Data of the converter injectors shared by the model tests and the
// whole-program runs.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace renewtest {

// Type-4 turbine data in record order; `changes` sets values by position.
inline std::vector<double> wt4_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  std::vector<double> d = {
      // SNOM Rc Xc vcompFlag Kc Tfltr RefFlag dbd emax emin Kp Ki Qmax Qmin Tft Tfv vfrz Tp
      100, 0, 0.05, 1, 0.02, 0.02, 1, 0, 0.1, -0.1, 0.5, 5, 0.4, -0.4, 0.1, 0.15, 0.7, 0.05,
      // fdbd1 fdbd2 Ddn Dup femax femin kpg kig Pmax Pmin Tlag FreqFlag Tmesf QextFlag
      -0.0006, 0.0006, 20, 20, 0.1, -0.1, 0.1, 0.05, 1.0, 0, 0.1, 1, 0.1, 1,
      // Ht Hg wo Dshaft Kshaft
      3, 0.5, 1.2, 1.5, 1.8,
      // vdip vup Trv vref0 vref1 dbd1 dbd2 kqv Iqh1 Iql1 qmax qmin vmax vmin kqp kqi kvp kvi Tiq
      0.9, 1.1, 0.02, 1.0, 0, -0.05, 0.05, 2, 1.05, -1.05, 0.4, -0.4, 1.1, 0.9, 0.5, 1, 2, 10, 0.02,
      // VDL1 (vq, Iq) x 4, VDL2 (vp, Ip) x 4
      0.2, 0.6, 0.5, 0.9, 0.9, 1.1, 1.2, 1.1, 0.2, 0.5, 0.5, 0.8, 1.0, 1.1, 1.2, 1.1,
      // dPmax dPmin pmax pmin Tpord Imax
      0.5, -0.5, 1.1, 0, 0.02, 1.2,
      // Thld Thld2 Iqfrz PFFlag vFlag QFlag PQFlag PFlag
      0.5, 0.3, 0.1, 0, 1, 1, 0, 0,
      // Iqrmax Iqrmin Tg vtmax accel QMIN lvpnt0 lvpnt1 Brkpt zerox Lvpl1 Lvplsw rrpwr
      10, -10, 0.02, 1.2, 0.7, -1.3, 0.4, 0.8, 0.9, 0.4, 1.22, 1, 10,
      // vPLL kpPLL kiPLL wrefPLL
      0.5, 20, 100, 0};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Type-3 turbine data in record order: the type-4 plant controller,
// electrical control and converter data around the turbine's own.
inline std::vector<double> wt3_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  const std::vector<double> wt4 = wt4_data();
  std::vector<double> d(wt4.begin(), wt4.begin() + 32);
  const std::vector<double> turbine = {
      // Twref Kip Kpp Temax Temin p1 spd1 p2 spd2 p3 spd3 p4 spd4 Tflag
      5, 0.6, 3, 1.2, 0, 0.2, 0.58, 0.4, 0.72, 0.6, 0.86, 0.8, 1.0, 1,
      // Kcc Kiw Kpw ThetaMin ThetaMax Ttheta Kic Kpc dThetaMin dThetaMax
      0, 25, 150, 0, 27, 0.3, 30, 3, -10, 10,
      // Ka Thetao Ht Hg Dshaft Kshaft
      0.007, 2, 3, 0.5, 1.5, 1.8};
  d.insert(d.end(), turbine.begin(), turbine.end());
  d.insert(d.end(), wt4.begin() + 37, wt4.end());
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Battery data in record order: the type-4 data without the shaft, vref1,
// the holds and the speed multiplication, with the battery's own.
inline std::vector<double> bess_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  const std::vector<double> wt4 = wt4_data();
  std::vector<double> d(wt4.begin(), wt4.begin() + 32);
  auto take = [&](int first, int last) { d.insert(d.end(), wt4.begin() + first - 1, wt4.begin() + last); };
  take(38, 41);  // vdip vup Trv vref0
  take(43, 72);  // dbd1 .. Ip4
  // Paux CapBat(MWh) SOCini SOCmax SOCmin
  for (double v : {0.0, 50.0, 0.5, 0.9, 0.1}) d.push_back(v);
  take(73, 78);  // dPmax dPmin pmax pmin Tpord Imax
  take(82, 85);  // PFFlag vFlag QFlag PQFlag
  take(87, 103);
  d[28 - 1] = -1.0;  // Pmin of the plant controller and pmin of the order:
  d[75 - 1] = -1.1;  // a battery may charge
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Grid-following converter data in record order.
inline std::vector<double> gfol_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  // R L Rc Xc Snom Pnom Kpp Kip T_filp dPdt_min dPdt_max Kpq Kiq tau vdc Vs_pll Imax Vs1 Vs2 qlim vqswitch
  std::vector<double> d = {0.005, 0.15, 0, 0, 100, 100, 0.5, 20, 0.02, -10, 1.0, 0.5, 20, 0.1, 1, 0.3, 1.1, 0.8, 0.5,
                           1.1, 0};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Grid-forming converter data in record order.
inline std::vector<double> gfor_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  // Rpr Lpr r Snom H RVSC Kp Imax n Kc L1 L2
  std::vector<double> d = {0.005, 0.15, 1, 100, 2, 0.05, 0.02, 1.2, 1, 20, -0.1, 0.3};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Inverter-based generator data in record order: Imax = Inom, no terminal
// impedance.
inline std::vector<double> ibg_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  std::vector<double> d = {
      // Imax Inom rIp Tg Tm tLV1 tLV2 tLV3 Vhtrip Tpll(ms) Vpll Vlv Vlv1 Vlv2
      1.1, 1.1, 0.5, 0.02, 0.02, 0.2, 1.5, 0.5, 1.2, 20, 0.3, 0.85, 0.3, 0.5,
      // fltrip fhtrip fdP kdP fhold Trec Rt Xt kqlv kq1 kq2 Iqlv Iqhv Vdb1 Vdb2 kq2f LVopt IqOpt Vlv0
      47.5, 52, 50.2, 20, 51, 2, 0, 0, 0, 2, 2, 0.1, 0.1, 0.9, 1.1, 1, 1, 1, 0.5};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Photovoltaic plant data in record order.
inline std::vector<double> pv_data(std::initializer_list<std::pair<int, double>> changes = {}) {
  std::vector<double> d = {
      // Imax Inom rIp Tg Tm tLV1 tLV2 tLV3 Vhtrip Kpll Vpll Vlv Vlv1 Vlv2
      1.2, 1.1, 0.5, 0.02, 0.02, 0.2, 1.5, 0.5, 1.2, 30, 0.3, 0.85, 0.3, 0.5,
      // fltrip fhtrip fdP kdP fhold Trec Rt Xt kqlv kq1 kq2 Iqlv Iqhv Vdb1 Vdb2 kq2f LVopt IqOpt IqOpt2 kdip
      47.5, 52, 50.2, 20, 51, 2, 0, 0.05, 0, 2, 2, 0.1, 0.1, 0.9, 1.1, 1, 1, 1, 0, 0.3};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// An INJEC record of `model` named `name` at `bus` taking the powers P, Q
// (MW, Mvar), with the data values `data`.
inline std::string injec(const std::string& model, const std::string& name, const std::string& bus, double P,
                         double Q, const std::vector<double>& data) {
  std::ostringstream s;
  s.precision(12);  // fields are at most 20 characters
  s << "INJEC " << model << " " << name << " " << bus << " 0. 0. " << P << " " << Q;
  for (std::size_t k = 0; k < data.size(); ++k) s << (k % 12 == 0 ? "\n  " : " ") << data[k];
  s << " ;\n";
  return s.str();
}

}  // namespace renewtest
