#include "network/klu_row_solve.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include <immintrin.h>

#include "core/thread_team.hpp"

namespace {

// Resizes without giving memory back, and with some room when it must grow:
// a later full factorisation with a little more fill then finds its arrays
// large enough (no allocation inside the time loop).
template <class T>
void make_room(std::vector<T>& v, std::size_t n) {
  if (v.capacity() < n) v.reserve(n + n / 4);
}
template <class T>
void fit(std::vector<T>& v, std::size_t n) {
  make_room(v, n);
  v.resize(n);
}

// The rows of a full group of the top, worked side by side.
constexpr std::int32_t side_by_side = 4;

// Entries from[j] to split[j] - 1 of row j of a group of g top rows into
// its sum s[j]: side by side while all the rows of a full group have some
// left, then each row's remainder.
void work_side_by_side(double* s, std::int32_t* from, const std::int32_t* split, std::int32_t g, const double* v,
                       const std::int32_t* ci, const double* x) {
  if (g == side_by_side) {
    std::int32_t common = split[0] - from[0];
    for (std::int32_t j = 1; j < side_by_side; ++j) common = std::min(common, split[j] - from[j]);
    for (std::int32_t i = 0; i < common; ++i) {
      s[0] -= v[from[0] + i] * x[ci[from[0] + i]];
      s[1] -= v[from[1] + i] * x[ci[from[1] + i]];
      s[2] -= v[from[2] + i] * x[ci[from[2] + i]];
      s[3] -= v[from[3] + i] * x[ci[from[3] + i]];
    }
    for (std::int32_t j = 0; j < side_by_side; ++j) from[j] += common;
  }
  for (std::int32_t j = 0; j < g; ++j)
    for (std::int32_t e = from[j]; e < split[j]; ++e) s[j] -= v[e] * x[ci[e]];
}

}  // namespace

bool KluRowSolver::extract(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common) {
  ready_ = false;
  if (!symbolic || !numeric || symbolic->nblocks != 1 || numeric->nzoff != 0) return false;
  n_ = symbolic->n;
  const auto n = static_cast<std::size_t>(n_);
  const auto lnz = static_cast<std::size_t>(numeric->lnz), unz = static_cast<std::size_t>(numeric->unz);
  fit(lp_, n + 1);
  fit(up_, n + 1);
  fit(li_, lnz);
  fit(lx_, lnz);
  fit(ui_, unz);
  fit(ux_, unz);
  fit(p_, n);
  fit(q_, n);
  fit(rs_, n);
  return klu_extract(numeric, symbolic, lp_.data(), li_.data(), lx_.data(), up_.data(), ui_.data(), ux_.data(),
                     nullptr, nullptr, nullptr, p_.data(), q_.data(), rs_.data(), nullptr, common) != 0;
}

