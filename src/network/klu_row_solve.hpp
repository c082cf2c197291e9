// Forward and back substitution with the factors of a KLU factorisation,
// shared out over the threads of a team, with the same bits as klu_solve.
//
// klu_solve works by columns: column k of L subtracts L(i,k) x(k) from every
// row i below it, column k of U (after x(k) is divided by its pivot) from
// every row above. So each x(i) receives its subtractions in increasing k
// (L) or decreasing k (U), whatever else happens between them. Worked by
// rows in those same orders, each x(i) goes through exactly the same
// operations; a row written by one thread only reads rows finished before
// it, so the result does not depend on how the rows are shared out.
//
// The rows are shared out along the elimination tree of the factors (the
// parent of column j is the first row below the diagonal of L(:,j)): rows
// of disjoint subtrees depend on nothing outside their subtree in L, and in
// U on their subtree and its ancestors. The tree is cut into a top part (the
// last-eliminated rows, worked by one thread) and subtrees that are packed
// onto the threads by weight (entries to work):
//   forward:  every thread its subtrees' rows upwards | one thread the top
//   backward: one thread the top downwards | every thread its subtrees
// with one barrier between the phases. Every assumption is checked on the
// actual pattern when the rows are laid out: factors that would need
// another order (several diagonal blocks, a pattern the cut does not
// separate) are solved by klu_solve itself.
#pragma once

