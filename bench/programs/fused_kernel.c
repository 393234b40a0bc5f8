// (f) Fused multiply-adds: a polynomial by Horner's rule in double and in single (scalar fmadd and
// fmadds chains), and an axpy over arrays that -O3 vectorises (xvmaddadp); argument 1 gives the
// rounds (default 200). Prints a checksum of the results.
#include <stdio.h>
#include <stdlib.h>

#define N 4096

static double x[N], y[N];
static double coef[24];
static float coef_single[24];

static __attribute__((noinline)) double horner(double t)
{
    double p = 0.0;
    for (int k = 0; k < 24; k++)
        p = p * t + coef[k];
    return p;
}

static __attribute__((noinline)) float horner_single(float t)
{
    float p = 0.0f;
    for (int k = 0; k < 24; k++)
        p = p * t + coef_single[k];
    return p;
}

static __attribute__((noinline)) void axpy(double a, const double *from, double *to)
{
    for (int i = 0; i < N; i++)
        to[i] = a * from[i] + to[i];
}

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 200;
    for (int k = 0; k < 24; k++) {
        coef[k] = 1.0 / (k + 1.0);
        coef_single[k] = 0.5f / (float)(k + 1);
    }
    for (int i = 0; i < N; i++) {
        x[i] = 1.0 / (i + 1);
        y[i] = (double)(i % 7);
    }
    double sum = 0.0;
    float single = 0.0f;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < 256; i++) {
            sum += horner(0.001 * (i + r));
            single += horner_single(0.002f * (float)i);
        }
        axpy(r & 1 ? -0.5 : 0.5, x, y);
    }
    double check = sum + single;
    for (int i = 0; i < N; i++)
        check += y[i];
    printf("fused_kernel: %.17g\n", check);
    return 0;
}
