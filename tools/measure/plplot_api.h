// The part of PLplot's C interface the plots use, declared here because Debian's
// libplplot-dev for i386 cannot be installed beside the amd64 compilers (its Fortran
// binding pulls in gfortran for i386); the library itself (libplplot17, double
// precision: PLFLT is double, PLINT a 32-bit integer) and its cairo driver are.
// The C functions carry the c_ prefix that plplot.h hides behind macros.
#pragma once

#include <cstdint>

extern "C" {
typedef double PLFLT;
typedef int32_t PLINT;

void c_plsdev(const char* devname);
void c_plsfnam(const char* fnam);
void c_plspage(PLFLT xp, PLFLT yp, PLINT xleng, PLINT yleng, PLINT xoff, PLINT yoff);
void c_plscolbg(PLINT r, PLINT g, PLINT b);
void c_plscol0(PLINT icol0, PLINT r, PLINT g, PLINT b);
void c_plinit(void);
void c_plend(void);
void c_pladv(PLINT page);
void c_plvpor(PLFLT xmin, PLFLT xmax, PLFLT ymin, PLFLT ymax);
void c_plwind(PLFLT xmin, PLFLT xmax, PLFLT ymin, PLFLT ymax);
void c_plbox(const char* xopt, PLFLT xtick, PLINT nxsub, const char* yopt, PLFLT ytick, PLINT nysub);
void c_pllab(const char* xlabel, const char* ylabel, const char* tlabel);
void c_plmtex(const char* side, PLFLT disp, PLFLT pos, PLFLT just, const char* text);
void c_plcol0(PLINT icol0);
void c_plline(PLINT n, const PLFLT* x, const PLFLT* y);
void c_plpoin(PLINT n, const PLFLT* x, const PLFLT* y, PLINT code);
void c_pllsty(PLINT lin);
void c_plwidth(PLFLT width);
void c_plschr(PLFLT def, PLFLT scale);
void c_plssym(PLFLT def, PLFLT scale);
void c_plfill(PLINT n, const PLFLT* x, const PLFLT* y);
void c_plcol1(PLFLT col1);
void c_plptex(PLFLT x, PLFLT y, PLFLT dx, PLFLT dy, PLFLT just, const char* text);
void c_plgchr(PLFLT* p_def, PLFLT* p_ht);
void c_plgspa(PLFLT* xmin, PLFLT* xmax, PLFLT* ymin, PLFLT* ymax);
}
