// Turns a MATPOWER case (format version 2: baseMVA, bus, gen and branch
// matrices) into the record files of a ten-second fault simulation, for the
// benchmarks of the two schemes on large networks.
//
// Written into the output folder:
//   network.dat  buses, branches, the load-flow solution as LFRESV, shunts,
//                loads as impedances, every generator in service a
//                synchronous machine with a first-order exciter (or, with
//                --exciter SEXS, a SEXS regulator of gain 100) and governor
//                (a constant torque for a synchronous condenser);
//   settings.dat the scheme, the sparse solver and the thread count;
//   dist.txt     a solid three-phase fault at 1.0 s, cleared at 1.1 s, at
//                the bus with the most neighbours, and the end at 10 s;
//   cmd.txt      the answers of a run (no trajectory, no traces).
//
// Network model: the MATPOWER branch is a pi section whose ideal
// transformer (ratio tau, shift theta) sits at its from bus. The branch
// model of the records puts the ratio at the extremity, behind an inner
// node that carries the extremity's shunt, so a transformer becomes a
// TRANSFO record from the MATPOWER to bus (origin) to the from bus
// (extremity), both shunts b/2, on a nominal power equal to the system
// base so that its percentages are 100 times the per-unit values. A branch
// without ratio or shift between buses of one nominal voltage is a LINE in
// ohms and microsiemens. A branch out of service has both breakers open.
// Bus shunts Bs become SHUNT records, loads Pd + Gs V^2, Qd IMPLOAD records
// with the power they draw at the load-flow voltage; whatever the file's
// generation leaves unbalanced becomes the mismatch loads the start-up
// creates.
//
// Usage: matpower_case CASE.m OUTDIR [--scheme IN|DE] [--threads N]
//                                    [--solver KLU|ma41] [--stop T]
//                                    [--exciter 1ST_ORDER|SEXS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Row = std::vector<double>;

struct Case {
  double base_mva = 100.0;
  std::vector<Row> bus, gen, branch;
};

// Column numbers (from 0) of the MATPOWER matrices.
enum BusCol { BUS_I = 0, BUS_TYPE, PD, QD, GS, BS, VM = 7, VA, BASE_KV };
enum GenCol { GEN_BUS = 0, PG, QG, MBASE = 6, GEN_STATUS, PMAX };
enum BranchCol { F_BUS = 0, T_BUS, BR_R, BR_X, BR_B, RATE_A, TAP = 8, SHIFT, BR_STATUS };

std::string strip_comment(const std::string& line) {
  const std::size_t p = line.find('%');
  return p == std::string::npos ? line : line.substr(0, p);
}

// The rows of the matrix that begins on the line after `mpc.<name> = [`;
// rows end with ';' or the end of a line, the matrix with '];'.
bool read_matrix(std::istream& in, std::vector<Row>& rows, std::size_t min_cols, std::string& error) {
  std::string line;
  while (std::getline(in, line)) {
    std::string text = strip_comment(line);
    const bool last = text.find(']') != std::string::npos;
    if (last) text = text.substr(0, text.find(']'));
    std::replace(text.begin(), text.end(), ',', ' ');
    std::stringstream parts(text);
    for (std::string piece; std::getline(parts, piece, ';');) {
      std::istringstream values(piece);
      Row r;
      for (double v; values >> v;) r.push_back(v);
      if (r.empty()) continue;
      if (r.size() < min_cols) {
        error = "a row has " + std::to_string(r.size()) + " columns, at least " + std::to_string(min_cols) + " needed";
        return false;
      }
      rows.push_back(std::move(r));
    }
    if (last) return true;
  }
  error = "a matrix does not end";
  return false;
}

