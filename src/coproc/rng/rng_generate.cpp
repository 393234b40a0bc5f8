// The random-number engine's generator model and work function. The model: thermal noise drives a
// chaotic map that tunes an oscillator, which is sampled at jittered instants; pairs of samples
// are de-biased (01 gives 1, 10 gives 0, equal pairs are dropped). Every step is binary64 in the
// order written (this file is compiled without floating-point contraction).
#include <cmath>
#include <cstdlib>

#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc/pbic_mmu_pa.h"
#include "coproc/rng/rng.h"
#include "runtime/alloc.h"

namespace
{
constexpr uint32_t CC_DONE = 0;
constexpr uint32_t CC_TARGET_TOO_SMALL = 13;
constexpr uint32_t CC_WRITE_FAILED = 86;
constexpr uint8_t CE_WRITE_FAILED = 96;

// The model's parameters, stored again at the start of every generation.
struct RngModel {
    double temperature;
    double noise_factor;
    double noise_limit;
    double gain;
    double amp_offset;
    double map_k;
    double slope_negative;
    double slope_positive;
    double map_offset;
    double f0;
    double f1;
    double threshold;
    double period;
};

RngModel model;
// The sample bits; the current one carries over from one call to the next.
int previous_bit = 0;
int current_bit = 0;

void store_parameters()
{
    model.temperature = 10.0;
    model.noise_factor = 75500000.0;
    model.noise_limit = 1.3245033112582781e-08;
    model.gain = 0.143676;
    model.amp_offset = 0.0;
    model.map_k = 1.0;
    model.slope_negative = 2.0;
    model.slope_positive = 1.918204;
    model.map_offset = 0.0;
    model.f0 = 1416900000.0;
    model.f1 = 5286700440.6;
    model.threshold = 0.001;
    model.period = 3.2e-07;
}

double uniform()
{
    return ((double)rand() / 2147483647.0 - 0.5) * 2;
}

double clamp(double v)
{
    if (v > -1.0) return v > 1.0 ? 1.0 : v;
    return -1.0;
}

double noise(double u)
{
    return u * 4.0 * 1.38e-23 * (275.0 + model.temperature) * 1.0e9 * model.noise_factor;
}

void set_bit(uint8_t *buffer, int i, int bit)
{
    const uint8_t mask = (uint8_t)(0x80 >> (i % 8));
    if (bit)
        buffer[i / 8] |= mask;
    else
        buffer[i / 8] &= (uint8_t)~mask;
}
} // namespace

int rnd_generate(uint8_t *buffer, int count)
{
    store_parameters();
    if (count <= 0) return 0;
    double t = 0.0, b = 0.0;
    int i = 0;
    for (long n = 0;; n++) {
        t = (uniform() * 0.01 + 1.0) * model.period + t;
        const double x = noise(uniform());
        const double v = x < model.noise_limit ? noise(uniform()) : model.noise_limit;
        const double a = clamp((1000.0 * (0.0 + v)) * model.gain + model.amp_offset);
        const double m = (a * 0.01 + b) + model.map_offset;
        const double o =
            m >= 0 ? model.slope_positive * m - model.map_k : model.slope_negative * m + model.map_k;
        b = clamp(o);
        const double f = (model.f1 - model.f0) * (0.5 * b) + model.f0;
        const double s = sin((f * 6.283185307179586) * t);
        const int bit = s > model.threshold ? 1 : 0;
        previous_bit = current_bit;
        current_bit = bit;
        if ((n & 1) && bit != previous_bit) {
            set_bit(buffer, i, previous_bit == 0 ? 1 : 0);
            i++;
            if (i >= count) return 0;
        }
    }
}

void COP_Start_RNG(EngineState *engine, COP_CRB *crb)
{
    PBICState *pbic = engine->cop->pbic;
    if (GetDDE_size(pbic, crb, &crb->target) < RNG_OUTPUT_BYTES) {
        UpdateCSB_byResult(crb->csb, CC_TARGET_TOO_SMALL, 0, 0, 0);
        return;
    }
    uint8_t *buffer = (uint8_t *)quarn_zalloc(RNG_OUTPUT_BYTES, 1, "char", __FILE__, __LINE__);
    if (!buffer) return;
    const uint32_t fc = crb->CCW & cop_function_mask(get_cd_mask_n(COP_TYPE_RNG));
    if (fc != 0) {
        UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
    } else {
        rnd_generate(buffer, RNG_OUTPUT_BYTES * 8);
        const uint64_t target = crb->target.address;
        if (crb->AT && PBIC_PA_copy_buffer_to_memory(pbic, crb, target, buffer, RNG_OUTPUT_BYTES))
            UpdateCSB_byResult(crb->csb, CC_DONE, 0, 0, 0);
        else
            UpdateCSB_byResult(crb->csb, CC_WRITE_FAILED, 0, target, CE_WRITE_FAILED);
    }
    QUARN_FREE(buffer);
}