bool KluRowSolver::take_structure(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common) {
  parts_ = 0;
  if (!extract(symbolic, numeric, common)) return false;
  const std::int32_t n = n_;
  const auto sz = static_cast<std::size_t>(n);

  // Rows of the strictly triangular parts: L by increasing column, U by
  // decreasing column (the order in which klu_solve's columns reach a row).
  fit(lrp_, sz + 1);
  fit(urp_, sz + 1);
  std::fill(lrp_.begin(), lrp_.end(), 0);
  std::fill(urp_.begin(), urp_.end(), 0);
  fit(ud_, sz);
  for (std::int32_t k = 0; k < n; ++k) {
    bool pivot = false;
    for (std::int32_t p = lp_[k]; p < lp_[k + 1]; ++p) {
      if (li_[p] < k || li_[p] >= n) return false;
      if (li_[p] > k) ++lrp_[li_[p] + 1];
    }
    for (std::int32_t p = up_[k]; p < up_[k + 1]; ++p) {
      if (ui_[p] > k || ui_[p] < 0) return false;
      if (ui_[p] < k) ++urp_[ui_[p] + 1];
      pivot = pivot || ui_[p] == k;
    }
    if (!pivot) return false;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    lrp_[i + 1] += lrp_[i];
    urp_[i + 1] += urp_[i];
  }
  fit(lci_, static_cast<std::size_t>(lrp_[n]));
  fit(lv_, static_cast<std::size_t>(lrp_[n]));
  fit(uci_, static_cast<std::size_t>(urp_[n]));
  fit(uv_, static_cast<std::size_t>(urp_[n]));
  fit(lpos_, li_.size());
  fit(upos_, ui_.size());
  fit(x_, sz);
  // parent_ serves as the fill cursor of each row until the tree is made.
  std::vector<std::int32_t>& next = parent_;
  fit(next, sz);
  std::copy(lrp_.begin(), lrp_.end() - 1, next.begin());
  for (std::int32_t k = 0; k < n; ++k)
    for (std::int32_t p = lp_[k]; p < lp_[k + 1]; ++p) {
      if (li_[p] == k) {
        lpos_[p] = -1;
        continue;
      }
      const std::int32_t e = next[li_[p]]++;
      lci_[e] = k;
      lpos_[p] = e;
    }
  std::copy(urp_.begin(), urp_.end() - 1, next.begin());
  for (std::int32_t k = n - 1; k >= 0; --k)
    for (std::int32_t p = up_[k]; p < up_[k + 1]; ++p) {
      if (ui_[p] == k) {
        upos_[p] = -2 - k;
        continue;
      }
      const std::int32_t e = next[ui_[p]]++;
      uci_[e] = k;
      upos_[p] = e;
    }

  // Elimination tree: the parent of column j is the first row below the
  // diagonal in L(:,j); -1 for a root.
  for (std::int32_t j = 0; j < n; ++j) {
    std::int32_t first = n;
    for (std::int32_t p = lp_[j]; p < lp_[j + 1]; ++p)
      if (li_[p] > j) first = std::min(first, li_[p]);
    parent_[j] = first < n ? first : -1;
  }
  fit(weight_, sz);
  for (std::int32_t i = 0; i < n; ++i) weight_[i] = 2 + (lrp_[i + 1] - lrp_[i]) + (urp_[i + 1] - urp_[i]);
  make_room_for_cuts();

  ready_ = true;
  cut_for_ = 0;
  return take_values(symbolic, numeric, common);
}

bool KluRowSolver::take_values(klu_symbolic* symbolic, klu_numeric* numeric, klu_common* common) {
  if (!ready_) return false;
  if (symbolic->n != n_ || numeric->lnz != static_cast<std::int32_t>(li_.size()) ||
      numeric->unz != static_cast<std::int32_t>(ui_.size()) || !extract(symbolic, numeric, common))
    return ready_ = false;
  for (std::size_t p = 0; p < lpos_.size(); ++p)
    if (lpos_[p] >= 0) lv_[lpos_[p]] = lx_[p];
  for (std::size_t p = 0; p < upos_.size(); ++p) {
    if (upos_[p] >= 0)
      uv_[upos_[p]] = ux_[p];
    else
      ud_[-2 - upos_[p]] = ux_[p];
  }
  ready_ = true;
  if (parts_ >= 2) take_values_by_place();
  return true;
}

