// The dense LU routines of LAPACK (Fortran calling convention: arguments by
// reference, the length of each character argument appended). Called from
// the decomposed engine's parallel loops, where the library must run on the
// calling thread alone (the thread set-up sees to it).
#pragma once

#include <cstddef>

extern "C" {
// Unblocked LU with partial pivoting of the m x n matrix a (leading
// dimension lda); ipiv is 1-based; info > 0 names an exactly zero pivot.
void dgetf2_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Blocked LU, same arguments.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Solves A x = b ("N") or A^T x = b ("T") with the factors of dgetf2/dgetrf.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
}