bool read_case(const fs::path& path, Case& c, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = strip_comment(line);
    auto starts = [&text](const char* head) { return text.rfind(head, 0) == 0; };
    if (starts("mpc.baseMVA")) {
      c.base_mva = std::atof(text.substr(text.find('=') + 1).c_str());
    } else if (starts("mpc.bus ") || starts("mpc.bus=")) {
      if (!read_matrix(in, c.bus, 13, error)) return false;
    } else if (starts("mpc.gen ") || starts("mpc.gen=")) {
      if (!read_matrix(in, c.gen, 10, error)) return false;
    } else if (starts("mpc.branch ") || starts("mpc.branch=")) {
      if (!read_matrix(in, c.branch, 11, error)) return false;
    }
  }
  if (c.bus.empty() || c.gen.empty() || c.branch.empty() || !(c.base_mva > 0.0)) {
    error = "the file lacks baseMVA, bus, gen or branch data";
    return false;
  }
  return true;
}

// A number in at most 20 characters, the width of a record field.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += '.';
  return s;
}

std::string bus_name(double id) { return "B" + std::to_string(static_cast<long long>(id)); }

struct Options {
  fs::path input, outdir;
  std::string scheme = "IN", solver = "KLU", exciter = "1ST_ORDER";
  int threads = 1;
  double stop = 10.0;
};

bool parse_options(int argc, char** argv, Options& o) {
  if (argc < 3) return false;
  o.input = argv[1];
  o.outdir = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--scheme" && (value == "IN" || value == "DE"))
      o.scheme = value;
    else if (key == "--solver" && (value == "KLU" || value == "ma41"))
      o.solver = value;
    else if (key == "--threads" && std::atoi(value.c_str()) >= 1)
      o.threads = std::atoi(value.c_str());
    else if (key == "--stop" && std::atof(value.c_str()) > 1.1)
      o.stop = std::atof(value.c_str());
    else if (key == "--exciter" && (value == "1ST_ORDER" || value == "SEXS"))
      o.exciter = value;
    else
      return false;
  }
  return (argc - 3) % 2 == 0;
}

// The bus with the most distinct neighbours over branches in service; the
// first such bus in file order on a tie.
double well_connected_bus(const Case& c) {
  std::map<double, std::set<double>> neighbours;
  for (const Row& br : c.branch) {
    if (br[BR_STATUS] == 0.0) continue;
    neighbours[br[F_BUS]].insert(br[T_BUS]);
    neighbours[br[T_BUS]].insert(br[F_BUS]);
  }
  double best = c.bus.front()[BUS_I];
  std::size_t most = 0;
  for (const Row& b : c.bus) {
    const auto it = neighbours.find(b[BUS_I]);
    const std::size_t n = it == neighbours.end() ? 0 : it->second.size();
    if (n > most) most = n, best = b[BUS_I];
  }
  return best;
}