// The cut for `parts` threads. Starting from the whole tree, the heaviest
// subtree is split (its root joins the top, its children become subtrees)
// while that lowers the estimated time, top + the heavier of the largest
// subtree and an even share of the rest; the subtrees are then packed onto
// the parts, heaviest first onto the lightest part. The cut is kept only if
// the pattern respects it row by row.
void KluRowSolver::cut(int parts) {
  parts_ = 0;
  // A part needs rows to work on; a small system stays on one thread.
  if (!ready_ || parts < 2 || n_ < 4 * parts) return;
  const std::int32_t n = n_;
  const auto sz = static_cast<std::size_t>(n);
  fit(subtree_, sz);
  fit(child_head_, sz);
  fit(child_next_, sz);
  std::copy(weight_.begin(), weight_.begin() + n, subtree_.begin());
  std::fill(child_head_.begin(), child_head_.end(), -1);
  std::int64_t total = 0;
  for (std::int32_t j = n - 1; j >= 0; --j) {
    // Children pushed in decreasing order come out increasing.
    if (parent_[j] >= 0) {
      child_next_[j] = child_head_[parent_[j]];
      child_head_[parent_[j]] = j;
    }
  }
  for (std::int32_t j = 0; j < n; ++j) {
    total += weight_[j];
    if (parent_[j] >= 0) subtree_[parent_[j]] += subtree_[j];
  }

  const auto lighter = [this](std::int32_t a, std::int32_t b) {
    return subtree_[a] < subtree_[b] || (subtree_[a] == subtree_[b] && a > b);
  };
  auto start = [&] {
    heap_.clear();
    for (std::int32_t j = 0; j < n; ++j)
      if (parent_[j] < 0) heap_.push_back(j);
    std::make_heap(heap_.begin(), heap_.end(), lighter);
  };
  auto split = [&]() -> std::int32_t {
    std::pop_heap(heap_.begin(), heap_.end(), lighter);
    const std::int32_t c = heap_.back();
    heap_.pop_back();
    for (std::int32_t ch = child_head_[c]; ch >= 0; ch = child_next_[ch]) {
      heap_.push_back(ch);
      std::push_heap(heap_.begin(), heap_.end(), lighter);
    }
    return c;
  };
  fit(heap_, 0);
  heap_.reserve(sz);
  start();
  std::int64_t top = 0;
  auto estimate = [&] {
    const std::int64_t largest = heap_.empty() ? 0 : subtree_[heap_.front()];
    return top + std::max(largest, (total - top + parts - 1) / parts);
  };
  std::int64_t best = estimate();
  std::int32_t best_splits = 0;
  for (std::int32_t splits = 1; !heap_.empty() && top < best && splits <= n; ++splits) {
    top += weight_[split()];
    const std::int64_t e = estimate();
    if (e < best) best = e, best_splits = splits;
  }

  // Replay up to the best cut; part_of_ marks the top with `parts`.
  fit(part_of_, sz);
  std::fill(part_of_.begin(), part_of_.end(), -1);
  start();
  for (std::int32_t s = 0; s < best_splits; ++s) part_of_[split()] = parts;
  std::sort(heap_.begin(), heap_.end(), [this](std::int32_t a, std::int32_t b) {
    return subtree_[a] > subtree_[b] || (subtree_[a] == subtree_[b] && a < b);
  });
  const int bins = parts;
  fit(load_, static_cast<std::size_t>(bins));
  std::fill(load_.begin(), load_.end(), 0);
  for (const std::int32_t root : heap_) {
    const int b = static_cast<int>(std::min_element(load_.begin(), load_.end()) - load_.begin());
    load_[b] += subtree_[root];
    part_of_[root] = b;
  }
  for (std::int32_t j = n - 1; j >= 0; --j)
    if (part_of_[j] < 0) part_of_[j] = part_of_[parent_[j]];

  // Rows by part, increasing within each; the top last.
  fit(part_ptr_, static_cast<std::size_t>(bins) + 2);
  std::fill(part_ptr_.begin(), part_ptr_.end(), 0);
  for (std::int32_t j = 0; j < n; ++j) ++part_ptr_[part_of_[j] + 1];
  for (int b = 0; b <= bins; ++b) part_ptr_[b + 1] += part_ptr_[b];
  fit(rows_, sz);
  fit(cursor_, static_cast<std::size_t>(bins) + 1);
  std::copy(part_ptr_.begin(), part_ptr_.end() - 1, cursor_.begin());
  for (std::int32_t j = 0; j < n; ++j) rows_[cursor_[part_of_[j]]++] = j;

  // A row of a part may read only its own part in L, its part or the top
  // in U; a top row only the top in U.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t b = part_of_[i];
    if (b != bins)
      for (std::int32_t e = lrp_[i]; e < lrp_[i + 1]; ++e)
        if (part_of_[lci_[e]] != b) return;
    for (std::int32_t e = urp_[i]; e < urp_[i + 1]; ++e) {
      const std::int32_t c = part_of_[uci_[e]];
      if (c != bins && c != b) return;
    }
  }
  parts_ = bins;
  lay_out_by_place();
}

void KluRowSolver::lay_out_by_place() {
  const std::int32_t n = n_;
  const auto sz = static_cast<std::size_t>(n);
  fit(place_of_, sz);
  for (std::int32_t k = 0; k < n; ++k) place_of_[rows_[k]] = k;
  fit(pp_, sz);
  fit(pq_, sz);
  fit(plrp_, sz + 1);
  fit(purp_, sz + 1);
  plrp_[0] = purp_[0] = 0;
  fit(place_of_destination_, sz);
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t i = rows_[k];
    pp_[k] = p_[i];
    pq_[k] = q_[i];
    place_of_destination_[q_[i]] = k;
    plrp_[k + 1] = plrp_[k] + (lrp_[i + 1] - lrp_[i]);
    purp_[k + 1] = purp_[k] + (urp_[i + 1] - urp_[i]);
  }
  fit(plci_, static_cast<std::size_t>(plrp_[n]));
  fit(pl_from_, static_cast<std::size_t>(plrp_[n]));
  fit(puci_, static_cast<std::size_t>(purp_[n]));
  fit(pu_from_, static_cast<std::size_t>(purp_[n]));
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t i = rows_[k];
    for (std::int32_t e = lrp_[i], t = plrp_[k]; e < lrp_[i + 1]; ++e, ++t) {
      plci_[t] = place_of_[lci_[e]];
      pl_from_[t] = e;
    }
    for (std::int32_t e = urp_[i], t = purp_[k]; e < urp_[i + 1]; ++e, ++t) {
      puci_[t] = place_of_[uci_[e]];
      pu_from_[t] = e;
    }
  }
  fit(px_, sz);
  take_values_by_place();
  lay_out_top_groups();
}

