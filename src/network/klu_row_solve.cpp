#include "network/klu_row_solve.hpp"

#include <algorithm>
#include <functional>

#include "core/thread_team.hpp"

namespace {

// Resizes without giving memory back, and with some room when it must grow:
// a later full factorisation with a little more fill then finds its arrays
// large enough (no allocation inside the time loop).
template <class T>
void fit(std::vector<T>& v, std::size_t n) {
  if (v.capacity() < n) v.reserve(n + n / 4);
  v.resize(n);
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
}

void KluRowSolver::forward_rows(const std::int32_t* first, const std::int32_t* last, const double* b) {
  for (const std::int32_t* r = first; r != last; ++r) forward_row(*r, b);
}

void KluRowSolver::backward_rows(const std::int32_t* first, const std::int32_t* last, double* b) {
  for (const std::int32_t* r = last; r != first;) backward_row(*--r, b);
}

void KluRowSolver::plan(int threads) {
  if (threads == cut_for_) return;
  cut(threads);
  cut_for_ = threads;
}

void KluRowSolver::top(double* b) {
  forward_rows(part_begin(parts_), part_begin(parts_ + 1), b);
  backward_rows(part_begin(parts_), part_begin(parts_ + 1), b);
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
  if (me == 0) top(b);
  team::barrier();
  backward_part(me, b);
  team::barrier();
}