void write_network(const Case& c, const std::string& exciter, std::ostream& f) {
  const double sb = c.base_mva;
  std::map<double, const Row*> bus_of;
  for (const Row& b : c.bus) bus_of[b[BUS_I]] = &b;

  f << "FNOM 60. ;\n";
  for (const Row& b : c.bus) f << "BUS " << bus_name(b[BUS_I]) << ' ' << num(b[BASE_KV]) << " ;\n";

  int lines = 0, transformers = 0;
  for (const Row& br : c.branch) {
    const Row& from = *bus_of.at(br[F_BUS]);
    const Row& to = *bus_of.at(br[T_BUS]);
    const int breaker = br[BR_STATUS] != 0.0 ? 1 : 0;
    const double tap = br[TAP] == 0.0 ? 1.0 : br[TAP];
    const double rating = br[RATE_A] > 0.0 ? br[RATE_A] : 9999.0;
    if (br[TAP] == 0.0 && br[SHIFT] == 0.0 && from[BASE_KV] == to[BASE_KV]) {
      const double zb = from[BASE_KV] * from[BASE_KV] / sb;
      f << "LINE L" << ++lines << ' ' << bus_name(br[F_BUS]) << ' ' << bus_name(br[T_BUS]) << ' '
        << num(br[BR_R] * zb) << ' ' << num(br[BR_X] * zb) << ' ' << num(br[BR_B] / 2.0 / zb * 1e6) << ' '
        << num(rating) << ' ' << breaker << " ;\n";
    } else {
      f << "TRANSFO T" << ++transformers << ' ' << bus_name(br[T_BUS]) << ' ' << bus_name(br[F_BUS]) << ' '
        << num(100.0 * br[BR_R]) << ' ' << num(100.0 * br[BR_X]) << ' ' << num(50.0 * br[BR_B]) << ' '
        << num(50.0 * br[BR_B]) << ' ' << num(100.0 * tap) << ' ' << num(br[SHIFT]) << ' ' << num(sb) << ' '
        << breaker << " ;\n";
    }
  }

  for (const Row& b : c.bus)
    f << "LFRESV " << bus_name(b[BUS_I]) << ' ' << num(b[VM]) << ' ' << num(b[VA] * std::numbers::pi / 180.0)
      << " ;\n";
  for (const Row& b : c.bus)
    if (b[BS] != 0.0) f << "SHUNT SH" << bus_name(b[BUS_I]) << ' ' << bus_name(b[BUS_I]) << ' ' << num(b[BS]) << " 1 ;\n";
  for (const Row& b : c.bus) {
    const double p = b[PD] + b[GS] * b[VM] * b[VM], q = b[QD];
    if (p != 0.0 || q != 0.0)
      f << "IMPLOAD LD" << bus_name(b[BUS_I]) << ' ' << bus_name(b[BUS_I]) << " 0. 0. " << num(p) << ' ' << num(q)
        << " ;\n";
  }

  int machines = 0;
  for (const Row& g : c.gen) {
    if (g[GEN_STATUS] <= 0.0) continue;
    const double pg = g[PG], qg = g[QG];
    const double snom = std::max({g[MBASE], 1.1 * std::hypot(pg, qg), 1.0});
    const double pnom = std::max({g[PMAX], 1.1 * pg, 0.0});
    f << "SYNC_MACH G" << ++machines << ' ' << bus_name(g[GEN_BUS]) << " 0. 0. " << num(pg) << ' ' << num(qg) << ' '
      << num(snom) << ' ' << num(pnom) << " 4. 0. 1.\n"
      << "  XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05\n"
      << (exciter == "SEXS" ? "  EXC SEXS 1. 10. 100. 0.1 -5. 10.\n" : "  EXC 1ST_ORDER 50. 0.1 -5. 10.\n")
      // A synchronous condenser has no turbine to govern.
      << (pnom > 0.0 ? "  TOR 1ST_ORDER 0.3 7. 0.05 ;\n" : "  TOR CONSTANT ;\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::cerr << "usage: matpower_case CASE.m OUTDIR [--scheme IN|DE] [--threads N] [--solver KLU|ma41] [--stop T]"
                 " [--exciter 1ST_ORDER|SEXS]\n";
    return 2;
  }
  Case c;
  std::string error;
  if (!read_case(o.input, c, error)) {
    std::cerr << o.input.string() << ": " << error << "\n";
    return 1;
  }
  std::error_code ec;
  fs::create_directories(o.outdir, ec);
  std::ofstream net(o.outdir / "network.dat"), set(o.outdir / "settings.dat"), dist(o.outdir / "dist.txt"),
      cmd(o.outdir / "cmd.txt");
  if (!net || !set || !dist || !cmd) {
    std::cerr << "cannot write into " << o.outdir.string() << "\n";
    return 1;
  }
  write_network(c, o.exciter, net);
  set << "$S_BASE " << num(c.base_mva) << " ;\n$SCHEME " << o.scheme << " ;\n$SPARSE_SOLVER " << o.solver
      << " ;\n$NB_THREADS " << o.threads << " ;\n";
  const std::string faulted = bus_name(well_connected_bus(c));
  dist << "0.0 CONTINUE SOLVER BD 0.02 0.001 0. ALL\n"
       << "1.0 FAULT BUS " << faulted << " 0. 0.\n"
       << "1.1 CLEAR BUS " << faulted << "\n"
       << num(o.stop) << " STOP\n";
  cmd << "settings.dat\nnetwork.dat\n\n\ndist.txt\n\n\n\n\n";
  return net && set && dist && cmd ? 0 : 1;
}