void KluRowSolver::lay_out_top_groups() {
  const std::int32_t first = part_first(parts_), rows = n_ - first;
  fit(ltop_split_, static_cast<std::size_t>(rows));
  fit(utop_split_, static_cast<std::size_t>(rows));
  fit(head_end_, static_cast<std::size_t>(rows));
  std::int64_t heads = 0;
  for (std::int32_t t = 0; t < rows; ++t) {
    const std::int32_t k = first + t;
    std::int32_t h = plrp_[k];
    while (h < plrp_[k + 1] && plci_[h] < first) ++h;
    head_end_[t] = h;
    heads += 1 + h - plrp_[k];
    // Forward, groups from the top's first row on: the first entry on a
    // column of the group (all before it read other rows).
    const std::int32_t lo = first + t / top_group * top_group;
    std::int32_t e = plrp_[k];
    while (e < plrp_[k + 1] && !(plci_[e] >= lo && plci_[e] < k)) ++e;
    ltop_split_[t] = e;
    // Backward, groups from the last row down.
    const std::int32_t hi = n_ - 1 - (n_ - 1 - k) / top_group * top_group;
    e = purp_[k];
    while (e < purp_[k + 1] && !(puci_[e] > k && puci_[e] <= hi)) ++e;
    utop_split_[t] = e;
  }
  // The heads by runs of top rows of equal work (a row's right-hand side
  // counted as one entry), in row order: member 0 works the first run and
  // meets the others' runs in the order it needs them.
  fit(heads_rows_, static_cast<std::size_t>(parts_) + 1);
  heads_rows_[0] = first;
  std::int32_t k = first;
  std::int64_t done = 0;
  for (int p = 1; p < parts_; ++p) {
    const std::int64_t target = heads * p / parts_;
    for (; k < n_ && done < target; ++k) done += 1 + head_end_[static_cast<std::size_t>(k - first)] - plrp_[k];
    heads_rows_[static_cast<std::size_t>(p)] = k;
  }
  heads_rows_[static_cast<std::size_t>(parts_)] = n_;
  for (int p = 0; p < parts_; ++p) {
    HeadsDone& d = heads_done_[static_cast<std::size_t>(p)];
    d.count.store(0, std::memory_order_relaxed);
    d.largest = 0.0;
    d.nan = false;
  }
  heads_taken_.assign(static_cast<std::size_t>(parts_), 0);
  // The places of the parts' solutions that the top's rows read after
  // their heads, one per cache line, for member 0 to ask for them at once.
  fit(top_reads_, 0);
  fit(line_read_, static_cast<std::size_t>(n_) / 8 + 1);
  std::fill(line_read_.begin(), line_read_.end(), 0);
  for (std::int32_t t = 0; t < rows; ++t)
    for (std::int32_t e = head_end_[static_cast<std::size_t>(t)]; e < plrp_[first + t + 1]; ++e) {
      const std::int32_t line = plci_[e] / 8;
      if (plci_[e] >= first || line_read_[static_cast<std::size_t>(line)]) continue;
      line_read_[static_cast<std::size_t>(line)] = 1;
      top_reads_.push_back(line * 8);
    }
  std::sort(top_reads_.begin(), top_reads_.end());
}

