// (k) An n-body simulation: five bodies under gravity, double precision with square roots.
#include <math.h>
#include <stdio.h>

#define BODIES 5
#define STEPS 200000

struct body {
    double x, y, z, vx, vy, vz, mass;
};

static struct body bodies[BODIES] = {
    {0, 0, 0, 0, 0, 0, 39.47841760435743},
    {4.84, -1.16, -0.10, 0.606, 2.81, -0.025, 0.037},
    {8.34, 4.12, -0.40, -1.01, 1.82, 0.008, 0.011},
    {12.89, -15.11, -0.22, 1.08, 0.868, -0.010, 0.0017},
    {15.37, -25.91, 0.17, 0.979, 0.594, -0.034, 0.0020},
};

static double energy(void)
{
    double e = 0;
    for (int i = 0; i < BODIES; i++) {
        struct body *a = &bodies[i];
        e += 0.5 * a->mass * (a->vx * a->vx + a->vy * a->vy + a->vz * a->vz);
        // Starting at i + 1 counts each pair once: five bodies give ten pairs.
        for (int j = i + 1; j < BODIES; j++) {
            struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            e -= a->mass * b->mass / sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

// Velocities are updated for every pair before a body moves, so all the forces in a step come from
// the same positions. The moves then use the new velocities.
static void advance(double dt)
{
    for (int i = 0; i < BODIES; i++) {
        struct body *a = &bodies[i];
        for (int j = i + 1; j < BODIES; j++) {
            struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
            double d2 = dx * dx + dy * dy + dz * dz;
            // d2 * sqrt(d2) is the distance cubed; the unnormalised dx, dy and dz below cancel one
            // power, leaving an inverse square. At distance 2 along x, mag is dt / 8 and dx * mag
            // is dt / 4. Two bodies at the same point would divide by zero.
            double mag = dt / (d2 * sqrt(d2));
            // Opposite signs, each scaled by the other body's mass, keep total momentum constant
            // apart from rounding.
            a->vx -= dx * b->mass * mag;
            a->vy -= dy * b->mass * mag;
            a->vz -= dz * b->mass * mag;
            b->vx += dx * a->mass * mag;
            b->vy += dy * a->mass * mag;
            b->vz += dz * a->mass * mag;
        }
    }
    for (int i = 0; i < BODIES; i++) {
        bodies[i].x += dt * bodies[i].vx;
        bodies[i].y += dt * bodies[i].vy;
        bodies[i].z += dt * bodies[i].vz;
    }
}

int main(void)
{
    printf("nbody %.9f\n", energy());
    for (int step = 0; step < STEPS; step++)
        advance(0.01);
    printf("nbody %.9f\n", energy());
    return 0;
}
