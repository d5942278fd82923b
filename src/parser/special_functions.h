// Special functions of the formula language: Bessel functions, the logarithm of the gamma
// function, and the regularized incomplete gamma and beta functions.
#pragma once

// Bessel functions of the first and second kind; Y0 and Y1 need x > 0.
double bessel_j0(double x);
double bessel_j1(double x);
double bessel_y0(double x);
double bessel_y1(double x);

// ln |Gamma(x)|; *sign receives the sign of Gamma(x) (1 or -1). Poles give +infinity.
double log_gamma(double x, int* sign);

// Regularized lower incomplete gamma P(a, x), or -1 when a <= 0 or x < 0 or the series or
// continued fraction does not converge.
double incomplete_gamma(double a, double x);

// Regularized incomplete beta I_x(a, b) by its continued fraction, or -1 when the fraction
// does not converge. Needs a, b > 0 and 0 < x < 1.
double incomplete_beta_fraction(double a, double b, double x);