void KluRowSolver::make_room_for_cuts() {
  const auto sz = static_cast<std::size_t>(n_);
  const auto lnz = static_cast<std::size_t>(lrp_[n_]), unz = static_cast<std::size_t>(urp_[n_]);
  // A cut has at most one part per four rows, and no more parts than a
  // team has members.
  const auto parts = static_cast<std::size_t>(std::min(team::most_members, std::max(n_ / 4, 1)));
  for (auto* v : {&child_head_, &child_next_, &part_of_, &rows_, &place_of_, &pp_, &pq_, &place_of_destination_,
                  &ltop_split_, &utop_split_, &head_end_, &heap_})
    make_room(*v, sz);
  make_room(subtree_, sz);
  for (auto* v : {&px_, &prs_, &pud_}) make_room(*v, sz);
  for (auto* v : {&plrp_, &purp_}) make_room(*v, sz + 1);
  for (auto* v : {&plci_, &pl_from_}) make_room(*v, lnz);
  for (auto* v : {&puci_, &pu_from_}) make_room(*v, unz);
  make_room(plv_, lnz);
  make_room(puv_, unz);
  make_room(load_, parts);
  for (auto* v : {&part_ptr_, &cursor_, &heads_rows_}) make_room(*v, parts + 2);
  make_room(heads_taken_, parts);
  make_room(line_read_, sz / 8 + 1);
  make_room(top_reads_, sz / 8 + 1);
  if (heads_done_parts_ < parts) {
    heads_done_.reset(new HeadsDone[parts]);
    heads_done_parts_ = parts;
  }
}

