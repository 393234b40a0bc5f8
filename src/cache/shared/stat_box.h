// Statistics boxes: how long items stay inside a region of a model (the distribution of the
// elapsed times) and how many are inside at once (a time-weighted count), with a fixed report;
// plain classes and a C interface for plug-ins and outside tools.
#pragma once

#include <cstdint>
#include <map>

// Statistics of recorded elapsed times.
class stat_time_tbl
{
  public:
    void record(double x);
    void reset();
    double min() const { return min_; }
    double max() const { return max_; }
    double sum() const { return sum_; }
    double sum_square() const { return sum_square_; }
    int64_t cnt() const { return cnt_; }
    double mean() const; // 0 without observations
    double var() const;  // the sample variance; 0 below two observations
    double stddev() const;
    double cv() const; // stddev / mean

  private:
    double min_ = 0, max_ = 0, sum_ = 0, sum_square_ = 0;
    int64_t cnt_ = 0;
};

// Time-weighted count of the items inside.
class stat_number_tbl
{
  public:
    stat_number_tbl()
    {
        reset();
        start_ = 0;
    }
    void note_entry(uint64_t t);
    void note_exit(uint64_t t);
    // Adds (t - last) x the count before the change to the total, then applies the change.
    void change_num(int64_t change, uint64_t t);
    // Zero counts and total, `start` at the current tick.
    void reset();
    int64_t entries() const { return entries_; }
    int64_t exits() const { return exits_; }
    int64_t final() const { return final_; }
    uint64_t max() const { return max_; }
    // The average number of items inside since the reset: total / (current tick - start).
    double mean() const;

  private:
    int64_t final_ = 0, entries_ = 0, exits_ = 0;
    uint64_t max_ = 0;
    double total_ = 0;
    uint64_t last_ = 0, start_ = 0;
};

class stat_box
{
  public:
    stat_box();
    explicit stat_box(const char *name);
    ~stat_box();
    stat_box(const stat_box &) = delete;
    stat_box &operator=(const stat_box &) = delete;

    void init();
    void set_name(const char *name); // a copy; a null name keeps the old one
    void enter(uint64_t t);
    // An item that entered at t_enter leaves at t_now; an entry tick that is not open is a fatal
    // internal error.
    void exit(uint64_t t_enter, uint64_t t_now);
    void report() const;
    void reset();

    const char *name = nullptr;
    stat_time_tbl *times = nullptr;
    stat_number_tbl *counts = nullptr;
    int32_t id = 0;
    std::map<uint64_t, int64_t> open; // entry tick -> items that entered then and have not left

    static int32_t nboxes;
};

extern "C" {
stat_box *stat_box_alloc(const char *name);
void stat_box_free(stat_box *box);
void stat_box_enter(stat_box *box, uint64_t t);
void stat_box_exit(stat_box *box, uint64_t t_enter, uint64_t t_now);
void stat_box_report(stat_box *box);
// Both tables; the open entries stay.
void stat_box_reset(stat_box *box);
const char *stat_box_name(stat_box *box);
void stat_box_set_name(stat_box *box, const char *name);
}
