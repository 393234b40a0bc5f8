// Statistics boxes.
#include "cache/shared/stat_box.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/tsim.h"
#include "runtime/message.h"

// Measures how long items stay in a region and how many are inside at once. A box owns two tables
// made in init(): enter() counts an item into the number table and marks its entry tick in the
// open map, while exit() counts it out, takes one mark off that tick and records the difference of
// the two ticks as an elapsed time. An exit therefore needs an earlier enter with the same tick.
// The C functions at the end forward to these methods. nboxes is shared by the boxes and only
// counts up, to number them.
int32_t stat_box::nboxes = 0;

void stat_time_tbl::record(double x)
{
    // The first observation sets both bounds; the zeros left by a reset would otherwise stand as a
    // minimum below positive times.
    if (cnt_ == 0) {
        min_ = max_ = x;
    } else {
        if (x < min_) min_ = x;
        if (x > max_) max_ = x;
    }
    cnt_++;
    sum_ += x;
    // The running sums are enough for mean() and var(): 2, 4 and 6 leave cnt_ 3, sum_ 12 and
    // sum_square_ 56, so the variance is (56 * 3 - 12 * 12) / (3 * 2) = 4.
    sum_square_ += x * x;
}

void stat_time_tbl::reset()
{
    min_ = max_ = sum_ = sum_square_ = 0;
    cnt_ = 0;
}

double stat_time_tbl::mean() const
{
    return cnt_ ? sum_ / (double)cnt_ : 0.0;
}

double stat_time_tbl::var() const
{
    if (cnt_ < 2) return 0.0;
    double n = (double)cnt_;
    // Equal observations can leave a rounding residue below zero; a variance is never negative.
    double v = (sum_square_ * n - sum_ * sum_) / (n * (n - 1));
    return v > 0 ? v : 0.0;
}

double stat_time_tbl::stddev() const
{
    return std::sqrt(var());
}

double stat_time_tbl::cv() const
{
    return stddev() / mean();
}

void stat_number_tbl::note_entry(uint64_t t)
{
    entries_++;
    change_num(1, t);
}

void stat_number_tbl::note_exit(uint64_t t)
{
    exits_++;
    change_num(-1, t);
}

void stat_number_tbl::change_num(int64_t change, uint64_t t)
{
    // Ticks must not run backwards, as t - last_ is unsigned. Two items inside from tick 10 to 15
    // add 5 * 2 = 10.
    total_ += (double)(t - last_) * (double)final_;
    last_ = t;
    final_ += change;
    // The sign is tested first because a negative count cast to unsigned would become a huge
    // maximum.
    if (final_ > 0 && (uint64_t)final_ > max_) max_ = (uint64_t)final_;
}

void stat_number_tbl::reset()
{
    final_ = entries_ = exits_ = 0;
    max_ = 0;
    total_ = 0;
    last_ = 0;
    start_ = tsim_now();
}

double stat_number_tbl::mean() const
{
    return total_ / (double)(tsim_now() - start_);
}

stat_box::stat_box()
{
    init();
    set_name("def");
}

stat_box::stat_box(const char *box_name)
{
    init();
    set_name(box_name ? box_name : "def");
}

stat_box::~stat_box()
{
    delete[] name;
    delete times;
    delete counts;
}

void stat_box::init()
{
    id = ++nboxes;
    times = new stat_time_tbl();
    counts = new stat_number_tbl();
    // The number table's constructor leaves start_ at 0; this moves it to the current tick, so
    // mean() divides by the ticks since the box was made.
    reset();
}

void stat_box::set_name(const char *box_name)
{
    if (!box_name) return;
    size_t n = strlen(box_name);
    char *copy = new char[n + 1];
    memcpy(copy, box_name, n + 1);
    // The old name goes only after the copy is made, so passing the box's own name works.
    delete[] name;
    name = copy;
}

void stat_box::enter(uint64_t t)
{
    counts->note_entry(t);
    open[t] += 1;
}

void stat_box::exit(uint64_t t_enter, uint64_t t_now)
{
    counts->note_exit(t_now);
    auto it = open.find(t_enter);
    if (it == open.end()) sim_panic("stat_box not entered at %ldt or multiple exit calls.", (long)t_enter);
    // Items that entered at the same tick share one entry; it goes with the last of them, so one
    // exit too many finds nothing.
    if (--it->second == 0) open.erase(it);
    times->record((double)(t_now - t_enter));
}

void stat_box::report() const
{
    printf("BOX %d: %s\n", id, name);
    printf("      statistics on elapsed times\n\n");
    printf("      minimum       %10.6f          mean                %12.6f\n", times->min(), times->mean());
    printf("      maximum       %10.6f          variance            %12.6f\n", times->max(), times->var());
    printf("      range         %10.6f          standard deviation  %12.6f\n", times->max() - times->min(),
           times->stddev());
    printf("      observations  %10ld          coefficient of var  %12.6f\n", (long)times->cnt(),
           times->cv());
}

void stat_box::reset()
{
    times->reset();
    counts->reset();
}

// The C interface; a null box does nothing.
extern "C" {

stat_box *stat_box_alloc(const char *name)
{
    return new stat_box(name);
}

void stat_box_free(stat_box *box)
{
    delete box;
}

void stat_box_enter(stat_box *box, uint64_t t)
{
    if (box) box->enter(t);
}

void stat_box_exit(stat_box *box, uint64_t t_enter, uint64_t t_now)
{
    if (box) box->exit(t_enter, t_now);
}

void stat_box_report(stat_box *box)
{
    if (box) box->report();
}

void stat_box_reset(stat_box *box)
{
    if (box) box->reset();
}

const char *stat_box_name(stat_box *box)
{
    // The pointer stays the box's own and ends with the next rename or with the box.
    return box ? box->name : nullptr;
}

void stat_box_set_name(stat_box *box, const char *name)
{
    if (box) box->set_name(name);
}
}
