// Fortran edit-descriptor output.
//
// Every function returns exactly what a Fortran formatted WRITE places in
// the field, byte for byte as gfortran prints it, so that reports written
// here can be compared with those of the Fortran program line by line.
//
// Shared rules:
//  - A value that does not fit fills the field with w asterisks; no function
//    throws or reports bad input in another way (a negative width gives an
//    empty string, a precision gfortran rejects gives asterisks). Only I and
//    F take w == 0 (minimal width); the others give an empty field for it.
//  - Reals are correctly rounded from the binary value (an exact tie goes
//    to the even digit), and a negative value keeps its minus sign even when
//    it rounds to zero, -0.0 included. G and EN also pick their layout the
//    way gfortran does, including where that departs from exact rounding
//    (see there).
//  - NaN prints as "NaN"; infinity as "Infinity" when the field has room for
//    it and its sign, "Inf" otherwise, always with '-' when negative.
#pragma once

#include <string>
#include <string_view>

namespace ff {

// Iw and Iw.m: right-justified, at least m digits (zero-padded). Iw.0 of
// zero is an all-blank field. w == 0 selects the minimal width (I0), where
// gfortran prints a zero under I0.0 as one blank.
std::string I(long long v, int w);
std::string I(long long v, int w, int m);

// Fw.d. The zero before the decimal point is dropped when that makes the
// value fit (F4.3 of 0.5 is ".500"), but never when d == 0. w == 0 selects
// the minimal width (F0.d), which always drops that zero.
std::string F(double v, int w, int d);

// Ew.d[Ee]: 0.d1d2...dd followed by the exponent. Without Ee the exponent is
// E+dd up to 99 and +ddd (no letter) up to 999; with Ee it is E+ and exactly
// e digits. Needs d >= 1, as gfortran does.
std::string E(double v, int w, int d, int e = 0);

// ESw.d[Ee]: d1.d2...(d decimals), scientific form.
std::string ES(double v, int w, int d, int e = 0);

// ENw.d[Ee]: engineering form, exponent a multiple of 3 and one to three
// digits before the point. As in gfortran, the number of significant digits
// comes from an exponent judged in binary; for values just under a power of
// ten and for subnormals that judgement is off and the digits are cut or
// zero-padded (EN40.23 of 1e-12 is 999.99999999999997988664800E-15).
std::string EN(double v, int w, int d, int e = 0);

// Gw.d[Ee] for reals (Fortran 2008): when the value rounded to d significant
// digits lies in [0.1, 10**d), F editing in w-n columns with d-k decimals
// (k = digits before the point) followed by n blanks, n = 4 or e+2; zero is
// edited like a value in [1, 10). Otherwise Ew.d[Ee]. Needs d >= 1.
// Like gfortran, the range and k are decided by comparing the binary value
// with binary bounds, so a value stored just under a rounding boundary
// counts as reaching it: G9.1 of 0.95 (0.9499...) is "   1.    ".
std::string G(double v, int w, int d, int e = 0);

// nX: n blanks.
std::string X(int n);

// Aw: text shorter than w right-justified, longer text cut to its leftmost w.
std::string A(std::string_view s, int w);

// Lw: w-1 blanks then T or F.
std::string L(bool v, int w);

// List-directed items as gfortran's write(*,*) prints them, each with its
// leading separator blank(s); concatenating the items of one statement
// gives the record. Two exceptions follow gfortran: a character item that
// directly follows another character item has no separator (append the
// text itself), and integers print with the width of integer(4) when the
// value fits 32 bits and of integer(8) otherwise.
std::string list_int(long long v);
std::string list_real(double v);
std::string list_str(std::string_view s);

}  // namespace ff