void KluRowSolver::top_heads(int p, const double* b, bool negated) {
  const std::int32_t first = part_first(parts_);
  const std::int32_t* rp = plrp_.data();
  const std::int32_t* ci = plci_.data();
  const double* v = plv_.data();
  double* x = px_.data();
  double largest = 0.0;
  bool nan = false;
  const auto part = static_cast<std::size_t>(p);
  for (std::int32_t k = heads_rows_[part]; k < heads_rows_[part + 1]; ++k) {
    double s = row_start(k, b, negated, largest, nan);
    const std::int32_t end = head_end_[static_cast<std::size_t>(k - first)];
    for (std::int32_t e = rp[k]; e < end; ++e) s -= v[e] * x[ci[e]];
    // The row's sum so far, where its solution will be.
    x[k] = s;
  }
  HeadsDone& d = heads_done_[part];
  d.largest = largest;
  d.nan = nan;
  d.count.store(d.count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void KluRowSolver::take_heads(int p, double& largest, bool& nan) {
  HeadsDone& d = heads_done_[static_cast<std::size_t>(p)];
  const std::uint32_t want = ++heads_taken_[static_cast<std::size_t>(p)];
  for (int polls = 0; d.count.load(std::memory_order_acquire) != want; ++polls) {
    _mm_pause();
    if ((polls & 1023) == 1023) std::this_thread::yield();
  }
  if (d.largest > largest) largest = d.largest;
  nan = nan || d.nan;
}

void KluRowSolver::top_forward(RhsSeen* seen) {
  static_assert(top_group == side_by_side);
  // The parts' solutions the top reads after the heads, written by the
  // other threads.
  for (const std::int32_t k : top_reads_) __builtin_prefetch(&px_[static_cast<std::size_t>(k)]);
  const std::int32_t first = part_first(parts_);
  const std::int32_t* rp = plrp_.data();
  const std::int32_t* ci = plci_.data();
  const double* v = plv_.data();
  double* x = px_.data();
  double largest = seen ? seen->largest : 0.0;
  bool nan = false;
  // The next part whose heads are still to be taken, and the first row
  // that needs them.
  int heads_part = 0;
  std::int32_t heads_until = first;
  for (std::int32_t k0 = first; k0 < n_; k0 += top_group) {
    const std::int32_t g = std::min(top_group, n_ - k0);
    double s[top_group];
    std::int32_t from[top_group], split[top_group];
    while (heads_part < parts_ && heads_until < k0 + g) {
      take_heads(heads_part, largest, nan);
      heads_until = heads_rows_[static_cast<std::size_t>(++heads_part)];
    }
    for (std::int32_t j = 0; j < g; ++j) {
      const std::int32_t k = k0 + j;
      // The row's sum after its head.
      s[j] = x[k];
      from[j] = head_end_[static_cast<std::size_t>(k - first)];
      split[j] = ltop_split_[static_cast<std::size_t>(k - first)];
    }
    work_side_by_side(s, from, split, g, v, ci, x);
    for (std::int32_t j = 0; j < g; ++j) {
      const std::int32_t k = k0 + j;
      for (std::int32_t e = split[j]; e < rp[k + 1]; ++e) s[j] -= v[e] * x[ci[e]];
      x[k] = s[j];
    }
  }
  // Every member's heads are taken, those of empty runs included.
  while (heads_part < parts_) take_heads(heads_part++, largest, nan);
  if (seen) {
    seen->largest = largest;
    seen->nan = seen->nan || nan;
  }
}

void KluRowSolver::top_backward(double* b) {
  const std::int32_t first = part_first(parts_);
  const std::int32_t* rp = purp_.data();
  const std::int32_t* ci = puci_.data();
  const double* v = puv_.data();
  double* x = px_.data();
  for (std::int32_t k0 = n_ - 1; k0 >= first; k0 -= top_group) {
    const std::int32_t g = std::min(top_group, k0 - first + 1);
    double s[top_group];
    std::int32_t from[top_group], split[top_group];
    for (std::int32_t j = 0; j < g; ++j) {
      const std::int32_t k = k0 - j;
      s[j] = x[k];
      from[j] = rp[k];
      split[j] = utop_split_[static_cast<std::size_t>(k - first)];
    }
    work_side_by_side(s, from, split, g, v, ci, x);
    for (std::int32_t j = 0; j < g; ++j) {
      const std::int32_t k = k0 - j;
      for (std::int32_t e = split[j]; e < rp[k + 1]; ++e) s[j] -= v[e] * x[ci[e]];
      s[j] /= pud_[k];
      x[k] = s[j];
      if (b) b[pq_[k]] = s[j];
    }
  }
}

void KluRowSolver::take_values_by_place() {
  const std::int32_t n = n_;
  const auto sz = static_cast<std::size_t>(n);
  fit(prs_, sz);
  fit(pud_, sz);
  fit(plv_, pl_from_.size());
  fit(puv_, pu_from_.size());
  for (std::int32_t k = 0; k < n; ++k) {
    prs_[k] = rs_[rows_[k]];
    pud_[k] = ud_[rows_[k]];
  }
  for (std::size_t t = 0; t < pl_from_.size(); ++t) plv_[t] = lv_[pl_from_[t]];
  for (std::size_t t = 0; t < pu_from_.size(); ++t) puv_[t] = uv_[pu_from_[t]];
}

void KluRowSolver::forward_places(std::int32_t first, std::int32_t last, const double* b, RhsSeen* seen) {
  const std::int32_t* rp = plrp_.data();
  const std::int32_t* ci = plci_.data();
  const double* v = plv_.data();
  double* x = px_.data();
  double largest = seen ? seen->largest : 0.0;
  bool nan = false;
  for (std::int32_t k = first; k < last; ++k) {
    double s = row_start(k, b, seen != nullptr, largest, nan);
    for (std::int32_t e = rp[k]; e < rp[k + 1]; ++e) s -= v[e] * x[ci[e]];
    x[k] = s;
  }
  if (seen) {
    seen->largest = largest;
    seen->nan = seen->nan || nan;
  }
}

void KluRowSolver::backward_places(std::int32_t first, std::int32_t last, double* b) {
  const std::int32_t* rp = purp_.data();
  const std::int32_t* ci = puci_.data();
  const double* v = puv_.data();
  double* x = px_.data();
  for (std::int32_t k = last - 1; k >= first; --k) {
    double s = x[k];
    for (std::int32_t e = rp[k]; e < rp[k + 1]; ++e) s -= v[e] * x[ci[e]];
    s /= pud_[k];
    x[k] = s;
    if (b) b[pq_[k]] = s;
  }
}

void KluRowSolver::forward_part(int p, const double* b, RhsSeen* negated) {
  forward_places(part_first(p), part_first(p + 1), b, negated);
}

void KluRowSolver::backward_part(int p, double* b) {
  // The top's solutions, written by another thread: asked for at once, not
  // one cache miss after the other as the rows reach them.
  for (std::int32_t k = part_first(parts_); k < n_; k += 8) __builtin_prefetch(&px_[static_cast<std::size_t>(k)]);
  backward_places(part_first(p), part_first(p + 1), b);
}

void KluRowSolver::plan(int threads) {
  if (threads == cut_for_) return;
  cut(threads);
  cut_for_ = threads;
}


void KluRowSolver::whole(double* b) {
  // All rows in their natural order: klu_solve's own sequence.
  for (std::int32_t i = 0; i < n_; ++i) forward_row(i, b);
  for (std::int32_t i = n_ - 1; i >= 0; --i) backward_row(i, b);
}

void KluRowSolver::solve_in_team(double* b) {
  const int me = team::me(), members = team::size();
  if (parts_ < 2 || members != parts_) {
    if (me == 0) whole(b);
    team::barrier();
    return;
  }
  forward_part(me, b);
  team::barrier();
  top_heads(me, b);
  if (me == 0) {
    top_forward();
    top_backward(b);
  }
  team::barrier();
  backward_part(me, b);
  team::barrier();
}