#include <klu.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class KluRowSolver {
 public:
  // Lays the rows out for the pattern of `numeric` (after a full
  // factorisation, which may change it) and takes its values; false when
  // these factors cannot be solved by rows (solve with klu_solve then).
  bool take_structure(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common);
  // Takes the values of a refactorisation (same pattern); false on failure.
  bool take_values(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common);
  // Makes the rows ready for a team of `threads` threads (the cut is made
  // again when the count changes). Called by one thread.
  void plan(int threads);
  // Solves A x = b in place, b of the dimension of the factors. Called by
  // every thread of the team that plan() was given (or by one thread when
  // it was given 1), after plan(); every thread returns when the whole
  // solve is done.
  void solve_in_team(double* b);

  // The phases of solve_in_team, for a team that does its own work between
  // them and meets as it sees fit: when parts() equals the team's size,
  // forward_part(p, b) for every part p, a meeting, top_heads(p, b) for
  // every part p, top_forward() and top_backward(b) by member 0, a
  // meeting, backward_part(p, b) for every part; otherwise whole(b) by one
  // member. The rows of part p sit at places part_first(p) to
  // part_first(p + 1) - 1 (p = parts(): the top's). Once the phase of its
  // row is over (backward_part of its part, top_backward for the top's),
  // the solution of component r is solution_of(r), and it also lands in
  // b[r] unless backward_part and top_backward are given a null b.
  //
  // A top row reads the parts' solutions before its first entry on a
  // column of the top. That head needs no other top row, so every member
  // works the heads of a run of top rows; member 0 then works the rest of
  // the top and waits for each member's heads only when it reaches their
  // rows (no meeting between the two).
  //
  // Given a RhsSeen, forward_part and the top solve with the right-hand
  // side negated (-b, with the bits of a negated copy; b is left as it is)
  // and raise it to the largest |b| of the rows they read, and note a NaN
  // among them: forward_part for its part's rows, top_forward for all the
  // top's (top_heads is then told to negate).
  struct RhsSeen {
    double largest;
    bool nan = false;
  };
  void forward_part(int p, const double* b, RhsSeen* negated = nullptr);
  void top_heads(int p, const double* b, bool negated = false);
  void top_forward(RhsSeen* negated = nullptr);
  void top_backward(double* b);
  void backward_part(int p, double* b);
  void whole(double* b);
  std::int32_t part_first(int p) const { return part_ptr_[static_cast<std::size_t>(p)]; }
  // The solution of component r of x (at the place whose destination is r).
  double solution_of(std::int32_t r) const {
    return px_[static_cast<std::size_t>(place_of_destination_[static_cast<std::size_t>(r)])];
  }

  bool ready() const { return ready_; }
  // The parts the rows are cut into (0: one thread works them all).
  int parts() const { return parts_; }

 private:
  bool extract(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common);
  void cut(int parts);
  // Room in every array of a cut for the largest cut of these factors:
  // the rows laid out once, a cut for any team size allocates nothing.
  void make_room_for_cuts();
  // Row i of L (x(i) from the scaled, permuted b) and of U (x(i) divided by
  // its pivot and stored into b at its column's place).
  void forward_row(std::int32_t i, const double* b) {
    double s = b[p_[i]] / rs_[i];
    for (std::int32_t e = lrp_[i]; e < lrp_[i + 1]; ++e) s -= lv_[e] * x_[lci_[e]];
    x_[i] = s;
  }
  void backward_row(std::int32_t i, double* b) {
    double s = x_[i];
    for (std::int32_t e = urp_[i]; e < urp_[i + 1]; ++e) s -= uv_[e] * x_[uci_[e]];
    s /= ud_[i];
    x_[i] = s;
    b[q_[i]] = s;
  }

  bool ready_ = false;
  int parts_ = 0;    // 0: no cut, rows in their natural order
  int cut_for_ = 0;  // the thread count the cut was last made for
  std::int32_t n_ = 0;

  // klu_extract's output: L (unit diagonal included) and U by columns, the
  // row and column permutations, the row scale factors.
  std::vector<std::int32_t> lp_, li_, up_, ui_, p_, q_;
  std::vector<double> lx_, ux_, rs_;
  // The strictly triangular parts by rows: L rows with increasing columns,
  // U rows with decreasing columns; the pivots of U. lpos_/upos_ give the
  // row-wise place of each column-wise entry (-1 for L's unit diagonal,
  // -2 for U's pivot).
  std::vector<std::int32_t> lrp_, lci_, urp_, uci_, lpos_, upos_;
  std::vector<double> lv_, uv_, ud_;
  std::vector<double> x_;

  // Elimination tree and the cut: rows_ holds the rows of part 0, 1, ...,
  // parts_ - 1 and then the top, each increasing, from part_ptr_.
  std::vector<std::int32_t> parent_, part_of_, rows_, part_ptr_, cursor_;

  // The cut's own copy of the factors, by place (place k holds row
  // rows_[k]): each part's rows and solutions lie together in memory, so
  // that no two threads write into one cache line, and the top's solutions
  // form one block that every part reads. The entries of a row keep their
  // order, so the arithmetic is the one of the rows.
  void lay_out_by_place();
  void take_values_by_place();
  // Row k's scaled right-hand side, negated when asked (-(r / rs) has the
  // bits of (-r) / rs: the sign goes through the division exactly), with
  // the largest |b| read and the NaN test when negated.
  double row_start(std::int32_t k, const double* b, bool negate, double& largest, bool& nan) const {
    const double r = b[pp_[static_cast<std::size_t>(k)]];
    if (!negate) return r / prs_[static_cast<std::size_t>(k)];
    nan = nan || std::isnan(r);
    if (std::abs(r) > largest) largest = std::abs(r);
    return -(r / prs_[static_cast<std::size_t>(k)]);
  }
  void forward_places(std::int32_t first, std::int32_t last, const double* b, RhsSeen* negated);
  void backward_places(std::int32_t first, std::int32_t last, double* b);
  // The top's rows four at a time. Each row's sum is a chain of
  // subtractions, every one waiting for the one before; the rows of the top
  // are long and each needs the row before it, so one row at a time leaves
  // the processor waiting on that chain. For four neighbouring rows, each
  // row's entries after its head, up to its first entry on one of the
  // four's own columns, are worked side by side as four chains; then the
  // rest of each row, one row after the other. Every row keeps its own
  // order of operations, so the bits are those of one row at a time.
  void lay_out_top_groups();
  static constexpr std::int32_t top_group = 4;
  std::vector<std::int32_t> ltop_split_, utop_split_;  // by top row: its first entry that reads its group
  // By top row: its first L entry on a column of the top (its head ends
  // there); the top's rows of part p's heads, from heads_rows_[p] to
  // heads_rows_[p + 1] - 1 (places); each part's count of heads done and
  // what their right-hand sides showed, and member 0's count of those it
  // took.
  struct alignas(64) HeadsDone {
    std::atomic<std::uint32_t> count{0};
    double largest = 0.0;
    bool nan = false;
  };
  std::vector<std::int32_t> head_end_, heads_rows_;
  std::unique_ptr<HeadsDone[]> heads_done_;
  std::size_t heads_done_parts_ = 0;  // the parts heads_done_ has room for
  std::vector<std::uint32_t> heads_taken_;
  void take_heads(int p, double& largest, bool& nan);
  std::vector<std::int32_t> place_of_destination_;
  std::vector<std::int32_t> place_of_, pp_, pq_, plrp_, plci_, purp_, puci_, pl_from_, pu_from_;
  std::vector<double> prs_, plv_, puv_, pud_, px_;
  std::vector<std::int32_t> top_reads_;
  std::vector<std::uint8_t> line_read_;  // by cache line of places: in top_reads_ already
  std::vector<std::int64_t> weight_, subtree_, load_;
  std::vector<std::int32_t> child_head_, child_next_, heap_;
};
