// The case tables of the parametrised tests over the built-in models.
//
// Every family of models registers its cases from its own test file with a
// RegisterModelCases or RegisterInjectorCases object at namespace scope; the
// parametrised tests (builtin_models_test.cpp) run over every registered
// case, and the list test requires cases for every model of the built-in
// lists. Labels are unique across all files.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "components/basic_models.hpp"
#include "components/builtin_models.hpp"

struct SixRoutineInjector;

namespace builtin_cases {

enum class Kind { Exciter, Governor };

// The operating point a machine gives its models: terminal voltage, powers
// and field current (exciter), and the initial output: the field voltage
// vf0 of an exciter, the torque Tm0 of a governor (P and Tm0 then on the
// turbine base).
struct OperatingPoint {
  double V = 1.0, P = 0.0, Q = 0.0, ifd = 0.0, out0 = 0.0;
};

using Expected = double (*)(const std::vector<double>& data, const OperatingPoint& op, double step);

struct ModelCase {
  const char* label;
  const char* entry;
  Kind kind;
  std::vector<double> data;
  OperatingPoint op;
  // Steady output after a step `step` of the input (exciter: V, governor: speed);
  // null for a model with integral action, which has no steady state under
  // a fixed power input.
  Expected expected;
  bool responds = true;  // false: the output ignores the input
  // An exciter routine that no built-in list names, reached directly (its
  // `entry` is then the routine's name, as in its declaration).
  hovrin_exc_model routine = nullptr;
  // Equations (1-based) whose initial residual is not zero by the model's
  // design; the case says why.
  std::vector<std::int32_t> off_balance = {};
  // A six-routine governor that no dispatcher list names, reached directly.
  const SixRoutineGovernor* governor = nullptr;
};

struct Declaration {
  const char* entry;
  Kind kind;
  std::int32_t nbx, nbz, nbdata, nbprm, outpos;
  std::vector<std::string> parameters, observables;
};

// n parameter names, blank but at the given 1-based positions.
inline std::vector<std::string> names_at(std::size_t n, std::initializer_list<std::pair<std::size_t, const char*>> named) {
  std::vector<std::string> v(n);
  for (const auto& [k, name] : named) v[k - 1] = name;
  return v;
}

// Injector models (six-routine and one-routine) at an operating point of
// their bus: load-flow voltage V at angle theta, powers P, Q injected on the
// base sbase of the bus's system.
struct InjectorOp {
  double V, theta, P, Q, sbase;
};

struct InjectorCase {
  const char* label;
  const char* model;  // as a record names it
  std::vector<double> data;
  InjectorOp op;
  bool idle_update = true;  // mode 5 at the initial point changes nothing
  // Residual slots (1-based) that a model documents as starting off their
  // equations, taking their consistent values at the first solution.
  std::vector<int> unsteady_slots = {};
  const char* omega_ref = "COI";  // the frame setting $OMEGA_REF of the case
  // The routines of a six-routine model that no dispatcher lists, called
  // directly; null for a model reached by its name.
  const SixRoutineInjector* routines = nullptr;
};

struct InjectorDeclaration {
  const char* model;
  std::int32_t nbx, nbz, nbdata, nbprm, iy, ix;
  std::vector<std::string> parameters, observables;
};

// Discrete controllers: a DCTL record of the word (the fields after the
// controller's name C1) on the fixture three_bus_ctl.dat with the records
// `extra` added, the working variables it defines, the slot of its state
// code (0: none) and the line refusing a record of n fields (empty for a
// count the word accepts as well).
struct ControllerCase {
  const char* word;
  std::string fields;
  std::int32_t nbw;
  std::vector<std::pair<std::int32_t, const char*>> named;
  std::int32_t state_slot;
  std::string (*count_line)(std::size_t n);
  std::string extra = "";
};

// Two-port models at an operating point of their end buses: voltages
// V1∠theta1 at the origin and V2∠theta2 at the extremity, powers P, Q
// injected at each end on the base sb of that end's system; dc2 marks an
// extremity that is a DC bus.
struct TwoPortOp {
  double V1, theta1, P1, Q1, sb1;
  double V2, theta2, P2, Q2, sb2;
  bool dc2 = false;
};

struct TwoPortCase {
  const char* label;
  const char* model;  // as a record names it, or the name of a routine outside the built-in list
  std::vector<double> data;
  TwoPortOp op;
  hovrin_twop_model routine = nullptr;  // set for a model outside the built-in list
};

struct TwoPortDeclaration {
  const char* model;
  std::int32_t nbx, nbz, nbdata, nbprm, nbobs;
  std::int32_t iy1, ix1, iy2, ix2;  // positions of the end currents
  std::vector<std::string> parameters, observables;
};

// Every registered case and declaration, in registration order (the file
// order within a file; files in link order).
const std::vector<ModelCase>& model_cases();
const std::vector<Declaration>& declarations();
const std::vector<InjectorCase>& injector_cases();
const std::vector<InjectorDeclaration>& injector_declarations();
const std::vector<ControllerCase>& controller_cases();
const std::vector<TwoPortCase>& twoport_cases();
const std::vector<TwoPortDeclaration>& twoport_declarations();

struct RegisterModelCases {
  RegisterModelCases(std::vector<ModelCase> cases, std::vector<Declaration> decls);
};
struct RegisterInjectorCases {
  RegisterInjectorCases(std::vector<InjectorCase> cases, std::vector<InjectorDeclaration> decls);
};
struct RegisterControllerCases {
  explicit RegisterControllerCases(std::vector<ControllerCase> cases);
};
struct RegisterTwoPortCases {
  RegisterTwoPortCases(std::vector<TwoPortCase> cases, std::vector<TwoPortDeclaration> decls);
};

// A case label as the name of its parametrised test: every character but a
// letter or a digit becomes '_'.
inline std::string test_name(std::string label) {
  std::replace_if(label.begin(), label.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return label;
}

}  // namespace builtin_cases
